#pragma once
// The production record of a command-line run (and of each device of a gang): built from the
// run's summary and its whole log, kept where the options and settings say, and reported in
// the summary.  A record that waits in the outbox is said in one line; one that cannot be
// kept anywhere is said in red, and the caller makes a run that went well exit with 4.

#include <string>

#include "cli/device_command.h"
#include "cli/json_summary.h"
#include "session/production_record.h"

namespace tq::cli {

/// Why the records of a run cannot go where --records or the records setting says (the run
/// is refused with exit 2 before anything is done); "" when they can, or with --no-records.
std::string RecordsRefusal(const DeviceOptions& options);

/// Keeps the record of a run that ended as summary says (exit status included), with log as
/// its log text; fills summary's record fields and says on stderr when it was spooled or not
/// kept at all.  A job's board that got no serial number was not touched: it keeps none.  A
/// gang's members give the run's one writer, through which their records go.
void KeepRunRecord(const DeviceOptions& options, RunSummary& summary, const std::string& log,
                   RecordWriter* writer = nullptr);

}  // namespace tq::cli
