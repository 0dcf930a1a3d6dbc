// verify FILE: a Verify Only download, which reads the flash back and compares it with the
// file; nothing is erased or written.

#include <memory>

#include "cli/command.h"
#include "cli/device_command.h"

namespace tq::cli {
namespace {

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<DeviceOptions>();
    auto file = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand(
        "verify", "Compare the flash with a HEX file (a Verify Only download: writes nothing)");
    cmd->add_option("FILE", *file, "Intel HEX file")->required();
    AddDeviceOptions(*cmd, *options);
    cmd->callback([&run, options, file] {
        run = [options, file] {
            options->hexFile = *file;
            options->verifyOnly = true;
            options->yes = true;  // nothing is written: the confirmation needs no answer
            return RunDeviceCommand(*options, RunDownload);
        };
    });
});

}  // namespace
}  // namespace tq::cli
