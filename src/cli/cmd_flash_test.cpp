// flash-test: the Flash Test command, which the product in On Board mode never answers.

#include <memory>

#include "app/reporting.h"
#include "cli/command.h"
#include "cli/device_command.h"

namespace tq::cli {
namespace {

constexpr const char* kNotOnBoard =
    "Flash Test works in EXT-Download and BootLoader mode only: the product in On Board mode "
    "does not answer it without the unlock (--mode ext or --mode bootloader).";

// The window disables Flash Test in On Board mode; here the device found may pick that mode,
// and nothing is sent to it then.  The test pattern replaces the firmware: asked first, like a
// download (--yes, or a terminal).
CommandResult ConfirmedFlashTest(Session& s, const CommandOptions& options) {
    if (s.state.Mode == OnBoard) {
        ShowResult(s.panel, kNotOnBoard, Colour::Red, true);
        CommandResult refused;
        refused.kind = CommandKind::FlashTest;
        refused.statusText = kNotOnBoard;
        return refused;
    }
    const std::string question =
        "Flash Test writes a counting pattern over the whole flash area: the firmware on the "
        "chip is erased.";
    // Its Yes erases the firmware: No is the default.
    if (!s.panel.askYesNo(question, "Flash Test?", MessageIcon::Question, false)) {
        CommandResult cancelled;
        cancelled.kind = CommandKind::FlashTest;
        cancelled.outcome = CommandOutcome::Cancelled;
        return cancelled;
    }
    return RunFlashTest(s, options);
}

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<DeviceOptions>();
    CLI::App* cmd = app.add_subcommand(
        "flash-test", "Write a counting pattern over the flash area and verify it");
    AddDeviceOptions(*cmd, *options);
    cmd->add_flag("--force", options->force,
                  "Run also when the chip's calibration block reads blank (FF x 12) or "
                  "incomplete");
    cmd->callback([&run, options] {
        run = [options] {
            if (options->mode == "onboard") return RefuseArguments(*options, kNotOnBoard);
            return RunDeviceCommand(
                *options, ConfirmedFlashTest,
                [](Session& s, TerminalPanel&, const CommandResult&, int code) {
                    return s.state.Mode == OnBoard ? static_cast<int>(kExitUsage) : code;
                });
        };
    });
});

}  // namespace
}  // namespace tq::cli
