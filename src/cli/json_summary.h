#pragma once
// The machine-readable summary of a run (--json): one JSON object on standard output, for
// production scripts that parse the result instead of reading the log.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/device_choice.h"
#include "session/run_outcome.h"

namespace tq::cli {

/// The run's outcome with what the command line adds: the mode's option name, the device as
/// the device list shows it, and the command that programs a lost calibration block back.
struct RunSummary : RunOutcome {
    std::string mode;  ///< "ext", "bootloader", "onboard", or "" when none was found
    std::optional<AcceptedDevice> device;
    /// A board left without its calibration block: why ("the calibration block is missing",
    /// "the calibration block was not restored"), the backup that holds the block and the
    /// parts of the command that programs it back (cli/calibration_restore.h).
    struct CalibrationRestore {
        std::string reason;
        std::string backup;
        std::vector<std::string> command;
    };
    std::optional<CalibrationRestore> calibrationRestore;
};

/// The parts of a command as one line, a space between each two.
std::string CommandLine(const std::vector<std::string>& words);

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
