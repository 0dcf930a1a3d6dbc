#pragma once
// What every device command of the command line shares: the options that stand for the
// window's check boxes and mode selector, and one run from the back end to the exit status.

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/json_summary.h"
#include "cli/terminal_panel.h"
#include "flash/commands.h"
#include "link/session.h"
#include "session/board_run.h"
#include "session/job_serials.h"
#include "session/run_options.h"
#include "sim/sim_config.h"
#include "sim/simulate_option.h"

namespace tq::cli {

/// The run's options with how the command line shows it.
struct DeviceOptions : RunOptions {
    bool yes = false;
    bool json = false;     ///< --json: a summary on stdout, the log to stderr
    bool events = false;   ///< --events: each of the run's events a JSON line on stdout
    bool quiet = false;    ///< --quiet: only the result
    bool verbose = false;  ///< --verbose: every log line, each request's too
    bool wide = false;     ///< --wide: a gang's table with every column whole
};

/// Which of the options that steer the chip's init and the flash passes a command takes.
enum class FlashOptionSet {
    None,  ///< a command that sends no init and writes nothing (restart)
    Init,  ///< one that only initialises the chip: --no-i2c (read, connect)
    All,   ///< also --verify, --verify-only, --clear-parameter, --set-ldo, --show-detail, --yes
};

/// Adds --mode, --simulate, --fault, --count, --device, --serial, --wait, --json, --events,
/// --records,
/// --no-records, --station, --quiet, --verbose and --log to a subcommand, and the flash
/// options of the set.
void AddDeviceOptions(CLI::App& command, DeviceOptions& options,
                      FlashOptionSet flashOptions = FlashOptionSet::All);

/// A device command: one of the core's commands, run with its options.
using DeviceOp = BoardCommand;
/// What runs once the command has returned, with its result and exit status; returns the
/// exit status (read -o saves its file there).
using AfterOp = std::function<int(Session&, TerminalPanel&, const CommandResult&, int)>;

/// download --job: reads and checks the job and its firmware, and registers it in the records
/// store when it gives serial numbers; fills in the file, mode and options from it.  0, or
/// the exit status of the refusal (printed here, with --json the summary): 2 a wrong job, 4
/// a job, firmware or store that cannot be read.
int StartJob(DeviceOptions& options);

/// The terminal settings of a run: the log on stdout, or on stderr with --json; --quiet.
TerminalSettings SettingsFor(const DeviceOptions& options);

/// Refuses a run for its arguments before anything is opened: the reason on stderr, and with
/// --json the summary on stdout; returns exit status 2.
int RefuseArguments(const DeviceOptions& options, const std::string& reason);

/// One run of one board through the engine (RunOneBoard: its checks, the back end, the device
/// choice, the board's run, its record), shown on the terminal: the panel with its log and
/// questions, the refusals and the device lists on stderr, the record told, the --json
/// summary; returns the exit status (5 once a close was asked for; 4 for a successful run
/// whose --log could not be written).  after, when given, runs once op has returned, with its
/// outcome, and may change the exit status (read -o saves its file there).
int RunDeviceCommand(const DeviceOptions& options, const DeviceOp& op, const AfterOp& after = {});

}  // namespace tq::cli
