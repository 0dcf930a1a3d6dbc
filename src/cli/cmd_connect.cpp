// connect: the Connect command, which only the external burner offers.

#include <memory>

#include "app/reporting.h"
#include "cli/command.h"
#include "cli/device_command.h"

namespace tq::cli {
namespace {

constexpr const char* kExtOnly =
    "Connect works in EXT-Download mode only: it initialises the chip through an external "
    "burner (--mode ext).";

// The window disables Connect outside EXT-Download; here the device found may pick another
// mode, and nothing is sent to it then.
CommandResult ConnectIfExt(Session& s, const CommandOptions& options) {
    if (s.state.Mode != ExtDownload) {
        ShowResult(s.panel, kExtOnly, Colour::Red, true);
        CommandResult refused;
        refused.statusText = kExtOnly;
        return refused;
    }
    return RunConnect(s, options);
}

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<DeviceOptions>();
    CLI::App* cmd = app.add_subcommand(
        "connect", "Initialise the device and show its calibration block (EXT-Download)");
    // Connect only initialises the chip.
    AddDeviceOptions(*cmd, *options, FlashOptionSet::Init);
    cmd->callback([&run, options] {
        run = [options] {
            if (!options->mode.empty() && options->mode != "ext")
                return RefuseArguments(*options, kExtOnly);
            return RunDeviceCommand(
                *options, ConnectIfExt,
                [](Session& s, TerminalPanel&, const CommandResult&, int code) {
                    return s.state.Mode == ExtDownload ? code : static_cast<int>(kExitUsage);
                });
        };
    });
});

}  // namespace
}  // namespace tq::cli
