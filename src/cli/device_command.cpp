#include "cli/device_command.h"

#include <cstdio>
#include <map>

#include "app/data_paths.h"
#include "app/precise_timers.h"
#include "app/queue_pump.h"
#include "app/reporting.h"
#include "app/settings.h"
#include "cli/backend.h"
#include "cli/command.h"
#include "cli/interrupt.h"
#include "flash/init.h"
#include "link/device_table.h"
#include "link/discovery.h"
#include "sim/simulate_option.h"

namespace tq::cli {

namespace {

int ModeIndex(const std::string& mode) {
    static const std::map<std::string, int> kModes = {
        {"", NoMode}, {"ext", ExtDownload}, {"bootloader", BootLoader}, {"onboard", OnBoard}};
    return kModes.at(mode);
}

void SetUpPanel(const DeviceOptions& options, TerminalPanel& panel) {
    panel.selectMode(ModeIndex(options.mode));
    panel.setChecked(Control::CheckBoxVerify, options.verify);
    panel.setChecked(Control::CheckBoxVerifyOnly, options.verifyOnly);
    panel.setChecked(Control::CheckBoxI2CMode, !options.noI2c);
    panel.setChecked(Control::CheckBoxClearParameter, options.clearParameter);
    panel.setChecked(Control::CheckBoxShowDetail, options.showDetail);
    panel.setChecked(Control::CheckBoxChgCpLdo, options.setLdo.has_value());
    if (options.hexFile) panel.setHexFile(*options.hexFile);
}

// The part of a run that needs the session: the device list, the scan, the command.
int RunInSession(const DeviceOptions& options, Session& session, TerminalPanel& panel,
                 Backend& backend, const std::vector<std::uint8_t>& configuredKey,
                 const std::function<CommandOutcome(Session&)>& op,
                 const std::function<int(Session&, TerminalPanel&, CommandOutcome, int)>& after) {
    std::string error;
    const auto table = LoadDeviceTable(DataFile("devices.toml"), &error);
    if (!table) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitFile;
    }
    if (const auto dup = FindDuplicateIds(*table)) {
        std::fprintf(stderr, "%s", DuplicateMessage(*table, *dup).c_str());
        return kExitFile;
    }
    AppState& st = session.state;
    st.DeviceTable = *table;
    st.UnlockKey = backend.generatedKey.empty() ? configuredKey : backend.generatedKey;
    if (!backend.generatedKey.empty()) {
        LogLine(panel,
                "Simulated On Board product: no unlock key is configured, so it and this run use a "
                "key made up for the run.",
                Colour::Blue);
    }
    SetUpPanel(options, panel);
    if (options.setLdo) {
        panel.setText(Control::EditCpLdo18, *options.setLdo);
        EditCpLdo18Change(session);
    }

    st.FormReady = true;
    AttachController(session);
    HidCtrlDeviceChange(session);  // the first scan; the first device found picks the mode
    session.pump.processEvents();
    if (!st.ActiveDevice) {
        panel.printStatus();
        std::fprintf(stderr, "No supported device%s%s found.\n",
                     options.mode.empty() ? "" : " for --mode ", options.mode.c_str());
        return kExitNoDevice;
    }

    InterruptWatch watch(session.pump, [&session](int count) {
        session.state.AbortRequested = true;
        if (count >= 2) session.pump.requestTerminate();
    });
    const std::uint32_t start = session.pump.tickMs();
    const CommandOutcome outcome = op(session);
    const std::uint32_t elapsed = session.pump.tickMs() - start;
    panel.endProgress();
    panel.printStatus();
    // The long commands time their device work for LabelTime; the others are timed here.
    std::string time = panel.text(Control::LabelTime);
    if (time.empty() || time == "Running...") time = FormatElapsed(elapsed);
    panel.printNote("Time: " + time, Colour::Black);
    const int code = ExitCodeFor(outcome);
    return after ? after(session, panel, outcome, code) : code;
}

}  // namespace

void AddDeviceOptions(CLI::App& command, DeviceOptions& options) {
    command
        .add_option("--mode", options.mode,
                    "Download mode (default: that of the first device found)")
        ->check(CLI::IsMember({"ext", "bootloader", "onboard"}));
    command.add_flag("--verify", options.verify, "Read the flash back and compare after writing");
    command.add_flag("--verify-only", options.verifyOnly,
                     "Only compare the flash with the file (or pattern)");
    command.add_flag("--no-i2c", options.noI2c, "Initialise the chip without I2C mode");
    command.add_flag("--clear-parameter", options.clearParameter,
                     "Also erase the parameter area (BootLoader and On Board modes)");
    command
        .add_option("--set-ldo", options.setLdo,
                    "Write this LDO-1.8 voltage's trim code (EXT-Download, 1.5 to 2.49 V)")
        ->check([](const std::string& text) {
            return LdoTrimCode(text) ? std::string()
                                     : std::string("VOLTS must lie from 1.5 to below 2.5");
        });
    command.add_flag("--show-detail", options.showDetail,
                     "Mark the differing bytes of a compare dump");
    command.add_flag("-y,--yes", options.yes, "Answer the confirmation with Yes without asking");
    command
        .add_option(
            "--simulate", options.simulate,
            "Use one simulated device: ext, bootloader or onboard, optionally :FLASHFILE to keep "
            "its flash between runs")
        ->check([](const std::string& text) {
            std::string error;
            return sim::ParseSimulateOption(text, &error) ? std::string() : error;
        });
}

int ExitCodeFor(CommandOutcome outcome) {
    switch (outcome) {
        case CommandOutcome::Succeeded:
            return kExitOk;
        case CommandOutcome::Aborted:
            return kExitAborted;
        case CommandOutcome::Failed:
        case CommandOutcome::Cancelled:
        case CommandOutcome::Refused:
        case CommandOutcome::Busy:
            return kExitFailed;
    }
    return kExitFailed;
}

int RunDeviceCommand(
    const DeviceOptions& options, const std::function<CommandOutcome(Session&)>& op,
    const std::function<int(Session&, TerminalPanel&, CommandOutcome, int)>& after) {
    UsePreciseTimers();  // before the back end starts its threads
    TerminalPanel panel(TerminalSettings::Detect(options.yes));
    QueuePump pump;
    std::string error;
    const std::vector<std::uint8_t> key = LoadUnlockKey(&error);
    if (!error.empty()) std::fprintf(stderr, "Unlock key ignored: %s\n", error.c_str());

    error.clear();
    Backend backend =
        MakeBackend(pump, options.simulate, &error, SimulationSettings{key, !options.noI2c});
    if (!backend.controller) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return options.simulate ? kExitFile : kExitNoDevice;
    }
    int code;
    {
        Session session(panel, pump, backend.controller.get());
        code = RunInSession(options, session, panel, backend, key, op, after);
        backend.controller->setDeviceChangeHandler({});
        backend.controller->setDeviceDataHandler({});
        session.state.ActiveDevice.reset();
    }
    if (!backend.finish(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        if (code == kExitOk) code = kExitFile;
    }
    return code;
}

}  // namespace tq::cli
