#pragma once
// What every device command of the command line shares: the options that stand for the
// window's check boxes and mode selector, and one run from the back end to the exit status.

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>

#include "app/session.h"
#include "cli/terminal_panel.h"
#include "flash/commands.h"

namespace tq::cli {

struct DeviceOptions {
    std::string mode;  ///< "", "ext", "bootloader" or "onboard"
    bool verify = false;
    bool verifyOnly = false;
    bool noI2c = false;
    bool clearParameter = false;
    bool showDetail = false;
    bool yes = false;
    std::optional<std::string> setLdo;
    std::optional<std::string> simulate;
    std::optional<std::string> hexFile;  ///< what the Download command's file choice returns
};

/// Adds --mode, --verify, --verify-only, --no-i2c, --clear-parameter, --set-ldo, --show-detail,
/// --yes and --simulate to a subcommand.
void AddDeviceOptions(CLI::App& command, DeviceOptions& options);

/// The exit status for how a command ended.
int ExitCodeFor(CommandOutcome outcome);

/// One run: the back end (hidapi, or the simulated device), the session with the device list
/// and the unlock key, the device scan (the --mode, or the first device found picks it),
/// Ctrl-C, then op; prints the final status-line text and the elapsed time, saves a simulated
/// flash, and returns the exit status.  after, when given, runs once op has returned, with
/// its outcome, and may change the exit status (read -o saves its file there).
int RunDeviceCommand(
    const DeviceOptions& options, const std::function<CommandOutcome(Session&)>& op,
    const std::function<int(Session&, TerminalPanel&, CommandOutcome, int)>& after = {});

}  // namespace tq::cli
