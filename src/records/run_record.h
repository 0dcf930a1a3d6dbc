#pragma once
// One production record: what a device command did to which board, when, where and with
// which firmware.  Every run of a device command (from the command line, each device of a
// gang, the window) appends one, so that a line can answer months later which firmware went
// into the board with serial X and how its yield went.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq::records {

/// One run of a device command.
struct RunRecord {
    std::int64_t id = 0;       ///< assigned by the store; 0 before it is appended
    std::string timeUtc;       ///< "2026-12-16T13:05:01.123Z"; the store fills in now when empty
    std::string station;       ///< the production station's name ("" when none is set)
    std::string operatorName;  ///< who ran it ("" when none is set)
    std::string toolVersion;   ///< "0.1.0"
    std::string command;       ///< "download", "verify", "read", "flash-test", "restart", "connect"
    std::string mode;          ///< "EXT-Download", "BootLoader", "On Board" or ""
    std::string devicePath;
    std::string deviceSerial;
    int vendorId = 0;  ///< 0 when unknown
    int productId = 0;
    int deviceVersion = 0;
    std::string filePath;       ///< the HEX file as given ("" when the command takes none)
    std::string fileSha256;     ///< lower-case hexadecimal SHA-256 of the file's bytes, or ""
    std::string imageChecksum;  ///< the checksum text as shown ("00F6-E59E"), or ""
    std::string region;         ///< the flash area worked on ("8000-FFFF"), or ""
    std::string resultText;     ///< the status line ("Download Success.")
    int exitStatus = 0;
    bool passed = false;  ///< the exit status was 0
    std::string failurePhase;
    std::int64_t failureAddress = -1;  ///< -1 when none applies
    std::string failureReason;
    std::int64_t bytesWritten = 0;
    bool verified = false;  ///< the whole region was read back and matched
    std::int64_t elapsedMs = 0;
    std::string log;  ///< the whole log text of the run
    /// Made with the record (NewRunId) and unique in every store: a record delivered twice
    /// (from the outbox, after a cut-off delivery) is stored once.  "" for none.
    std::string runId;
    std::string job;  ///< the production job the run belongs to ("" for none)
    /// The board's serial number from the job's counter (none without one).
    std::optional<std::uint64_t> serialNumber;
    /// The checksum text of the image with the serial number written in ("" without one);
    /// imageChecksum stays that of the file's image, the same for every board of the job.
    std::string serialImageChecksum;
    /// EXT-Download: the chip's calibration block as this run's init read it, twelve bytes
    /// in hexadecimal ("11 22 33 44 55 66 77 80 99 AA BB CC"); the factory writes it per
    /// chip, so it tells the chips on a burner apart.  "" when not read, or read blank.
    std::string calibrationBlock;
    /// 1, or 2, 3... for a board tried again after a transport failure (a job's retries):
    /// the same board, so that only its first attempt makes a board where runs alone tell
    /// boards apart.  The runs from before attempts were counted are all 1.
    int attempt = 1;

    bool operator==(const RunRecord&) const = default;
};

/// Which records to read; an empty field matches everything.
struct RecordFilter {
    std::string serial;  ///< the device serial, exactly
    /// The HEX file: with a '/' the whole path as recorded, otherwise its name in any folder.
    std::string file;
    std::string checksum;  ///< the image checksum text, exactly as shown
    std::string since;     ///< "YYYY-MM-DD" (from the start of that day) or a full UTC time
    std::string until;     ///< "YYYY-MM-DD" (to the end of that day) or a full UTC time
    std::string result;    ///< "ok" (passed) or "fail"
    std::string station;
    std::string command;
    std::string job;  ///< the production job's name, exactly
    /// A serial number from a job's counter ("" for any): decimal digits, as ParseSerialNumber
    /// takes them.
    std::string number;
};

/// One way the boards of a count were told apart.  A run is counted as a board by the first
/// of these that its record allows: the job's serial number (the job numbers its boards); in
/// BootLoader and On Board the product's own serial (the product is the board); in
/// EXT-Download the chip's calibration block.  A run that allows none (an EXT-Download run
/// whose block was not read, a product without a serial) is a board of its own.  The
/// burner's serial never tells boards apart: one burner programs many.
struct BoardRule {
    enum class Kind { JobNumber, ProductSerial, CalibrationBlock, EachRun };
    Kind kind = Kind::EachRun;
    std::string job;  ///< the job whose numbers (JobNumber), else ""

    bool operator==(const BoardRule&) const = default;
};

/// Adds rule to rules, kept in order (kind, then job by its bytes) and each once.
void AddBoardRule(std::vector<BoardRule>& rules, BoardRule rule);

/// What a count says of its rules, each once, joined by "; ": "boards by serial number of
/// job Line 1", "boards by the product's own serial", "boards by their calibration block:
/// chips with equal blocks count once", "each run a board of its own where nothing told the
/// boards apart".  "" for no rule (nothing counted).
std::string BoardRulesText(const std::vector<BoardRule>& rules);

/// The yield of one firmware on one day.
struct YieldRow {
    std::string imageChecksum;
    std::string day;  ///< "YYYY-MM-DD" (UTC)
    /// Distinct boards, told apart as BoardRule says.
    std::int64_t boards = 0;
    std::int64_t passedBoards = 0;  ///< of those, the boards with at least one passed run
    std::int64_t passes = 0;        ///< passed runs
    std::int64_t failures = 0;      ///< failed runs
    /// How its boards were told apart: the rules its runs followed, in the order of Kind (the
    /// jobs by their bytes).
    std::vector<BoardRule> boardRules;

    bool operator==(const YieldRow&) const = default;
};

/// A new random run id, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" (122 random bits).
std::string NewRunId();

/// Now as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string NowUtcText();

/// A UTC time to the millisecond as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string UtcText(std::chrono::sys_time<std::chrono::milliseconds> at);

/// A since or until bound in the form the store compares: "YYYY-MM-DDTHH:MM:SS.mmmZ".
/// Accepts "YYYY-MM-DD" (the day's first millisecond, or its last when endOfDay),
/// "YYYY-MM-DDTHH:MM:SSZ" and "YYYY-MM-DDTHH:MM:SS.mmmZ"; nullopt with *error otherwise.
std::optional<std::string> ParseTimeBound(std::string_view text, bool endOfDay, std::string* error);

/// The largest serial number a store keeps: both keep numbers as signed 64-bit integers.
constexpr std::uint64_t kLargestSerialNumber = 9223372036854775807u;

/// A serial number as a user writes it: decimal digits only, at most kLargestSerialNumber;
/// nullopt with *error ('"TEXT" is not a serial number: a whole number from 0 to ...').
std::optional<std::uint64_t> ParseSerialNumber(std::string_view text, std::string* error);

/// Checks every field of filter; false with *error naming the field and what it accepts.
bool ValidateFilter(const RecordFilter& filter, std::string* error);

}  // namespace tq::records
