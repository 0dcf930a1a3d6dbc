// restart: the Restart command.

#include <memory>

#include "cli/command.h"
#include "cli/device_command.h"

namespace tq::cli {
namespace {

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<DeviceOptions>();
    CLI::App* cmd =
        app.add_subcommand("restart", "Restart the device into its firmware (Reset -> Run)");
    // A restart only sends its one request: no file, no init, nothing to write or compare.
    AddDeviceOptions(*cmd, *options, FlashOptionSet::None);
    cmd->callback(
        [&run, options] { run = [options] { return RunDeviceCommand(*options, RunRestart); }; });
});

}  // namespace
}  // namespace tq::cli
