// Closing the window and the interrupt signals: a close asked for while the chip's calibration
// block is erased and not yet written back waits until the block is safe, then the window
// really goes; a signal with no command running closes at once.

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>

#include "gui/window_signals.h"
#include "gui_fixture.h"
#include "gui_test_main.h"
#include "link/packets.h"

namespace tq::gui::test {
namespace {

const std::array<std::uint8_t, 12> kFactoryBlock = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                                    0x77, 0x80, 0x99, 0xAA, 0xBB, 0xCC};

std::array<std::uint8_t, 12> CalibrationBytes(Rig& rig) {
    std::array<std::uint8_t, 12> block{};
    rig.sim->withFlash(rig.deviceIds.at(0), [&](sim::FlashModel& flash) {
        std::copy_n(flash.bytes().begin() + 0xFFC4, block.size(), block.begin());
    });
    return block;
}

}  // namespace

class CloseTest : public QObject {
    Q_OBJECT
  private slots:
    void closeWhileTheCalibrationBlockIsExposed_data();
    void closeWhileTheCalibrationBlockIsExposed();
    void signalWithNoCommandRunningCloses();
    void signalBeforeTheWindowHasASessionClosesItsQuestion();
};

void CloseTest::closeWhileTheCalibrationBlockIsExposed_data() {
    QTest::addColumn<bool>("bySignal");
    QTest::newRow("window closed") << false;
    QTest::newRow("SIGTERM twice") << true;
}

void CloseTest::closeWhileTheCalibrationBlockIsExposed() {
    QFETCH(bool, bySignal);
    Rig rig({sim::SimModel::Burner});
    WindowSignals signalWatch(rig.pump);
    signalWatch.setSession(&rig.form->session());
    rig.showActive();
    Operator op;
    op.willChoose(QString::fromStdString(
        (std::filesystem::path(TQ_PROJECT_DATA_DIR) / "example-firmware.hex").string()));
    op.willAnswer(QMessageBox::Yes);
    // The first write (the calibration block's) is answered late, well within the time-out:
    // the block stays exposed long enough to ask for the close in the middle.
    QVERIFY(rig.sim->arm(rig.deviceIds[0], sim::Fault{sim::FaultKind::Slow, CmdWrite, 1, 1, 800}));

    bool asked = false, visibleWhileHeld = false, terminatingWhileHeld = true;
    auto* timer = new QTimer(rig.form.get());
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, rig.form.get(), [&] {
        if (!rig.state().CalibrationExposed) return;
        timer->stop();
        asked = true;
        if (bySignal) {
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            QVERIFY(rig.pumpUntil([&] { return signalWatch.count() == 2; }, 500));
        } else {
            rig.form->close();
        }
        visibleWhileHeld = rig.form->isVisible();
        terminatingWhileHeld = rig.pump.terminating();
    });
    timer->start();
    QTest::mouseClick(rig.form->ButtonDownload, Qt::LeftButton);

    QVERIFY(asked);
    QVERIFY2(visibleWhileHeld, "the window stays while the calibration block is exposed");
    QVERIFY2(!terminatingWhileHeld, "the transactions go on while the block is exposed");
    // The block written back and confirmed: the held close goes on, and the window with it.
    QVERIFY(rig.pump.terminating());
    QVERIFY(rig.pumpUntil([&] { return !rig.form->isVisible(); }, 2000));
    QCOMPARE(CalibrationBytes(rig), kFactoryBlock);
    QCOMPARE(signalWatch.closeAsked(), bySignal);
}

void CloseTest::signalWithNoCommandRunningCloses() {
    Rig rig({sim::SimModel::Burner});
    WindowSignals signalWatch(rig.pump);
    signalWatch.setSession(&rig.form->session());
    rig.showActive();
    std::raise(SIGHUP);
    QVERIFY(rig.pumpUntil([&] { return rig.pump.terminating(); }, 2000));
    QVERIFY(rig.pumpUntil([&] { return !rig.form->isVisible(); }, 2000));
    QVERIFY(signalWatch.closeAsked());
    QCOMPARE(signalWatch.count(), 1);
}

void CloseTest::signalBeforeTheWindowHasASessionClosesItsQuestion() {
    QtEventPump pump;
    WindowSignals signalWatch(pump);  // no session: the start-up questions
    QMessageBox question(QMessageBox::Question, "Start", "Use the example firmware?",
                         QMessageBox::Yes | QMessageBox::No);
    QTimer::singleShot(0, &question, [] { std::raise(SIGTERM); });
    QTimer::singleShot(3000, &question, &QMessageBox::reject);  // a lost signal fails, not hangs
    QElapsedTimer took;
    took.start();
    QCOMPARE(question.exec(), int(QMessageBox::No));
    QVERIFY2(took.elapsed() < 3000, "the signal closed the question");
    QVERIFY(pump.terminating());
    QVERIFY(signalWatch.closeAsked());
    QCOMPARE(signalWatch.count(), 1);
}

}  // namespace tq::gui::test

using tq::gui::test::CloseTest;
TQ_GUI_TEST_SUITE(CloseTest);
#include "close_test.moc"
