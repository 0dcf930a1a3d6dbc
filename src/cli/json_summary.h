#pragma once
// The machine-readable summary of a run (--json): one JSON object on standard output, for
// production scripts that parse the result instead of reading the log.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/run_summary.h"

namespace tq::cli {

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
