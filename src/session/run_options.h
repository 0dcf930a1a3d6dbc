#pragma once
// What one run of a device command is asked to do, as a front end settles it from its
// arguments before the run starts: the command and its file, the mode and the check boxes'
// options, which device (or, with a gang, every device of the mode), the simulation, the
// files it writes, the production record and the calibration block.  How the run is shown
// (the terminal, a summary, a table) is the front end's and not in here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_options.h"
#include "session/back_end.h"
#include "session/job_serials.h"
#include "sim/sim_config.h"
#include "sim/simulate_option.h"

namespace tq {

struct RunOptions {
    std::string command;  ///< the subcommand's name (for the summary and the record)
    std::string mode;     ///< "", "ext", "bootloader" or "onboard"
    bool verify = false;
    bool verifyOnly = false;
    bool noI2c = false;
    bool clearParameter = false;
    bool showDetail = false;
    std::optional<std::string> setLdo;
    std::optional<std::string> simulate;
    std::optional<std::string> hexFile;  ///< what the Download command's file choice returns

    // The production line's options.
    std::string device;  ///< --device PATH
    std::string serial;  ///< --serial S
    /// --wait[=SECONDS]: wait for a matching device; -1 without a limit.
    std::optional<int> waitSeconds;
    std::string logFile;     ///< --log FILE: the whole log, plain text
    std::string readOutput;  ///< read -o FILE: where the read-back is saved
    int count = 1;           ///< --count N simulated devices
    /// --fault KIND[=VALUE]@[COMMAND:]N (with --simulate): faults armed on every simulated
    /// device, as given (checked by the parser).
    std::vector<std::string> faults;

    // The production record of the run.
    std::optional<std::string> records;  ///< --records PATH|URL
    bool noRecords = false;              ///< --no-records
    std::string station;                 ///< --station NAME

    // The calibration block (download only).
    bool force = false;  ///< --force: a blank calibration block does not stop the download
    /// --restore-calibration BACKUP: program this backup's calibration block instead.
    std::optional<std::string> restoreCalibration;

    // A production job (download --job): the file, the mode and the options are the job's.
    std::string jobFile;                     ///< --job JOB
    std::shared_ptr<const PreparedJob> job;  ///< the job, read and checked before any device
};

/// The DownloadMode of a --mode text ("" gives NoMode).
DownloadMode ModeIndex(const std::string& mode);

/// The --fault options as faults to arm.
std::vector<sim::Fault> FaultsOf(const RunOptions& options);

/// The --simulate option parsed; none without it.  *error tells why it is malformed.
std::optional<sim::SimulateOption> SimulationOf(const RunOptions& options, std::string* error);

/// What the simulated devices of the run are: the unlock key they hold, the bus, the faults
/// armed on each (one device; a front end sets the count, serials and numbers).
SimulationSettings SimulationSettingsOf(const RunOptions& options,
                                        const std::vector<std::uint8_t>& unlockKey);

/// The run's HEX file as read once, before any device work (CheckRun): every board of the
/// run loads these bytes, and its record carries their SHA-256.
struct RunFirmware {
    std::shared_ptr<const std::string> text;  ///< none: the run takes no file, or reads it itself
    std::string sha256;
};

/// What the command is asked to do: the file (its bytes as the run read them, when it did),
/// the check boxes' options and the LDO request (a job's, with the job).
CommandOptions CommandOptionsFor(const RunOptions& options, const RunFirmware& firmware = {});

}  // namespace tq
