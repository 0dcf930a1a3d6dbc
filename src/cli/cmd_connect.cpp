// connect: the Connect command.

#include <memory>

#include "cli/command.h"
#include "cli/device_command.h"

namespace tq::cli {
namespace {

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<DeviceOptions>();
    CLI::App* cmd = app.add_subcommand(
        "connect", "Initialise the device and show its calibration block (EXT-Download)");
    AddDeviceOptions(*cmd, *options);
    cmd->callback(
        [&run, options] { run = [options] { return RunDeviceCommand(*options, RunConnect); }; });
});

}  // namespace
}  // namespace tq::cli
