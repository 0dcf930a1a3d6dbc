// The program entry of tq26b41-flash, the operator's window.

#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

#include "app/data_paths.h"
#include "app/settings.h"
#include "gui/form.h"
#include "gui/gui_options.h"
#include "gui/look.h"
#include "gui/qt_event_pump.h"
#include "gui/station_main.h"
#include "gui/window_signals.h"
#include "image/text_format.h"
#include "link/device_table.h"
#include "platform/desktop.h"
#include "platform/terminal.h"
#include "platform/timers.h"
#include "session/back_end.h"
#include "session/job_serials.h"
#include "session/production_record.h"

namespace {

/// A start-up error goes to the terminal the program was started from, and also into a message
/// box when there is no terminal (started from a desktop launcher) and a screen to show it on.
void ShowStartError(const std::string& error) {
    // It may quote a settings or device-list file: shown, never acted on.
    const std::string text = tq::ShownText(error, tq::TextLines::Many);
    std::fprintf(stderr, "tq26b41-flash: %s\n", text.c_str());
    const QString platform = QGuiApplication::platformName();
    const bool screen =
        platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    if (!tq::IsTerminal(stderr) && screen)
        QMessageBox::warning(nullptr, QStringLiteral("tq26b41-flash"), QString::fromUtf8(text));
}

int Run(QApplication& app) {
    const tq::gui::ParsedGuiOptions parsed = tq::gui::ParseGuiOptions(QApplication::arguments());
    if (parsed.exitNow) return 0;
    if (!parsed.error.empty()) {
        ShowStartError(parsed.error + "\n(see tq26b41-flash --help)");
        return 2;
    }

    std::string error;
    auto table = tq::LoadDeviceTable(tq::DataFile("devices.toml"), &error);
    if (!table) {
        ShowStartError(error);
        return 2;
    }

    std::vector<std::uint8_t> key = tq::LoadUnlockKey(&error);
    if (!error.empty())
        std::fprintf(stderr, "tq26b41-flash: unlock key ignored: %s\n",
                     tq::ShownText(error).c_str());
    error.clear();

    // Each command's production record goes where the settings say (the default file else);
    // a records setting that would keep nothing stops the program before a device is opened.
    tq::RecordTarget records = tq::ChooseRecordTarget(std::nullopt, false, "", &error);
    if (!records.refusal.empty()) {
        ShowStartError(records.refusal);
        return 2;
    }
    if (!error.empty())
        std::fprintf(stderr, "tq26b41-flash: record settings ignored: %s\n",
                     tq::ShownText(error).c_str());
    error.clear();

    // A job is read, and its firmware checked, once and before any device is opened; one that
    // gives serial numbers is registered in the records store here.
    std::shared_ptr<const tq::PreparedJob> job;
    if (!parsed.options.jobFile.empty()) {
        tq::JobProblem problem;
        auto prepared = tq::PrepareJob(parsed.options.jobFile, records, &problem);
        if (!prepared) {
            ShowStartError(problem.text);
            return problem.kind == tq::JobProblem::Kind::Job ? 2 : 4;
        }
        for (const std::string& line : prepared->notices)
            std::fprintf(stderr, "tq26b41-flash: %s\n", tq::ShownText(line).c_str());
        job = std::make_shared<const tq::PreparedJob>(std::move(*prepared));
    }

    tq::gui::QtEventPump pump;
    // A job runs as a station: a board in each slot as it is seated, no question per board.
    if (job) {
        tq::gui::WindowSignals signalWatch(pump);
        return tq::gui::RunStationWindow(pump, signalWatch, parsed.options,
                                         tq::gui::JobStation(std::move(job), std::move(records),
                                                             std::move(*table), std::move(key)));
    }
    if (parsed.options.station) {
        tq::RunRefusal refusal;
        auto station = tq::gui::FileStation(parsed.options, std::move(records), std::move(*table),
                                            std::move(key), &refusal);
        if (!station) {
            ShowStartError(refusal.message);
            return refusal.exitCode;
        }
        tq::gui::WindowSignals signalWatch(pump);
        return tq::gui::RunStationWindow(pump, signalWatch, parsed.options, std::move(*station));
    }
    // The back end outlives the window, which gives its device back when it closes.  Its
    // simulated device answers on the I2C bus, which the window selects at start.
    tq::SimulationSettings simulation;
    simulation.unlockKey = key;
    tq::BackEnd backEnd = tq::MakeBackEnd(pump, parsed.options.simulate, simulation, &error,
                                          tq::WithoutHidapi::EmptySimulator);
    if (!backEnd.controller) {
        ShowStartError(error);
        return 2;
    }
    tq::gui::FormOptions formOptions;
    formOptions.arguments = parsed.options.arguments;
    formOptions.deviceTable = std::move(*table);
    formOptions.unlockKey = backEnd.sessionKey(key);
    formOptions.records = std::move(records);
    formOptions.job = std::move(job);
    // Ended by a signal, the program says so in its exit status, as the command line does.
    constexpr int kExitAborted = 5;
    // From the start-up questions on; the window's session once there is one.
    tq::gui::WindowSignals signalWatch(pump);
    {
        tq::gui::TForm1 form(pump, backEnd.controller.get(), std::move(formOptions));
        signalWatch.setSession(&form.session());
        // The duplicate-table message (or a signal) ends the program before normal operation
        // begins.
        if (!pump.terminating()) {
            form.show();
            app.exec();
        }
        signalWatch.setSession(nullptr);
    }
    if (!backEnd.finish(&error)) ShowStartError(error);
    return signalWatch.closeAsked() ? kExitAborted : 0;
}

// --help and --version print a text and need no window, so no display either.
bool AsksOnlyForText(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") return false;
        if (arg == "-h" || arg == "-?" || arg == "--help" || arg == "--help-all" || arg == "-v" ||
            arg == "--version")
            return true;
    }
    return false;
}

// Whether Qt has a display to open the window on: an X or Wayland display, or a platform
// chosen by name (offscreen, vnc...).
void NameTheApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("tq26b41-flash"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQ_VERSION));
}

}  // namespace

int main(int argc, char** argv) {
    if (AsksOnlyForText(argc, argv)) {
        const QCoreApplication text(argc, argv);
        NameTheApplication();
        const tq::gui::ParsedGuiOptions parsed =
            tq::gui::ParseGuiOptions(QCoreApplication::arguments());
        if (parsed.exitNow) return 0;
        std::fprintf(stderr, "tq26b41-flash: %s\n(see tq26b41-flash --help)\n",
                     parsed.error.c_str());
        return 2;
    }
    if (!tq::HasDesktop()) {
        std::fprintf(stderr,
                     "tq26b41-flash: no display to open the window on (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set). Start it from a desktop session, or use "
                     "tq26b41-flash-cli, which needs none.\n");
        return 1;
    }
    tq::UsePreciseTimers();  // before Qt and the back end start their threads
    QApplication app(argc, argv);
    NameTheApplication();
    // One look on every desktop, close to the classic one the layout was drawn for.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    tq::gui::PaintOnOnePoolThread();
    try {
        return Run(app);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("tq26b41-flash"),
                              QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("tq26b41-flash"), QString());
    }
    return 0;
}
