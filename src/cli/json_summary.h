#pragma once
// The machine-readable summary of a run (--json): one JSON object on standard output, for
// production scripts that parse the result instead of reading the log.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/device_choice.h"

namespace tq::cli {

struct RunSummary {
    std::string command;  ///< "download", "verify", "read", ...
    std::string mode;     ///< "ext", "bootloader", "onboard", or "" when none was found
    std::optional<AcceptedDevice> device;
    std::string file;      ///< the HEX file, "" when the command takes none
    std::string checksum;  ///< "%04X-%04X" of the file (download, verify) or read-back (read)
    int bytesWritten = 0;
    bool verified = false;              ///< the whole region was read back and matched the file
    std::vector<std::string> warnings;  ///< the confirmation's warnings
    std::string result;                 ///< the status-line text, or why the run could not start
    std::uint32_t elapsedMs = 0;
    int exitCode = 0;
    /// Where and why the command failed first: the phase ("" when nothing failed), the flash
    /// address (-1: none applies), the device's status code (-1: none) and the reason.
    std::string failurePhase;
    int failureAddress = -1;
    int failureStatus = -1;
    std::string failureReason;
    int modeIndex = -1;  ///< the mode as a DownloadMode, for the record
    std::string region;  ///< the flash area worked on ("8000-FFFF"), "" when none
    /// The production record: whether one was to be kept, its id when stored, the store
    /// (a password masked) and why it was not stored.
    bool recordAttempted = false;
    std::int64_t recordId = 0;
    std::string recordStore;
    std::string recordError;     ///< with recordSpooled, why it waits in the outbox
    bool recordSpooled = false;  ///< it waits in the outbox for the store
    bool recordLost = false;     ///< neither the store nor the outbox kept it
};

/// text as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);

/// The summary as one JSON object without a trailing newline.
std::string JsonSummary(const RunSummary& summary);

/// Several summaries (a gang run) as one object: the command, the exit code, why the gang
/// did not start ("result", only when reason is given) and the runs.
std::string JsonGangSummary(const std::string& command, const std::vector<RunSummary>& runs,
                            int exitCode, const std::string& reason = {});

/// The summary of a command refused for its arguments (a wrong option, a missing argument, a
/// refused combination): nothing ran, "exit_code" is 2 and "result" says why.
std::string JsonArgumentError(const std::string& command, const std::string& reason);

}  // namespace tq::cli
