// list [--all] [--devices FILE] [--simulate MODE [--count N]]: the connected devices that the
// tool accepts, with their mode, ids, version, path and serial number; with --all every HID
// device, and why a scan passes over it.  With --simulate the simulated devices a device command
// with the same options would attach, so that the list can be tried without hardware.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data_paths.h"
#include "app/queue_pump.h"
#include "cli/command.h"
#include "image/text_format.h"
#include "link/device_table.h"
#include "link/discovery.h"
#include "platform/arguments.h"
#include "session/back_end.h"
#include "session/production_record.h"
#include "sim/simulate_option.h"

namespace tq::cli {
namespace {

struct ListOptions {
    bool all = false;
    std::string devicesFile;
    std::optional<std::string> simulate;
    int count = 1;
};

std::string ListedMode(DownloadMode mode) {
    const std::string text = tq::ModeText(mode);
    return text.empty() ? "-" : text;
}

const DeviceEntry* FindRow(const std::vector<DeviceEntry>& table, const hid::Attributes& ids) {
    for (const DeviceEntry& row : table) {
        if (row.vendorId == ids.vendorId && row.productId == ids.productId) return &row;
    }
    return nullptr;
}

// One line: mode, ids, version, path, serial number, then the table's name (or the device's
// own product string in quotes when its ids are not in the table).
void PrintDevice(const hid::DeviceInfo& device, const DeviceEntry* row) {
    // Every text here comes from the device or the device list: shown, never acted on.
    const std::string name = ShownText(row != nullptr ? row->name : "\"" + device.product + "\"");
    std::printf(
        "%-12s  %04X:%04X  %-5s  %s  serial %s  %s\n", ListedMode(row ? row->mode : NoMode).c_str(),
        unsigned{device.attributes.vendorId}, unsigned{device.attributes.productId},
        FormatBcdVersion(device.attributes.versionNumber).c_str(), ShownText(device.path).c_str(),
        device.serial.empty() ? "(none)" : ShownText(device.serial).c_str(), name.c_str());
}

int RunList(const ListOptions& options) {
    const std::filesystem::path file =
        options.devicesFile.empty() ? DataFile("devices.toml") : PathOfUtf8(options.devicesFile);
    std::string error;
    const auto table = LoadDeviceTable(file, &error);
    if (!table) {
        std::fprintf(stderr, "list: %s\n", ShownText(error, TextLines::Many).c_str());
        return kExitFile;
    }
    QueuePump pump;
    BackEnd backend;
    SimulationSettings simulation;
    simulation.count = options.count;
    const auto simulate = options.simulate ? sim::ParseSimulateOption(*options.simulate, &error)
                                           : std::optional<sim::SimulateOption>();
    backend = MakeBackEnd(pump, simulate, simulation, &error);
    if (!backend.controller) {
        std::fprintf(stderr, "list: %s\n", ShownText(error).c_str());
        return kExitFile;
    }
    hid::Controller* const controller = backend.controller.get();
    int accepted = 0;
    int seen = 0;
    controller->enumerate([&](const hid::DeviceInfo& device, int) {
        ++seen;
        const DeviceEntry* row = FindRow(*table, device.attributes);
        const std::string reason = PassOverReason(*table, device);
        if (reason.empty()) ++accepted;
        if (options.all) {
            PrintDevice(device, row);
            if (!reason.empty())
                std::printf("              passed over: %s\n", ShownText(reason).c_str());
        } else if (reason.empty()) {
            PrintDevice(device, row);
        } else if (row != nullptr) {
            // A supported device that does not work here is worth a word even unasked.
            std::fprintf(stderr, "%s (%s, %04X:%04X) passed over: %s\n",
                         ShownText(device.path).c_str(), ShownText(row->name).c_str(),
                         unsigned{row->vendorId}, unsigned{row->productId},
                         ShownText(reason).c_str());
        }
        return true;
    });
    if (options.all && seen == 0) std::printf("No HID devices.\n");
    if (accepted == 0) {
        std::fprintf(stderr, "No Device.\n");
        return kExitNoDevice;
    }
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<ListOptions>();
    CLI::App* cmd = app.add_subcommand(
        "list", "List the connected devices the tool accepts: mode, ids, version, path, serial");
    cmd->add_flag("--all", options->all,
                  "List every HID device, and why the others are passed over");
    cmd->add_option("--devices", options->devicesFile,
                    "Device list to use (default: the bundled one)");
    CLI::Option* simulate =
        cmd->add_option("--simulate", options->simulate,
                        "List simulated devices of this mode (ext, bootloader or onboard) instead "
                        "of the connected ones")
            ->check(CLI::Validator(
                [](const std::string& text) {
                    std::string error;
                    if (text.find(':') != std::string::npos)
                        return std::string("takes a MODE only");
                    return sim::ParseSimulateOption(text, &error) ? std::string() : error;
                },
                "{ext,bootloader,onboard}"));
    cmd->add_option("--count", options->count, "With --simulate: N simulated devices")
        ->check(CLI::Range(1, 64))
        ->needs(simulate);
    cmd->callback([options, &run] { run = [options] { return RunList(*options); }; });
});

}  // namespace
}  // namespace tq::cli
