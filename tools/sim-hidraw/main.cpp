// tq26b41-sim-hidraw [--serial S]... MODE[:FLASHFILE]... -- COMMAND [ARGS...]
//
// Attaches simulated devices as emulated hidraw nodes and runs COMMAND on them, so that the
// window or the command line can be tried on the real USB back end without hardware, e.g.
//   tq26b41-sim-hidraw ext -- tq26b41-flash-cli download data/example-firmware.hex --yes
// Each MODE (ext, bootloader, onboard) adds one device; FLASHFILE keeps its flash between runs
// as with --simulate (written through as the device changes it).  An On Board product checks the
// key of TQ26B41_UNLOCK_KEY, or a key made up for the run, which COMMAND then gets in that
// variable.  COMMAND's exit status is this program's.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/settings.h"
#include "emulated_bus.h"
#include "sim/simulate_option.h"

extern char** environ;

namespace {

constexpr int kExitUsage = 2;

int Usage(const char* why) {
    std::fprintf(
        stderr,
        "tq26b41-sim-hidraw: %s\n"
        "usage: tq26b41-sim-hidraw [--serial S]... MODE[:FLASHFILE]... -- COMMAND [ARGS...]\n"
        "  MODE: ext, bootloader or onboard (one simulated device each); --serial S gives\n"
        "  the next device its serial number.\n",
        why);
    return kExitUsage;
}

std::string HexKey(const std::vector<std::uint8_t>& key) {
    std::string text;
    char digits[3];
    for (const std::uint8_t b : key) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

volatile pid_t gChild = 0;

void PassOn(int signal) {
    if (gChild > 0) ::kill(gChild, signal);
}

// Runs the command with the extra variables and returns its exit status.
int Run(const std::vector<std::string>& command, const std::vector<std::string>& extra) {
    std::vector<std::string> variables = extra;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra)
            replaced = replaced || x.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) variables.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& v : variables) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (const int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data())) {
        std::fprintf(stderr, "tq26b41-sim-hidraw: cannot run %s: %s\n", argv[0],
                     std::strerror(error));
        return 127;
    }
    // Ctrl-C reaches the command from the terminal (same process group); SIGTERM and SIGHUP
    // sent to this program alone are passed on.  Either way this program waits for the
    // command to end, so that the devices stay until then.
    gChild = pid;
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, PassOn);
    std::signal(SIGHUP, PassOn);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<tq::sim::SimulateOption> devices;
    std::vector<std::string> command;
    std::string serial;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "--serial") {
            if (++i == argc) return Usage("--serial needs a value");
            serial = argv[i];
            continue;
        }
        std::string error;
        auto option = tq::sim::ParseSimulateOption(arg, &error);
        if (!option) return Usage(error.c_str());
        option->serial = serial;
        serial.clear();
        devices.push_back(*option);
    }
    for (++i; i < argc; ++i) command.emplace_back(argv[i]);
    if (devices.empty()) return Usage("name at least one MODE");
    if (command.empty()) return Usage("name the COMMAND to run after --");

    std::string error;
    std::vector<std::uint8_t> key = tq::LoadUnlockKey(&error);
    std::vector<std::string> extra;
    if (key.empty()) {
        key = tq::sim::GenerateUnlockKey();
        extra.push_back(std::string(tq::kUnlockKeyVariable) + "=" + HexKey(key));
    }

    tq::simhidraw::EmulatedBus bus;
    std::vector<int> ids;
    for (const auto& d : devices) {
        tq::sim::SimDeviceConfig config;
        config.model = d.model;
        config.i2cBus = true;  // the bus the programs select unless told otherwise
        if (!d.serial.empty()) config.serial = d.serial;
        if (d.model == tq::sim::SimModel::OnBoard) config.unlockKey = key;
        const int id = bus.add(config);
        // Written through as the device carries each erase and write out, so that the file
        // holds what the chip does whenever COMMAND ends, killed too.
        if (!d.flashFile.empty() && !bus.simulator().keepFlashIn(id, d.flashFile, &error)) {
            std::fprintf(stderr, "tq26b41-sim-hidraw: cannot read the flash file %s\n",
                         d.flashFile.c_str());
            return 4;
        }
        ids.push_back(id);
        std::fprintf(stderr, "tq26b41-sim-hidraw: %s on %s\n",
                     d.model == tq::sim::SimModel::Burner       ? "external burner"
                     : d.model == tq::sim::SimModel::BootLoader ? "boot loader"
                                                                : "On Board product",
                     bus.node(id).c_str());
    }
    std::vector<std::string> environment = bus.environment();
    environment.insert(environment.end(), extra.begin(), extra.end());
    int status = Run(command, environment);
    for (std::size_t k = 0; k < devices.size(); ++k) {
        if (devices[k].flashFile.empty()) continue;
        if (!bus.simulator().syncFlash(ids[k], &error)) {
            std::fprintf(stderr, "tq26b41-sim-hidraw: cannot write the flash file %s\n",
                         devices[k].flashFile.c_str());
            if (status == 0) status = 4;
        }
    }
    return status;
}
