#pragma once
// download --job JOB --all --wait --repeat: a production station.  The job (or the file) is
// confirmed once; then each board is programmed as it is seated, each slot on its own, until
// Ctrl-C (session/station_loop: the slots, their threads, the records, the retries).  Here
// are the question, each board's panel, a line for each board's outcome with the running
// count, and the closing table.

#include "cli/device_command.h"

namespace tq::cli {

/// The station's run: the checks and the question a gang has, then every board seated until
/// the first Ctrl-C (the boards being programmed finish; a second Ctrl-C aborts them as in
/// a gang); returns the exit status: 0 when every board passed, else as a gang's (1 a board
/// failed, 5 aborted, 4 a record kept nowhere).
int RunStationCommand(const DeviceOptions& options, const DeviceOp& op);

}  // namespace tq::cli
