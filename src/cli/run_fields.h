#pragma once
// A run as scripts read it: one list of named fields in one form, written as a JSON object
// (download --json, each device of a gang, history --json) or as a CSV row (history --csv).
// A run just made and a stored record show the same names with the same values: vendor and
// product ids as four hexadecimal digits, the version as "1.00", flash addresses as "FFE5".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/run_record.h"

namespace tq {
struct RunSummary;
}  // namespace tq

namespace tq::cli {

/// One field: a JSON string (a CSV text cell), a bare JSON value (a number, true, false or
/// null; the same text in CSV, null as an empty cell), or an object of fields (null when
/// absent: JSON null, empty CSV cells under "name_member" columns).
struct RunField {
    enum class Kind { Text, Bare, Object };
    std::string name;
    Kind kind = Kind::Text;
    std::string value;
    std::vector<RunField> members;  ///< an object's fields, named also when it is absent
    bool absent = false;            ///< an object that is null

    static RunField Text(std::string name, std::string value);
    static RunField Bare(std::string name, std::string value);
    static RunField Object(std::string name, std::vector<RunField> members, bool absent);
};

using RunFields = std::vector<RunField>;

/// What every run shows, wherever it comes from.
struct RunView {
    std::string command;
    std::string mode;  ///< "ext", "bootloader", "onboard" or ""
    /// The device: none when no device was chosen.
    struct Device {
        std::string path;
        std::string serial;
        int vendorId = 0;
        int productId = 0;
        int version = 0;
        std::optional<std::string> name;  ///< none when not known (a stored record)
    };
    std::optional<Device> device;
    std::string file;
    std::string checksum;
    std::string job;  ///< the production job, "" for none
    std::optional<std::uint64_t> serialNumber;
    std::string serialImageChecksum;  ///< of the image with the number written in, or ""
    std::int64_t bytesWritten = 0;
    bool verified = false;
    std::string result;
    std::string failurePhase;  ///< "" when nothing failed
    std::int64_t failureAddress = -1;
    std::optional<int> failureStatus;  ///< none when not known or none applies
    std::string failureReason;
    std::int64_t elapsedMs = 0;
    int exitCode = 0;
};

/// command, mode, device, file, checksum, job, serial_number, serial_image_checksum,
/// bytes_written, verified, result, failure, elapsed_ms and exit_code.
RunFields CommonRunFields(const RunView& run);

RunView ViewOf(const RunSummary& summary);
RunView ViewOf(const records::RunRecord& record);

/// The record's fields: id, time_utc, station, operator, tool_version, run_id, the common
/// fields, file_sha256, region and calibration_block (not the log).
RunFields RecordFields(const records::RunRecord& record);

/// The fields as one JSON object, without a trailing newline.
std::string JsonObject(const RunFields& fields);

/// The CSV header of fields (an object's members as "object_member") and one row, neither
/// with a line end.
std::string CsvHeader(const RunFields& fields);
std::string CsvRow(const RunFields& fields);

/// "ext", "bootloader" or "onboard" for a record's mode ("EXT-Download", "BootLoader",
/// "On Board"); another text as it is.
std::string ModeWordOfRecord(const std::string& recordMode);

}  // namespace tq::cli
