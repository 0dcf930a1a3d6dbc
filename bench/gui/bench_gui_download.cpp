// The window's CPU for one download against the command line's: the example firmware to a
// simulated EXT-Download device, in the real window (offscreen, the Download button clicked
// and the question answered Yes, the log, progress bar and status line drawn as on a screen)
// and with `tq26b41-flash-cli download FILE --simulate ext --yes` in a process of its own.
// Both keep the record in a scratch SQLite file.  The CPU is user + system time of the whole
// process (the simulator's threads included): the window's over the click and the 100 ms of
// its event loop after it, the command line's over its whole run.  The goal: the window takes at
// most 2 times the command line's CPU per download.
//
//   bench_gui_download [--runs N] [--verify]   (each figure is the best of N runs, default 5;
//                                               --verify ticks Verify and passes --verify)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/data_paths.h"
#include "gui/form.h"
#include "gui/look.h"
#include "gui/qt_event_pump.h"
#include "link/device_table.h"
#include "platform/timers.h"
#include "session/back_end.h"
#include "session/production_record.h"
#include "sim/simulate_option.h"

namespace {

struct Cost {
    double cpuMs = 0;
    double wallMs = 0;
};

double Ms(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) * 1e-3;
}

double SelfCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Ms(usage.ru_utime) + Ms(usage.ru_stime);
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// One run of the command line; its CPU from wait4.  A negative wall time: it failed.
Cost CommandLineOnce(const std::string& firmware, bool verify) {
    const std::string program = std::string(TQ_BIN_DIR) + "/tq26b41-flash-cli";
    std::vector<std::string> args = {program, "download", firmware, "--simulate", "ext", "--yes"};
    if (verify) args.emplace_back("--verify");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Cost cost{Ms(usage.ru_utime) + Ms(usage.ru_stime), Since(start)};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the command line failed (status %d)\n", status);
        cost.wallMs = -1;
    }
    return cost;
}

// Answers every message box the window shows with Yes (the default file at start-up, the
// "Download?" question), as the operator would.
void AnswerYes() {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
    });
    timer->start();
}

// The window's own event loop for ms, as between two boards.
void IdleFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool verify = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--verify") == 0) verify = true;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The settings (none), the records store and the calibration backups are a scratch
    // folder's, for the window and for the command line.
    const auto scratch = std::filesystem::temp_directory_path() / "tq_bench_gui_download";
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    setenv("XDG_STATE_HOME", (scratch / "state").c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    const std::string firmware = tq::DataFile("example-firmware.hex").string();

    Cost cli{1e12, 1e12};
    for (int r = 0; r < runs; ++r) {
        const Cost c = CommandLineOnce(firmware, verify);
        if (c.wallMs < 0) return 1;
        cli.cpuMs = std::min(cli.cpuMs, c.cpuMs);
        cli.wallMs = std::min(cli.wallMs, c.wallMs);
    }

    // As the window's program starts: precise timers before Qt's threads, the Fusion look,
    // the fills on one pool thread.
    tq::UsePreciseTimers();
    QApplication app(argc, argv);
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    tq::gui::PaintOnOnePoolThread();
    AnswerYes();
    std::string error;
    auto table = tq::LoadDeviceTable(tq::DataFile("devices.toml"), &error);
    if (!table) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    tq::gui::QtEventPump pump;
    tq::SimulationSettings simulation;
    const auto simulate = tq::sim::ParseSimulateOption("ext", &error);
    tq::BackEnd backEnd = tq::MakeBackEnd(pump, simulate, simulation, &error);
    if (!backEnd.controller) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    tq::gui::FormOptions options;
    options.arguments = {firmware};
    options.deviceTable = std::move(*table);
    options.unlockKey = backEnd.sessionKey({});
    options.records = tq::ChooseRecordTarget(std::nullopt, false, "", nullptr);
    Cost window{1e12, 1e12};
    {
        tq::gui::TForm1 form(pump, backEnd.controller.get(), std::move(options));
        form.show();
        form.CheckBoxVerify->setChecked(verify);
        IdleFor(300);
        for (int r = 0; r < runs; ++r) {
            const double cpu = SelfCpuMs();
            const auto start = std::chrono::steady_clock::now();
            form.ButtonDownload->click();
            const double wall = Since(start);
            // The window's CPU includes what it does once the command has returned (the last
            // repaint), and as much idle time each run.
            IdleFor(100);
            const Cost c{SelfCpuMs() - cpu, wall};
            if (form.PanelResult->text() != QStringLiteral("Download Success.")) {
                std::fprintf(stderr, "the window's download ended: %s\n",
                             form.PanelResult->text().toUtf8().constData());
                return 1;
            }
            window.cpuMs = std::min(window.cpuMs, c.cpuMs);
            window.wallMs = std::min(window.wallMs, c.wallMs);
            IdleFor(100);
        }
    }
    std::string finishError;
    backEnd.finish(&finishError);
    std::filesystem::remove_all(scratch);

    const double ratio = window.cpuMs / cli.cpuMs;
    std::printf("command line: %7.1f ms CPU, %7.1f ms wall\n", cli.cpuMs, cli.wallMs);
    std::printf("window:       %7.1f ms CPU, %7.1f ms wall\n", window.cpuMs, window.wallMs);
    std::printf("window / command line CPU: %.2f (goal: at most 2): %s\n", ratio,
                ratio <= 2 ? "met" : "NOT met");
    return ratio <= 2 ? EXIT_SUCCESS : EXIT_FAILURE;
}
