#pragma once
// A production job: one TOML file that pins what a line programs (the firmware by its
// SHA-256, the mode and the download options) and how each device is numbered (a serial
// field written into the image).  Every problem is reported as "FILE:LINE: text", all of
// them at once, so that a job is put right in one go.
//
//     name = "Example product"
//     firmware = "example-firmware.hex"      # relative to the job file's folder
//     sha256 = "3377a3a9..."                 # 64 hexadecimal digits
//     mode = "ext"                           # ext, bootloader or onboard
//     verify = true                          # also verify_only, no_i2c, clear_parameter
//     set_ldo = 1.8                          # volts, ext only
//     retries = 2                            # a board's further attempts after a transport
//                                            # failure (0..10; 0 when left out)
//
//     [serial]
//     address = 0x9000
//     size = 4                               # bytes, 1..8
//     format = "bcd"                         # le, be, bcd or ascii
//     start = 1
//     step = 1                               # optional, 1 when left out
//     last = 99999999                        # optional: the field's largest when left out
//     on_failure = "retire"                  # or "reuse"; retire when left out

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/serial_field.h"

namespace tq::app {

/// What becomes of the number of a device whose run failed.
enum class OnFailure {
    Retire,  ///< it is never given again: the next device takes the next number
    Reuse,   ///< the next device gets it again
};

/// The serial field of a job: where each device's number goes and how the numbers run.
struct SerialSpec {
    std::uint32_t address = 0;  ///< the field's first flash address (0..0xFFFF)
    int size = 0;               ///< bytes, 1..8
    image::SerialFormat format = image::SerialFormat::Le;
    std::uint64_t start = 0;            ///< the first number
    std::uint64_t step = 1;             ///< at least 1
    std::optional<std::uint64_t> last;  ///< the last number that may be given (>= start)
    OnFailure onFailure = OnFailure::Retire;
};

/// The most further attempts a job may give a board that failed for a transport reason.
inline constexpr int kMaxJobRetries = 10;

struct Job {
    std::filesystem::path path;      ///< the job file
    std::string name;                ///< the product or batch, never empty
    std::string firmwareText;        ///< the firmware as written in the file
    std::filesystem::path firmware;  ///< the same, relative to the job file's folder
    std::string sha256;              ///< the firmware's SHA-256, 64 lower-case hex digits
    std::string mode;                ///< "ext", "bootloader" or "onboard" (as --mode)
    bool verify = false, verifyOnly = false, noI2c = false, clearParameter = false;
    /// The LDO-1.8 voltage to program (as --set-ldo, 1.5 to below 2.5; ext only).
    std::optional<double> setLdo;
    std::optional<SerialSpec> serial;
    /// How many times a board that failed for a transport reason (no answer, the device left
    /// the bus or could not be opened) is tried again, 0..kMaxJobRetries.  How a line copes
    /// with its cables, not what goes into a board: it is no part of JobContentDigest.
    int retries = 0;
};

/// Reads and checks a job file on its own (the firmware is not read): the TOML syntax,
/// unknown keys and tables, the types, the required keys (name, firmware, sha256, mode; in
/// [serial] address, size, format, start) and each value (the mode, the digest's form, the
/// format, size 1..8, step 1 or more, last not below start, on_failure, set_ldo's range, retries
/// 0..10, the
/// options that do not go with the mode, the numbers fitting the field).  nullopt with every
/// problem in *problems ("FILE:LINE: text", in line order) when there is one; *unreadable,
/// when given, says whether the file could not be read or is no TOML at all (rather than a
/// TOML file with wrong contents).
std::optional<Job> LoadJob(const std::filesystem::path& file, std::vector<std::string>* problems,
                           bool* unreadable = nullptr);

/// The problems of a loaded job that need its firmware, each one line "JOB: text": the
/// firmware missing or unreadable (*firmwareUnreadable is then set, when given), holding no
/// HEX data, or not the one the job names ("the firmware differs from the job"); and the
/// serial field's place (see job_check.cpp): outside the region the mode programs, over the
/// ImageEnd word, the information block, the calibration block or the boot loader, or on
/// bytes the firmware holds.  Empty when the job is fit to run.  The firmware's bytes, read
/// once, go to *firmwareBytes when given.
std::vector<std::string> CheckJob(const Job& job, std::string* firmwareBytes = nullptr,
                                  bool* firmwareUnreadable = nullptr);

/// The SHA-256 (64 lower-case hex digits) of a canonical text of every field of the job but
/// its path: the name, the firmware's file name (not its folder), its sha256, the mode, the
/// options and the serial field.  Two job files that say the same give the same digest.
std::string JobContentDigest(const Job& job);

/// What the job does, in several lines (each ending in "\n"), for `job check`.
std::string DescribeJob(const Job& job);

}  // namespace tq::app
