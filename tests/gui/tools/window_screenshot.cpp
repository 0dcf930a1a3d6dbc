// Takes pictures of the window while it downloads a firmware (the example firmware by
// default) to a simulated burner, and after: `tq_gui_screenshot OUTDIR [FIRMWARE]` writes
// OUTDIR/window-download.png and OUTDIR/window.png; `tq_gui_screenshot OUTDIR --job JOB`
// runs a production job instead (its serial numbers from a store of its own that goes
// afterwards) and writes OUTDIR/window-job-download.png and OUTDIR/window-job.png;
// `tq_gui_screenshot OUTDIR --job JOB --station` shoots the job's station instead
// (station_screenshot.cpp): OUTDIR/station.png.  Run it on a
// real or virtual X display under a window manager (scripts/window-screenshot.sh); the pictures
// come from the screen, caption and frame included, as the operator would see them.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "app/data_paths.h"
#include "gui/form.h"
#include "gui/qt_event_pump.h"
#include "gui/result_log.h"
#include "link/device_table.h"
#include "session/job_serials.h"
#include "sim/sim_controller.h"

namespace {

/// Lets the window paint, then takes its part of the screen.
bool Snap(QWidget& window, const QString& file) {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    const QRect frame = window.frameGeometry();
    const QPixmap shot =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const bool saved = shot.save(file);
    std::printf("%s: %dx%d %s\n", qPrintable(file), shot.width(), shot.height(),
                saved ? "saved" : "NOT SAVED");
    return saved;
}

/// Presses Yes in every "Download?" box.
void AnswerYes() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
        }
    });
    timer->start(20);
}

}  // namespace

int ShootStation(const QString& outDir, const char* jobFile);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tq26b41-flash"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(outDir);
    if (argc > 4 && std::string(argv[2]) == "--job" && std::string(argv[4]) == "--station")
        return ShootStation(outDir, argv[3]);

    std::string error;
    auto table = tq::LoadDeviceTable(tq::DataFile("devices.toml"), &error);
    if (!table) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    tq::gui::QtEventPump pump;
    tq::sim::SimController sim(pump);
    tq::sim::SimDeviceConfig burner;
    burner.model = tq::sim::SimModel::Burner;
    burner.i2cBus = true;
    sim.add(burner);

    AnswerYes();
    tq::gui::FormOptions options;
    const bool job = argc > 3 && std::string(argv[2]) == "--job";
    const QString picture = job ? QStringLiteral("/window-job") : QStringLiteral("/window");
    const QTemporaryDir store;
    if (job) {
        options.records.location = (store.path() + "/records.sqlite3").toStdString();
        options.records.station = "screenshot";
        tq::JobProblem problem;
        // Registered in its store once, as a line does before its first run.
        const auto registering = tq::LoadJobToRegister(argv[3], &problem);
        if (!registering || !tq::RegisterJob(*registering, options.records, &problem)) {
            std::fprintf(stderr, "%s\n", problem.text.c_str());
            return 1;
        }
        auto prepared = tq::PrepareJob(argv[3], options.records, &problem);
        if (!prepared) {
            std::fprintf(stderr, "%s\n", problem.text.c_str());
            return 1;
        }
        options.job = std::make_shared<const tq::PreparedJob>(std::move(*prepared));
    } else {
        // The file name shows in the window: the script passes it relative to the source tree.
        options.arguments = {argc > 2 ? std::string(argv[2])
                                      : tq::DataFile("example-firmware.hex").string()};
    }
    options.deviceTable = std::move(*table);
    tq::gui::TForm1 form(pump, &sim, std::move(options));
    form.show();
    if (!job) form.CheckBoxVerify->setChecked(true);
    form.CheckBoxShowDetail->setChecked(true);

    // Half-way through the write, the window as the operator sees it working.
    bool during = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const QTextBlock last = form.log()->document()->lastBlock();
        if (!during && last.text().startsWith(QStringLiteral("Write C0"))) {
            during = true;
            Snap(form, outDir + picture + QStringLiteral("-download.png"));
        }
    });
    probe.start(5);
    QTimer::singleShot(300, &form, [&] {
        form.ButtonDownload->click();  // returns when the download has ended
        probe.stop();
        Snap(form, outDir + picture + QStringLiteral(".png"));
        form.close();
    });
    app.exec();
    return during ? 0 : 1;
}
