// download FILE: the Download command.

#include <memory>

#include "cli/calibration_options.h"
#include "cli/command.h"
#include "cli/device_command.h"
#include "cli/gang.h"
#include "cli/station.h"

namespace tq::cli {
namespace {

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<DeviceOptions>();
    auto file = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand(
        "download", "Download a HEX file: confirm, initialise, erase, write, optionally verify");
    cmd->add_option("FILE", *file, "Intel HEX file (none with --job: the job names it)");
    AddDeviceOptions(*cmd, *options);
    cmd->add_option("--job", options->jobFile,
                    "Run this production job: its firmware (checked by its SHA-256), mode and "
                    "options, and a serial number for each board from the records store")
        ->type_name("JOB");
    AddCalibrationOptions(*cmd, *options);
    auto all = std::make_shared<bool>(false);
    cmd->add_flag("--all", *all,
                  "Program every accepted device of the mode at once (gang); needs --yes or a "
                  "terminal to ask on");
    auto repeat = std::make_shared<bool>(false);
    cmd->add_flag("--repeat", *repeat,
                  "With --all --wait: a station; each board is programmed as it is seated, in "
                  "its own slot, until Ctrl-C");
    cmd->add_flag("--wide", options->wide,
                  "With --all: the closing table with every column whole, however wide");
    cmd->callback([&run, cmd, options, file, all, repeat] {
        // What a job fixes may not be given beside it: a line runs exactly what it was told.
        std::string refusal;
        if (!options->jobFile.empty()) {
            if (!file->empty())
                refusal = "download --job takes no FILE: the job names its firmware";
            for (const char* fixed : {"--mode", "--verify", "--verify-only", "--no-i2c",
                                      "--clear-parameter", "--set-ldo"}) {
                if (refusal.empty() && cmd->count(fixed) > 0)
                    refusal = std::string(fixed) + " is fixed by the job: leave it out";
            }
        } else if (file->empty()) {
            refusal = "download needs a FILE (or --job JOB)";
        }
        if (refusal.empty() && *repeat && (!*all || !options->waitSeconds))
            refusal = "--repeat needs --all and --wait: each board is programmed as it is seated";
        run = [options, file, all, repeat, refusal] {
            if (!refusal.empty()) return RefuseArguments(*options, refusal);
            if (!options->jobFile.empty()) {
                if (const int refused = StartJob(*options)) return refused;
            } else {
                options->hexFile = *file;  // a missing file is reported by the run
            }
            if (*repeat) return RunStationCommand(*options, RunDownload);
            if (*all) return RunGangCommand(*options, RunDownload);
            return RunDeviceCommand(*options, RunDownload);
        };
    });
});

}  // namespace
}  // namespace tq::cli
