#pragma once
// The production record of a command-line run (and of each device of a gang): built from the
// run's summary and its whole log, kept where the options and settings say, and reported in
// the summary.  A record that cannot be kept is said in red; the exit status stays.

#include <string>

#include "cli/device_command.h"
#include "cli/json_summary.h"

namespace tq::cli {

/// Keeps the record of a run that ended as summary says (exit status included), with log as
/// its log text; fills summary's record fields and says on stderr when it was not stored.
void KeepRunRecord(const DeviceOptions& options, RunSummary& summary, const std::string& log);

}  // namespace tq::cli
