// tq_gui_screenshot OUTDIR --job JOB --station: the station of the job at work on four
// simulated burners, one of them failing its second board, taken once boards have passed,
// one has failed and others run: OUTDIR/station.png.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "app/data_paths.h"
#include "gui/qt_event_pump.h"
#include "gui/station_main.h"
#include "gui/station_window.h"
#include "link/device_table.h"
#include "link/packets.h"
#include "session/station_source.h"

// Sets up a temporary records store, registers and prepares the job there, and hands a station
// window four simulated burners. Everything after that is driven by signals and timers in one
// event loop: boardEnded counts boards and arms the fault, a probe timer watches the tiles until
// the wanted mix is on screen, then takes the picture and stops the station, and stationStopped
// closes the window. The handlers share the local flags by reference, and the result is 0 only if
// the picture moment was reached.
int ShootStation(const QString& outDir, const char* jobFile) {
    std::string error;
    auto table = tq::LoadDeviceTable(tq::DataFile("devices.toml"), &error);
    if (!table) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Declared before the window, so it is destroyed after it: the directory holding the records
    // database is removed only once the window is gone.
    const QTemporaryDir store;
    tq::RecordTarget records;
    records.location = (store.path() + "/records.sqlite3").toStdString();
    records.station = "line-1";
    tq::JobProblem problem;
    const auto registering = tq::LoadJobToRegister(jobFile, &problem);
    // Registration must succeed before the job is prepared from the same records; a failure at any
    // of the three steps leaves this empty and its text in problem.
    auto prepared = registering && tq::RegisterJob(*registering, records, &problem)
                        ? tq::PrepareJob(jobFile, records, &problem)
                        : std::nullopt;
    if (!prepared) {
        std::fprintf(stderr, "%s\n", problem.text.c_str());
        return 1;
    }
    auto job = std::make_shared<const tq::PreparedJob>(std::move(*prepared));

    constexpr int kSlots = 4;
    tq::gui::StationWindowOptions options;
    options.setup = tq::gui::StationSetupFor(job, records, std::move(*table), {});
    options.setup.options.simulate = "ext";
    options.setup.options.count = kSlots;
    options.setup.reseatMs = 400;
    auto source = tq::SimulatedStationSource::Make(options.setup.options, {}, &error);
    if (!source) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Taken before the pointer is moved into the options, since the handlers below still need to
    // reach the simulators.
    tq::SimulatedStationSource& bench = *source;
    options.source = std::move(source);
    options.job = job;
    options.records = records;
    options.slotsAtStart = kSlots;

    tq::gui::QtEventPump pump;
    tq::gui::StationWindow window(pump, std::move(options));
    window.sound().hook = [](bool) {};
    // The one confirmation, answered as the operator would.
    QTimer answer;
    // Timers keep firing inside a message box's own event loop, so polling can press the button
    // while the box blocks its caller.
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Yes)->click();
    });
    answer.start(20);
    // Slot 2's second board gets no answer to its erase; the others run at their own pace.
    int ended = 0;
    bool failed = false;
    // The fault is armed when slot 2 ends a board and nothing has failed yet, so it hits the next
    // board there. That board's own end sets failed first, so the fault is not armed again.
    QObject::connect(&window, &tq::gui::StationWindow::boardEnded, [&](std::size_t slot) {
        ++ended;
        if (window.view().tile(slot)->state().stage == tq::gui::TileStage::Failed) failed = true;
        if (slot == 2 && !failed)
            bench.simulator(2)->arm(bench.deviceId(2),
                                    tq::sim::Fault{tq::sim::FaultKind::AnswerLost, tq::CmdErase});
    });
    // Slots count from 1; the last value is 2, 4, 6 and 8 for slots 1 to 4, so the boards drift
    // apart instead of ending together.
    for (int n = 1; n <= kSlots; ++n)
        bench.simulator(n)->arm(bench.deviceId(n),
                                tq::sim::Fault{tq::sim::FaultKind::Slow, 0, 1, 0, 2 * n});
    window.resize(1240, 820);
    window.show();

    bool taken = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        int running = 0;
        for (std::size_t s = 1; s <= window.view().slotCount(); ++s) {
            const auto& tile = window.view().tile(s)->state();
            if (tile.stage == tq::gui::TileStage::Running && tile.percent > 20) ++running;
        }
        // Five ended boards on four slots mean at least one slot is past its first board. One or
        // two tiles must be running above 20 percent; with three, the probe waits for a later
        // tick.
        if (taken || !failed || ended < 5 || running < 1 || running > 2) return;
        // Set before events are processed below, so a handler run from there already sees the
        // picture as taken.
        taken = true;
        // Gives the window at least 200 ms to paint, as the picture is read from the screen.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        const QRect frame = window.frameGeometry();
        const QPixmap shot =
            window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        const QString file = outDir + QStringLiteral("/station.png");
        std::printf("%s: %dx%d %s\n", qPrintable(file), shot.width(), shot.height(),
                    shot.save(file) ? "saved" : "NOT SAVED");
        window.stopStation();
    });
    probe.start(5);
    QObject::connect(&window, &tq::gui::StationWindow::stationStopped, [&] {
        if (taken) window.close();
    });
    QTimer::singleShot(120000, &window, [&] { window.stopStation(); });
    QApplication::exec();
    return taken ? 0 : 1;
}
