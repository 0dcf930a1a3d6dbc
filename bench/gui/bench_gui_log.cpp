// The result log of the window: appending stays linear in the log's length.
//
// Appends 5,000 and then 20,000 coloured lines to the log of the real window, letting the
// window handle its events after every line as it does while a transaction waits, and then
// writes the compare dump of a Verify Only run over a 32 KiB region that differs everywhere
// (two lines per 16-byte row, every byte recoloured as with "Show Detail").  The goal: the
// 20,000-line run takes less than 4.5 times the 5,000-line run (4 would be exactly linear).

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/reporting.h"
#include "gui/form.h"
#include "gui/qt_event_pump.h"
#include "gui/qt_operator_panel.h"

namespace {

/// Wall-clock and CPU time of a run.  The CPU time is what the goal is judged on: the machine
/// may be shared, and the log's work is all done on this one thread.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

class Stopwatch {
  public:
    Stopwatch() : wall_(std::chrono::steady_clock::now()), cpu_(CpuSeconds()) {}
    [[nodiscard]] Timing elapsed() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(),
                CpuSeconds() - cpu_};
    }

  private:
    static double CpuSeconds() {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    std::chrono::steady_clock::time_point wall_;
    double cpu_;
};

/// The fastest of three runs, which keeps out the moments when other programs had the CPU.
template <class Fn>
Timing Best(Fn&& run) {
    Timing best{1e9, 1e9};
    for (int i = 0; i < 3; ++i) {
        const Timing t = run();
        best.wall = std::min(best.wall, t.wall);
        best.cpu = std::min(best.cpu, t.cpu);
    }
    return best;
}

Timing AppendLines(tq::OperatorPanel& panel, int count) {
    static constexpr tq::Colour kColours[] = {tq::Colour::Blue, tq::Colour::Green, tq::Colour::Red,
                                              tq::Colour::Black};
    panel.clearLog();
    QCoreApplication::processEvents();
    const Stopwatch watch;
    for (int i = 0; i < count; ++i) {
        const std::string line = tq::Format("(EXT) Write to Flash...%04X...Success.", i & 0xFFFF);
        panel.appendLog(line, kColours[i % 4], false);
        QCoreApplication::processEvents();
    }
    return watch.elapsed();
}

/// The dump of one 57-byte read request whose every byte differs, as the verify pass writes it.
void DumpRequest(tq::OperatorPanel& panel, std::uint16_t address, int length) {
    std::uint8_t expected[16];
    std::uint8_t received[16];
    panel.beginLogUpdate();
    for (int row = 0; row < length; row += 16) {
        const int m = std::min(16, length - row);
        const auto a = static_cast<std::uint16_t>(address + row);
        for (int j = 0; j < m; ++j) {
            expected[j] = static_cast<std::uint8_t>(a + j);
            received[j] = static_cast<std::uint8_t>(~expected[j]);
        }
        panel.appendLog(tq::Format("[S]%04X: ", a) + tq::HexBytes(expected, m), tq::Colour::Gray,
                        false);
        const std::size_t at = panel.logLength();
        panel.appendLog(tq::Format("[R]%04X: ", a) + tq::HexBytes(received, m), tq::Colour::Green,
                        false);
        for (int j = 0; j < m; ++j)
            panel.recolourLog(at + 9 + 3 * static_cast<std::size_t>(j), 2, tq::Colour::Red);
        panel.recolourLog(at, 9, tq::Colour::Red);
    }
    panel.endLogUpdate();
}

Timing VerifyOnlyDump(tq::OperatorPanel& panel) {
    panel.clearLog();
    QCoreApplication::processEvents();
    const Stopwatch watch;
    constexpr int kRegion = 0x8000;
    for (int offset = 0; offset < kRegion; offset += 57) {
        const int n = std::min(57, kRegion - offset);
        const auto address = static_cast<std::uint16_t>(0x8000 + offset);
        panel.appendLog(tq::Format("Read %04X, %d bytes...Success.", address, n), tq::Colour::Black,
                        false);
        DumpRequest(panel, address, n);
        QCoreApplication::processEvents();
    }
    return watch.elapsed();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tq::gui::QtEventPump pump;
    tq::gui::TForm1 form(pump, nullptr, {});
    form.show();
    QCoreApplication::processEvents();
    tq::OperatorPanel& panel = form.panel();

    AppendLines(panel, 1000);  // warm-up
    const Timing t5 = Best([&] { return AppendLines(panel, 5000); });
    const Timing t20 = Best([&] { return AppendLines(panel, 20000); });
    const Timing dump = Best([&] { return VerifyOnlyDump(panel); });
    const std::size_t dumpLength = panel.logLength();
    const double ratio = t20.cpu / t5.cpu;
    std::printf("append  5000 lines: %7.3f s CPU, %7.3f s wall (%.1f us/line CPU)\n", t5.cpu,
                t5.wall, t5.cpu / 5000 * 1e6);
    std::printf("append 20000 lines: %7.3f s CPU, %7.3f s wall (%.1f us/line CPU)\n", t20.cpu,
                t20.wall, t20.cpu / 20000 * 1e6);
    std::printf("ratio 20000/5000:   %7.2f CPU, %7.2f wall (goal: below 4.5)\n", ratio,
                t20.wall / t5.wall);
    std::printf(
        "verify-only dump, 32 KiB differing everywhere: %.3f s CPU, %.3f s wall "
        "(%zu characters)\n",
        dump.cpu, dump.wall, dumpLength);
    return ratio < 4.5 ? EXIT_SUCCESS : EXIT_FAILURE;
}
