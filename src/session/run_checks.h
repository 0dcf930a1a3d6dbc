#pragma once
// The checks a run of a device command passes before any device work, for one board and for
// a gang alike: the records store it would keep its records in, the files it names (an
// output never destroys an input), the HEX file readable; and, for a run of one board, the
// calibration backup it would restore and the log file it writes.  A run that fails one is
// refused whole: nothing is opened, no chip is touched.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/link_state.h"
#include "session/calibration_choice.h"
#include "session/run_options.h"

namespace tq {

/// Why a run stops before any device work: which check refused it, its exit status and the
/// message (which may quote a path or a file's contents).
struct RunRefusal {
    enum class Check {
        Records,       ///< the records cannot go where --records or the settings say
        Files,         ///< an output names an input, another output or no regular file
        HexFile,       ///< the HEX file cannot be read
        Calibration,   ///< the backup to restore cannot be used
        LogFile,       ///< the --log file cannot be created
        DeviceList,    ///< the device list cannot be read
        DuplicateIds,  ///< two rows of the device list name one device
        Job,           ///< the job is wrong (exit 2), or it or the store cannot be read (4)
        BackEnd,       ///< the back end cannot be made (hidapi missing, a simulation refused)
        Device,        ///< no device to run on, several to choose from, or the wait aborted
    };
    Check check = Check::Files;
    int exitCode = 0;
    std::string message;
};

/// The checks of every run, in order: the records store, the files it names, the HEX file,
/// read whole and hashed into *firmware when given (a job's, read and checked as it started,
/// hashed).  None when the run may go on.
std::optional<RunRefusal> CheckRun(const RunOptions& options, RunFirmware* firmware = nullptr);

/// download --job: the records target checked (a Records refusal), then the job read,
/// checked and registered in the store when it gives serial numbers (PrepareJob; a Job
/// refusal); the run's file, mode and options become the job's.  *notices gets the lines about
/// boards whose runs ended without a record, found as the job starts.  None when it starts.
std::optional<RunRefusal> StartRunJob(RunOptions& options, std::vector<std::string>* notices);

/// The device list of the program's data (devices.toml), refused when it cannot be read or
/// when two of its rows name one device (the message then ends in a newline).  None, with why
/// in *refusal, when it is refused.
std::optional<std::vector<DeviceEntry>> LoadRunDeviceTable(RunRefusal* refusal);

/// A run of one board with its checks passed: what it does about the calibration block, and
/// its --log file, open (none without --log).
struct CheckedRun {
    RunFirmware firmware;  ///< the HEX file as read, for every board of the run
    CalibrationChoice calibration;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log{nullptr, &std::fclose};
};

/// CheckRun, then the calibration backup to restore read and the --log file created.  None,
/// with why in *refusal, when one of them refuses the run.
std::optional<CheckedRun> CheckBoardRun(const RunOptions& options, RunRefusal* refusal);

}  // namespace tq
