// flash-test: the Flash Test command.

#include <memory>

#include "cli/command.h"
#include "cli/device_command.h"

namespace tq::cli {
namespace {

// The test pattern replaces the firmware: asked first, like a download (--yes, or a terminal).
CommandResult ConfirmedFlashTest(Session& s, const CommandOptions& options) {
    const std::string question =
        "Flash Test writes a counting pattern over the whole flash area: the firmware on the "
        "chip is erased.";
    if (!s.panel.askYesNo(question, "Flash Test?", MessageIcon::Question)) {
        CommandResult cancelled;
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
        run = [options] { return RunDeviceCommand(*options, ConfirmedFlashTest); };
    });
});

}  // namespace
}  // namespace tq::cli
