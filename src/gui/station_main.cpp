#include "gui/station_main.h"

#include <QApplication>
#include <filesystem>

#include "app/null_panel.h"
#include "app/queue_pump.h"
#include "flash/commands.h"
#include "flash/confirm.h"
#include "gui/qt_event_pump.h"
#include "gui/window_signals.h"
#include "link/session.h"

namespace tq::gui {
namespace {

void ChooseRecords(RunOptions& options, const RecordTarget& records) {
    if (!records.location.empty()) options.records = records.location;
    options.noRecords = records.location.empty();
    options.station = records.station;
}

}  // namespace

StationSetup StationSetupFor(std::shared_ptr<const PreparedJob> job, const RecordTarget& records,
                             std::vector<DeviceEntry> table, std::vector<std::uint8_t> unlockKey) {
    StationSetup setup;
    RunOptions& options = setup.options;
    options.command = "download";
    options.mode = job->job.mode;
    options.verify = job->job.verify;
    options.verifyOnly = job->job.verifyOnly;
    options.noI2c = job->job.noI2c;
    options.clearParameter = job->job.clearParameter;
    options.jobFile = job->job.path.string();
    ChooseRecords(options, records);
    setup.command = job->commandOptions();
    setup.retries = job->job.retries;  // a board that lost its link is tried again
    options.job = std::move(job);
    setup.table = std::move(table);
    setup.unlockKey = std::move(unlockKey);
    setup.op = &RunDownload;
    return setup;
}

StationWindowOptions JobStation(std::shared_ptr<const PreparedJob> job, RecordTarget records,
                                std::vector<DeviceEntry> table,
                                std::vector<std::uint8_t> unlockKey) {
    StationWindowOptions station;
    station.setup = StationSetupFor(job, records, std::move(table), std::move(unlockKey));
    station.job = std::move(job);
    station.records = std::move(records);
    return station;
}

std::optional<StationWindowOptions> FileStation(const GuiOptions& options, RecordTarget records,
                                                std::vector<DeviceEntry> table,
                                                std::vector<std::uint8_t> unlockKey,
                                                RunRefusal* refusal) {
    StationWindowOptions station;
    RunOptions& run = station.setup.options;
    run.command = "download";
    run.hexFile = options.arguments.at(0);
    run.verify = true;  // a station's boards are read back and compared, every one
    ChooseRecords(run, records);
    RunFirmware firmware;
    if (auto refused = CheckRun(run, &firmware)) {
        *refusal = std::move(*refused);
        return std::nullopt;
    }
    station.setup.command = CommandOptionsFor(run, firmware);
    // The summary as the Download question words it, for the mode the boards will have
    // (EXT-Download's when the devices to come are not known).
    NullPanel panel;
    QueuePump pump;
    Session session(panel, pump);
    session.state.Mode = options.simulate ? DownloadMode(options.simulate->mode) : ExtDownload;
    FileRefusal unusable;
    const auto summary = BuildDownloadSummary(session, *run.hexFile, true, &unusable,
                                              JobInputOf(station.setup.command));
    if (!summary) {
        *refusal = RunRefusal{RunRefusal::Check::HexFile, 4, unusable.problem};
        return std::nullopt;
    }
    station.confirmation = summary->text +
                           "\n\nEach board: Download with Verify as it is seated; no question "
                           "per board.";
    station.warned = !summary->warnings.empty();
    station.heading = "File: " + std::filesystem::path(*run.hexFile).filename().string();
    station.setup.table = std::move(table);
    station.setup.unlockKey = std::move(unlockKey);
    station.setup.op = &RunDownload;
    station.records = std::move(records);
    return station;
}

int RunStationWindow(QtEventPump& pump, WindowSignals& signalWatch, const GuiOptions& options,
                     StationWindowOptions station) {
    if (options.simulate) {
        station.setup.options.simulate = options.simulateText;
        station.setup.options.count = options.count;
        // A simulated board is taken out a moment after it ended and a fresh one seated, as
        // an operator would, so that the station can be watched at work.
        station.setup.reseatMs = 1500;
        station.slotsAtStart = static_cast<std::size_t>(options.count);
    }
    StationWindow window(pump, std::move(station));
    signalWatch.setInterruptHandler([&window](int count) { return window.interrupt(count); });
    pump.setTerminateHandler([&window] { window.close(); });
    window.show();
    QApplication::exec();
    signalWatch.setInterruptHandler({});
    return signalWatch.closeAsked() || window.closeAsked() ? 5 : 0;
}

}  // namespace tq::gui
