// The window as a production station, through the real station loop and four simulated
// burners: the example job confirmed once, twelve boards seated one after another (each
// taken out once it ended and a fresh one seated), one of them failing; every board's end on
// its tile, the shift's and the job's counters, each number on record once, and the failed
// board's reason where the operator reads it.

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <map>
#include <set>

#include "gui/station_main.h"
#include "gui/station_window.h"
#include "gui_fixture.h"
#include "gui_test_main.h"
#include "link/packets.h"
#include "records/record_store.h"
#include "session/station_source.h"

namespace tq::gui::test {

class StationTest : public QObject {
    Q_OBJECT
  private slots:
    void twelveBoardsOnFourSlots();
    void aFileRunsAsAStationWithVerify();
    void abortStopsTheRunningBoards();
};

void StationTest::twelveBoardsOnFourSlots() {
    constexpr int kSlots = 4;
    constexpr int kBoards = 12;
    const QTemporaryDir folder;
    RecordTarget records;
    records.location = (folder.path() + "/records.sqlite3").toStdString();
    records.station = "bench";
    const std::string jobFile =
        (std::filesystem::path(TQ_PROJECT_DATA_DIR) / "example-job.toml").string();
    JobProblem problem;
    const auto registering = LoadJobToRegister(jobFile, &problem);
    QVERIFY2(registering && RegisterJob(*registering, records, &problem), problem.text.c_str());
    auto prepared = PrepareJob(jobFile, records, &problem);
    QVERIFY2(prepared, problem.text.c_str());
    auto job = std::make_shared<const PreparedJob>(std::move(*prepared));
    // A board another station made of the job before this one started: the job's counter
    // counts it, the shift's does not.
    records::RunRecord other;
    other.station = "other";
    other.command = "download";
    other.mode = "EXT-Download";
    other.devicePath = "sim:9:0";
    other.job = job->job.name;
    other.serialNumber = 5000;
    other.passed = true;
    std::string error;
    QVERIFY2(records::AppendRecord(records.location, other, &error), error.c_str());

    StationWindowOptions options;
    options.setup = StationSetupFor(job, records, ShippedDeviceTable(), TestUnlockKey());
    options.setup.options.simulate = "ext";
    options.setup.options.count = kSlots;
    auto source = SimulatedStationSource::Make(options.setup.options, TestUnlockKey(), &error);
    QVERIFY2(source, error.c_str());
    SimulatedStationSource& bench = *source;
    options.source = std::move(source);
    options.job = job;
    options.records = records;
    options.slotsAtStart = kSlots;

    QtEventPump pump;
    Operator op;
    op.willAnswer(QMessageBox::Yes);  // the job's one confirmation
    StationWindow window(pump, std::move(options));
    int passTones = 0;
    int alarms = 0;
    window.sound().hook = [&](bool passed) { ++(passed ? passTones : alarms); };

    // The second board of slot 3 gets no answer to its first erase request.
    constexpr int kFaultySlot = 3;
    int seated = kSlots;  // every slot holds a board from the start
    std::map<int, int> boardsInSlot;
    std::vector<std::pair<std::size_t, QString>> ends;  // each end's slot and tile word
    QString faultyReason;
    QString faultyLog;  // the slot's log as the failed board left it
    connect(&window, &StationWindow::boardEnded, &window, [&](std::size_t slot) {
        StationTile* tile = window.view().tile(slot);
        ends.emplace_back(slot, tile->resultText());
        if (tile->state().stage == TileStage::Failed) {
            faultyReason = tile->reasonText();
            faultyLog = QString::fromStdString(window.slotLog(slot));
        }
        const int n = static_cast<int>(slot);
        if (++boardsInSlot[n] == 1 && n == kFaultySlot)
            QVERIFY(bench.simulator(n)->arm(bench.deviceId(n),
                                            sim::Fault{sim::FaultKind::AnswerLost, CmdErase}));
        if (seated == kBoards) return;
        // Stop once the last board is seated: the boards that run finish, none starts.
        if (++seated == kBoards)
            QTimer::singleShot(200, window.view().stopButton(), &QPushButton::click);
        // Taken out, and a fresh board seated in its place.
        QTimer::singleShot(20, &window, [&bench, &window, n] {
            bench.simulator(n)->unplug(bench.deviceId(n));
            QTimer::singleShot(50, &window,
                               [&bench, n] { bench.simulator(n)->plugIn(bench.deviceId(n)); });
        });
    });
    window.show();
    const auto until = [&](const std::function<bool()>& pred, int ms) {
        const std::uint32_t deadline = pump.tickMs() + static_cast<std::uint32_t>(ms);
        while (!pred() && static_cast<std::int32_t>(deadline - pump.tickMs()) > 0)
            pump.waitForEvents(deadline);
        return pred();
    };
    QVERIFY(until([&] { return window.running(); }, 5000));
    QCOMPARE(op.boxes.size(), std::size_t{1});
    QCOMPARE(op.boxes[0].title, QStringLiteral("Start the job?"));
    QVERIFY2(op.boxes[0].text.contains("Job: TQ26B41 example product\n") &&
                 op.boxes[0].text.contains("  Numbers:    from 1 ") &&
                 op.boxes[0].text.contains("  Checksum:   "),
             qPrintable(op.boxes[0].text));

    QVERIFY(until([&] { return seated == kBoards && !window.running(); }, 60000));
    QCOMPARE(window.view().shiftLabel()->text(),
             QStringLiteral("11 passed, 1 failed, 12 in total"));
    // A board seated after the stop is left alone.
    bench.simulator(1)->unplug(bench.deviceId(1));
    bench.simulator(1)->plugIn(bench.deviceId(1));
    QTest::qWait(300);
    QCOMPARE(ends.size(), std::size_t{kBoards});
    QVERIFY(window.view().tile(1)->state().stage != TileStage::Running);

    // Each slot's log on demand: the failed board's had its failure; the dialog shows the
    // slot's last board's.
    QVERIFY2(faultyLog.contains("No Response!"), qPrintable(faultyLog));
    window.view().tile(kFaultySlot)->logButton()->click();
    auto* dialog = window.findChild<QDialog*>(QStringLiteral("SlotLog"));
    QVERIFY(dialog && dialog->isVisible());
    const QString log = dialog->findChild<QPlainTextEdit*>()->toPlainText();
    QVERIFY2(log.contains("Write to Flash") && !log.contains("No Response!"), qPrintable(log));

    // Every board's end seen on its tile: eleven PASS, one FAIL in the faulty slot.
    QCOMPARE(ends.size(), std::size_t{kBoards});
    int fails = 0;
    for (const auto& [slot, word] : ends) {
        QVERIFY2(word == "PASS" || (word == "FAIL" && slot == kFaultySlot), qPrintable(word));
        fails += word == "FAIL" ? 1 : 0;
    }
    QCOMPARE(fails, 1);
    QVERIFY2(faultyReason.startsWith("Erase failed") && faultyReason.contains("No Response!"),
             qPrintable(faultyReason));
    QCOMPARE(window.view().shiftLabel()->text(),
             QStringLiteral("11 passed, 1 failed, 12 in total"));
    QCOMPARE(window.view().jobLabel()->text(), QStringLiteral("12 passed, 1 failed, 13 in total"));
    QCOMPARE(window.view().endedList()->count(), kBoards);
    QCOMPARE(passTones, 11);
    QCOMPARE(alarms, 1);
    QVERIFY(window.view().startButton()->isEnabled());

    // Each number on record once: twelve records, twelve numbers, the failed one retired.
    auto store = records::OpenRecordStoreForReading(records.location, &error);
    QVERIFY2(store, error.c_str());
    records::RecordFilter filter;
    filter.job = job->job.name;
    filter.station = records.station;
    const auto runs = store->query(filter, 0, &error);
    QVERIFY2(runs, error.c_str());
    QCOMPARE(runs->size(), std::size_t{kBoards});
    std::set<std::uint64_t> numbers;
    for (const records::RunRecord& r : *runs) {
        QVERIFY(r.serialNumber);
        numbers.insert(*r.serialNumber);
    }
    QCOMPARE(numbers.size(), std::size_t{kBoards});
    const auto serials = store->serials(job->job.name, &error);
    QVERIFY2(serials, error.c_str());
    QCOMPARE(serials->size(), std::size_t{kBoards});
    int retired = 0;
    for (const records::SerialEntry& e : *serials)
        retired += e.state == records::SerialState::Retired ? 1 : 0;
    QCOMPARE(retired, 1);
}

// --station FILE: the file's summary asked once, then each board a Download with Verify.
void StationTest::aFileRunsAsAStationWithVerify() {
    const QTemporaryDir folder;
    RecordTarget records;
    records.location = (folder.path() + "/records.sqlite3").toStdString();
    records.station = "bench";
    GuiOptions gui;
    gui.arguments = {
        (std::filesystem::path(TQ_PROJECT_DATA_DIR) / "example-firmware.hex").string()};
    gui.simulate = sim::SimulateOption{};
    RunRefusal refusal;
    auto options = FileStation(gui, records, ShippedDeviceTable(), TestUnlockKey(), &refusal);
    QVERIFY2(options, refusal.message.c_str());
    options->setup.options.simulate = "ext";
    options->setup.options.count = 2;
    options->setup.reseatMs = 20;
    QtEventPump pump;
    Operator op;
    op.willAnswer(QMessageBox::Yes);
    StationWindow window(pump, std::move(*options));
    window.sound().hook = [](bool) {};
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.shiftCounts().total() >= 2, 30000);
    window.stopStation();
    QTRY_VERIFY_WITH_TIMEOUT(!window.running(), 10000);
    QCOMPARE(op.boxes.size(), std::size_t{1});
    QCOMPARE(op.boxes[0].title, QStringLiteral("Start the station?"));
    QVERIFY2(op.boxes[0].text.startsWith("File: ") &&
                 op.boxes[0].text.contains("\nChecksum: 00F6-E59E") &&
                 op.boxes[0].text.endsWith("Download with Verify as it is seated; no question "
                                           "per board."),
             qPrintable(op.boxes[0].text));
    QCOMPARE(window.shiftCounts().failed, 0);
    QVERIFY(!window.view().jobLabel()->isVisible());

