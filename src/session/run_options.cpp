#include "session/run_options.h"

#include <map>

#include "flash/init.h"
#include "sim/fault_option.h"

namespace tq {

DownloadMode ModeIndex(const std::string& mode) {
    static const std::map<std::string, DownloadMode> kModes = {
        {"", NoMode}, {"ext", ExtDownload}, {"bootloader", BootLoader}, {"onboard", OnBoard}};
    return kModes.at(mode);
}

std::optional<sim::SimulateOption> SimulationOf(const RunOptions& options, std::string* error) {
    if (!options.simulate) return std::nullopt;
    return sim::ParseSimulateOption(*options.simulate, error);
}

CommandOptions CommandOptionsFor(const RunOptions& options, const RunFirmware& firmware) {
    if (options.job) {
        CommandOptions command = options.job->commandOptions();
        command.showDetail = options.showDetail;
        if (firmware.text == command.fileText) command.fileSha256 = firmware.sha256;
        return command;
    }
    CommandOptions command;
    command.file = options.hexFile;
    command.fileText = firmware.text;
    command.fileSha256 = firmware.sha256;
    command.verify = options.verify;
    command.verifyOnly = options.verifyOnly;
    command.i2cMode = !options.noI2c;
    command.clearParameter = options.clearParameter;
    command.showDetail = options.showDetail;
    // A voltage that is no valid one is refused by the download before anything is erased.
    if (options.setLdo) command.ldoTrimCode = LdoTrimCode(*options.setLdo).value_or(255);
    return command;
}

std::vector<sim::Fault> FaultsOf(const RunOptions& options) {
    std::vector<sim::Fault> faults;
    for (const auto& text : options.faults) {
        // The parser's check has let only good texts through.
        if (auto fault = sim::ParseFaultOption(text, nullptr)) faults.push_back(*fault);
    }
    return faults;
}

SimulationSettings SimulationSettingsOf(const RunOptions& options,
                                        const std::vector<std::uint8_t>& unlockKey) {
    SimulationSettings settings;
    settings.unlockKey = unlockKey;
    settings.i2cBus = !options.noI2c;
    settings.faults = FaultsOf(options);
    return settings;
}

}  // namespace tq
