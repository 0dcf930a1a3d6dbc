#pragma once
// The exit statuses of the programs: what a run that ended so tells the script that started it.

namespace tq {

/// Exit statuses of the programs.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,    ///< the operation ran and failed
    kExitUsage = 2,     ///< wrong arguments
    kExitNoDevice = 3,  ///< no matching device
    kExitFile = 4,      ///< a file could not be read or written
    kExitAborted = 5,   ///< Ctrl-C or Abort
    kExitInUse = 6,     ///< the device is in use by another program
};

}  // namespace tq
