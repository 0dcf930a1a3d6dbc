// The event pump over Qt's event loop: hand-overs from other threads, waiting without
// spinning, and the end of every wait when the window closes.

#include <QtTest>
#include <atomic>
#include <ctime>
#include <thread>

#include "gui_fixture.h"
#include "gui_test_main.h"

namespace tq::gui::test {
namespace {

/// A window that counts its paints and remembers the value it last showed.
class CountingWindow : public QWidget {
  public:
    int paints = 0;
    int value = 0;
    int shown = -1;

  protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        shown = value;
    }
};

// CPU time of the calling thread alone, in milliseconds: 2,500,000 ns gives 2.5. Time spent asleep
// does not count, which is how a sleeping wait is told from a spinning one.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

}  // namespace

class PumpTest : public QObject {
    Q_OBJECT
  private slots:
    void postedCallsRunInOrderOnThisThread();
    void aPostFromAnotherThreadEndsTheWait();
    void aWaitWithoutEventsSleepsUntilTheDeadline();
    void closingTheWindowEndsAWaitAndTerminates();
    void repaintsWhileACommandWaitsArePacedAndNoneIsLost();
};

void PumpTest::postedCallsRunInOrderOnThisThread() {
    QtEventPump pump;
    std::vector<int> order;
    pump.post([&] { order.push_back(1); });
    pump.post([&] { order.push_back(2); });
    QVERIFY(order.empty());  // nothing runs before the pump does
    pump.processEvents();
    QCOMPARE(order, (std::vector<int>{1, 2}));
    // Unsigned subtraction gives the right distance even if the tick counter wraps; 19 instead of
    // 20 leaves one tick for rounding.
    const std::uint32_t before = pump.tickMs();
    pump.sleepMs(20);
    QVERIFY(pump.tickMs() - before >= 19);
}

void PumpTest::aPostFromAnotherThreadEndsTheWait() {
    QtEventPump pump;
    // Atomic because the flags are shared between threads if the pump ever ran the call on the
    // reader's thread, the very case onMainThread is there to detect.
    std::atomic<bool> ran{false};
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> onMainThread{false};
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pump.post([&] {
            onMainThread = std::this_thread::get_id() == mainThread;
            ran = true;
        });
    });
    const std::uint32_t start = pump.tickMs();
    const std::uint32_t deadline = start + 3000;
    while (!ran && static_cast<std::int32_t>(deadline - pump.tickMs()) > 0)
        pump.waitForEvents(deadline);
    // Joined before any QVERIFY, since a failed one returns at once and destroying a joinable
    // thread terminates the program.
    reader.join();
    QVERIFY(ran);
    QVERIFY(onMainThread);
    // The post comes after about 50 ms; a wait that slept through it would return only at 3000 ms
    // and exceed the 1500 allowed.
    QVERIFY2(pump.tickMs() - start < 1500, "the hand-over did not wake the wait");
}

void PumpTest::aWaitWithoutEventsSleepsUntilTheDeadline() {
    QtEventPump pump;
    pump.processEvents();
    const double cpuBefore = ThreadCpuMs();
    const std::uint32_t start = pump.tickMs();
    const std::uint32_t deadline = start + 300;
    int rounds = 0;
    // A wait may return before its deadline, so the loop repeats it and counts the rounds. A few
    // early returns are allowed, but a wait that returned at once would pass 30 rounds long before
    // 300 ms were over.
    while (static_cast<std::int32_t>(deadline - pump.tickMs()) > 0) {
        pump.waitForEvents(deadline);
        ++rounds;
    }
    const std::uint32_t waited = pump.tickMs() - start;
    QVERIFY2(waited >= 300 && waited < 1000, qPrintable(QString::number(waited)));
    QVERIFY2(rounds < 30, qPrintable(QString("%1 rounds: the wait spins").arg(rounds)));
    QVERIFY2(ThreadCpuMs() - cpuBefore < 100, "the wait used the CPU");
    // A deadline that has passed returns at once.
    pump.waitForEvents(start);
}

void PumpTest::closingTheWindowEndsAWaitAndTerminates() {
    Rig rig;
    rig.form->show();
    QVERIFY(!rig.pump.terminating());
    // The close runs from inside waitForEvents() below, as it does when an operator closes the
    // window during a command.
    QTimer::singleShot(50, rig.form.get(), [&] { rig.form->close(); });
    // A transaction waiting for an answer that never comes, with the usual 3 s time-out.
    const std::uint32_t start = rig.pump.tickMs();
    const std::uint32_t deadline = start + 3000;
    while (!rig.pump.terminating() && static_cast<std::int32_t>(deadline - rig.pump.tickMs()) > 0)
        rig.pump.waitForEvents(deadline);
    QVERIFY(rig.pump.terminating());
    // Well under the 3000 ms deadline, so it was the close that ended the loop and not the
    // time-out.
    QVERIFY(rig.pump.tickMs() - start < 1500);
    QVERIFY(!rig.form->isVisible());
}

void PumpTest::repaintsWhileACommandWaitsArePacedAndNoneIsLost() {
    QtEventPump pump;
    CountingWindow window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(QtEventPump::kCommandGapMs + 50);

    // Idle (no command waits in the pump): a repaint paints at once, every time.
    for (int i = 0; i < 3; ++i) {
        const int before = window.paints;
        window.repaint();
        QCOMPARE(window.paints, before + 1);
    }

    // A command that changes the window between its waits for 300 ms, as a download's
    // progress bar does with every request: the changes are painted together, at most once
    // every kPaintIntervalMs.
    const int before = window.paints;
    const std::uint32_t start = pump.tickMs();
    while (pump.tickMs() - start < 300) {
        ++window.value;
        window.repaint();
        pump.waitForEvents(pump.tickMs() + 2);
    }
    const int paced = window.paints - before;
    QVERIFY2(paced >= 2 && paced <= 300 / QtEventPump::kPaintIntervalMs + 2,
             qPrintable(QString("%1 paints in 300 ms").arg(paced)));

    // What the core asks to be shown now is painted before repaint() returns.
    ++window.value;
    {
        const QtEventPump::PaintNow now(pump);
        window.repaint();
    }
    QCOMPARE(window.shown, window.value);
    // Before the program blocks (the alarm's tones), what is held back is painted.
    pump.processEvents();
    ++window.value;
    window.repaint();
    pump.paintHeldNow();
    QCOMPARE(window.shown, window.value);

    // The last change of a command is painted once it ends, without a further request.
    pump.processEvents();
    ++window.value;
    window.repaint();
    QTRY_COMPARE_WITH_TIMEOUT(window.shown, window.value, 1000);
}

}  // namespace tq::gui::test

using tq::gui::test::PumpTest;
TQ_GUI_TEST_SUITE(PumpTest);
#include "pump_test.moc"
