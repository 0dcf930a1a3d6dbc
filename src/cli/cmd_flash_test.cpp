// flash-test: the Flash Test command.

#include <memory>

#include "cli/command.h"
#include "cli/device_command.h"

namespace tq::cli {
namespace {

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<DeviceOptions>();
    CLI::App* cmd = app.add_subcommand(
        "flash-test", "Write a counting pattern over the flash area and verify it");
    AddDeviceOptions(*cmd, *options);
    cmd->add_flag("--force", options->force,
                  "Run also when the chip's calibration block reads blank (FF x 12) or "
                  "incomplete");
    cmd->callback(
        [&run, options] { run = [options] { return RunDeviceCommand(*options, RunFlashTest); }; });
});

}  // namespace
}  // namespace tq::cli
