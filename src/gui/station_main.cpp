#include "gui/station_main.h"

#include <QApplication>

#include "flash/commands.h"
#include "gui/qt_event_pump.h"
#include "gui/station_window.h"
#include "gui/window_signals.h"

namespace tq::gui {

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
    if (!records.location.empty()) options.records = records.location;
    options.noRecords = records.location.empty();
    options.station = records.station;
    setup.command = job->commandOptions();
    setup.retries = job->job.retries;  // a board that lost its link is tried again
    options.job = std::move(job);
    setup.table = std::move(table);
    setup.unlockKey = std::move(unlockKey);
    setup.op = &RunDownload;
    return setup;
}

int RunStationWindow(QtEventPump& pump, WindowSignals& signalWatch, const GuiOptions& options,
                     std::vector<DeviceEntry> table, std::vector<std::uint8_t> unlockKey,
                     RecordTarget records, std::shared_ptr<const PreparedJob> job) {
    StationWindowOptions station;
    station.setup = StationSetupFor(job, records, std::move(table), std::move(unlockKey));
    if (options.simulate) {
        station.setup.options.simulate = options.simulateText;
        station.setup.options.count = options.count;
        // A simulated board is taken out a moment after it ended and a fresh one seated, as
        // an operator would, so that the station can be watched at work.
        station.setup.reseatMs = 1500;
        station.slotsAtStart = static_cast<std::size_t>(options.count);
    }
    station.job = std::move(job);
    station.records = std::move(records);
    StationWindow window(pump, std::move(station));
    signalWatch.setInterruptHandler([&window](int count) { return window.interrupt(count); });
    pump.setTerminateHandler([&window] { window.close(); });
    window.show();
    QApplication::exec();
    signalWatch.setInterruptHandler({});
    return signalWatch.closeAsked() || window.closeAsked() ? 5 : 0;
}

}  // namespace tq::gui
