#include "session/gang_members.h"

#include <filesystem>
#include <memory>

#include "link/discovery.h"
#include "platform/arguments.h"
#include "session/interrupt.h"
#include "session/output_files.h"

namespace tq {

namespace {

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

}  // namespace

std::vector<GangMember> MakeGangMembers(const RunOptions& options,
                                        const std::vector<DeviceEntry>& table,
                                        const std::vector<std::uint8_t>& configuredKey,
                                        std::string* error, bool* aborted) {
    const DownloadMode mode = ModeIndex(options.mode);
    std::vector<GangMember> members;
    if (options.simulate) {
        for (int i = 1; i <= options.count; ++i) {
            GangMember m;
            m.pump = std::make_unique<QueuePump>();
            SimulationSettings settings = SimulationSettingsOf(options, configuredKey);
            settings.serial = "SIM" + std::to_string(i);
            settings.firstNumber = i;  // its node sim:i:0, as list --simulate --count shows it
            const auto simulate = SimulationOf(options, error);
            if (!simulate) return {};
            m.backend = MakeBackEnd(*m.pump, simulate, settings, error);
            if (!m.backend.controller) return {};
            m.unlockKey = m.backend.sessionKey(configuredKey);
            const auto all = ListAcceptedDevices(*m.backend.controller, table);
            const auto matching = MatchingDevices(all, mode, {});
            if (matching.size() != 1) {
                SetError(error, "the simulated device is not of mode " + options.mode);
                return {};
            }
            m.device = matching.front();
            m.controller = std::make_unique<FilteredController>(*m.backend.controller,
                                                                SameDevice(m.device, all));
            members.push_back(std::move(m));
        }
        return members;
    }
    std::vector<AcceptedDevice> all, matching;
    {
        QueuePump probePump;
        BackEnd probe = MakeBackEnd(probePump, std::nullopt, {}, error);
        if (!probe.controller) return {};
        all = ListAcceptedDevices(*probe.controller, table);
        matching = MatchingDevices(all, mode, {});
        if (matching.empty() && options.waitSeconds) {
            const int seconds = *options.waitSeconds;
            {
                // No session waits here, and no chip is touched: an interrupt asks to close at
                // once, as tq::HandleInterrupt does with no command running.
                InterruptWatch watch(probePump,
                                     [&probePump](int) { probePump.requestTerminate(); });
                matching = WaitForDevices(*probe.controller, probePump, table, mode, {},
                                          seconds < 0 ? -1 : seconds * 1000);
            }
            if (matching.empty() && probePump.terminating()) {
                SetError(error, "Waiting for a device aborted.");
                if (aborted != nullptr) *aborted = true;
                return {};
            }
            all = ListAcceptedDevices(*probe.controller, table);
        }
    }
    if (matching.empty()) SetError(error, "No supported device found.");
    for (const auto& device : matching) {
        GangMember m;
        m.pump = std::make_unique<QueuePump>();
        m.backend = MakeBackEnd(*m.pump, std::nullopt, {}, error);
        if (!m.backend.controller) return {};
        m.device = device;
        m.unlockKey = configuredKey;
        m.controller =
            std::make_unique<FilteredController>(*m.backend.controller, SameDevice(device, all));
        members.push_back(std::move(m));
    }
    return members;
}

std::string GangLogFile(const std::string& logFile, std::size_t n, const AcceptedDevice& device) {
    const std::filesystem::path path = PathOfUtf8(logFile);
    std::string tag = device.serial.empty() ? std::to_string(n) : device.serial;
    for (char& c : tag) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                           (c >= 'a' && c <= 'z') || c == '-' || c == '_';
        if (!plain) c = '_';  // a serial never makes a path of its own
    }
    const std::string name = path.stem().string() + "." + std::to_string(n) + "-" + tag +
                             (path.has_extension() ? path.extension().string() : ".log");
    return (path.parent_path() / PathOfUtf8(name)).string();
}

std::optional<RunRefusal> CheckGangLogs(const RunOptions& options,
                                        const std::vector<GangMember>& members) {
    if (options.logFile.empty()) return std::nullopt;
    // Each device's log, named after it, is an output too.
    std::vector<NamedFile> logs;
    for (std::size_t i = 0; i < members.size(); ++i)
        logs.push_back({"--log (the log of device " + std::to_string(i + 1) + ")",
                        GangLogFile(options.logFile, i + 1, members[i].device)});
    std::string message;
    if (const int refused = CheckRunFiles(options, &message, logs))
        return RunRefusal{RunRefusal::Check::Files, refused, std::move(message)};
    return std::nullopt;
}

}  // namespace tq
