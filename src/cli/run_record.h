#pragma once
// What the command line says of a run's production record (the engine keeps it,
// session/run_record): the outbox delivered before it, a record that waits in the outbox in
// one yellow line, one that could not be kept anywhere in red.

#include "cli/device_command.h"
#include "session/run_record.h"

namespace tq::cli {

/// Tells on stderr what became of a board's record: the settings ignored, "Delivered N
/// records from the outbox to STORE." (not with --quiet), why the outbox could not be
/// delivered from, "Record spooled in the outbox for later delivery: ..." or "Record not
/// stored: ...".
void TellRecord(const DeviceOptions& options, const RecordNotice& notice);

}  // namespace tq::cli
