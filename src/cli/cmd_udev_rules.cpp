// udev-rules [--devices FILE]: prints the udev rules that let the user at the seat open the
// devices of the device list (packaging/70-tq26b41-flash.rules is this output).

#if defined(TQ_HAVE_HIDAPI)

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/data_paths.h"
#include "cli/command.h"
#include "hid/hidapi/udev_rules.h"
#include "link/device_table.h"
#include "platform/arguments.h"

namespace tq::cli {
namespace {

// Turns the device list into udev rules text on stdout. The callback stores a call with the shared
// path; an empty path selects the default list. Each row is reduced to its two ids and its name,
// and MakeUdevRules formats them all in one call. A list that fails to load ends the command
// before any output, so stdout then stays empty.
int RunUdevRules(const std::string& devicesFile) {
    const std::filesystem::path file =
        devicesFile.empty() ? DataFile("devices.toml") : PathOfUtf8(devicesFile);
    std::string error;
    const auto table = LoadDeviceTable(file, &error);
    if (!table) {
        std::fprintf(stderr, "udev-rules: %s\n", error.c_str());
        return kExitFile;
    }
    std::vector<hid::UdevDevice> devices;
    for (const DeviceEntry& row : *table)
        devices.push_back({row.vendorId, row.productId, row.name});
    const std::string rules = hid::MakeUdevRules(devices);
    std::fwrite(rules.data(), 1, rules.size(), stdout);
    // stdout is buffered, so a failed write, such as on a full disk, may only show at this flush;
    // the exit status then reports it.
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto devicesFile = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand(
        "udev-rules", "Print the udev rules that give the logged-in user the supported devices");
    cmd->add_option("--devices", *devicesFile, "Device list to use (default: the bundled one)");
    cmd->callback(
        [devicesFile, &run] { run = [devicesFile] { return RunUdevRules(*devicesFile); }; });
});

}  // namespace
}  // namespace tq::cli

#endif  // TQ_HAVE_HIDAPI