    std::string error;
    auto store = records::OpenRecordStoreForReading(records.location, &error);
    QVERIFY2(store, error.c_str());
    const auto runs = store->query({}, 0, &error);
    QVERIFY2(runs, error.c_str());
    QCOMPARE(static_cast<std::int64_t>(runs->size()), window.shiftCounts().total());
    for (const records::RunRecord& r : *runs) QVERIFY(r.verified && r.passed);
}

// Abort: the running boards stop after their current request, FAIL on their tiles, and the
// station stops.
void StationTest::abortStopsTheRunningBoards() {
    GuiOptions gui;
    gui.arguments = {
        (std::filesystem::path(TQ_PROJECT_DATA_DIR) / "example-firmware.hex").string()};
    RunRefusal refusal;
    auto options =
        FileStation(gui, RecordTarget{}, ShippedDeviceTable(), TestUnlockKey(), &refusal);
    QVERIFY2(options, refusal.message.c_str());
    options->setup.options.simulate = "ext";
    options->setup.options.count = 2;
    options->setup.options.faults = {"slow=300@erase:2"};  // the erase goes on a while
    std::string error;
    options->source = SimulatedStationSource::Make(options->setup.options, TestUnlockKey(), &error);
    QVERIFY2(options->source, error.c_str());
    QtEventPump pump;
    Operator op;
    op.willAnswer(QMessageBox::Yes);
    StationWindow window(pump, std::move(*options));
    window.sound().hook = [](bool) {};
    window.show();
    const auto erasing = [&] {
        for (std::size_t s = 1; s <= 2; ++s)
            if (window.view().tile(s)->state().phase.rfind("Erase", 0) != 0) return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(erasing(), 10000);
    QVERIFY(window.view().abortButton()->isEnabled());
    QTest::mouseClick(window.view().abortButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.running(), 10000);
    QCOMPARE(window.shiftCounts().failed, 2);
    QCOMPARE(window.shiftCounts().passed, 0);
    for (std::size_t s = 1; s <= 2; ++s) {
        QCOMPARE(window.view().tile(s)->resultText(), "FAIL");
        QCOMPARE(window.view().tile(s)->reasonText(), "F/W Update Abort.");
    }
    QVERIFY(window.view().startButton()->isEnabled() && !window.view().abortButton()->isEnabled());
}

}  // namespace tq::gui::test

using tq::gui::test::StationTest;
TQ_GUI_TEST_SUITE(StationTest);
#include "station_test.moc"
