// download FILE: the Download command.

#include <memory>

#include "cli/calibration_options.h"
#include "cli/command.h"
#include "cli/device_command.h"
#include "cli/gang.h"

namespace tq::cli {
namespace {

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<DeviceOptions>();
    auto file = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand(
        "download", "Download a HEX file: confirm, initialise, erase, write, optionally verify");
    cmd->add_option("FILE", *file, "Intel HEX file")->required();
    AddDeviceOptions(*cmd, *options);
    AddCalibrationOptions(*cmd, *options);
    auto all = std::make_shared<bool>(false);
    cmd->add_flag("--all", *all,
                  "Program every accepted device of the mode at once (gang); needs --yes or a "
                  "terminal to ask on");
    cmd->add_flag("--wide", options->wide,
                  "With --all: the closing table with every column whole, however wide");
    cmd->callback([&run, options, file, all] {
        run = [options, file, all] {
            options->hexFile = *file;  // a missing file is reported by the run
            if (*all) return RunGangCommand(*options, RunDownload);
            return RunDeviceCommand(*options, RunDownload);
        };
    });
});

}  // namespace
}  // namespace tq::cli
