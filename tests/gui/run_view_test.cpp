// The window as the operator watches a command: the log stays framed, scrollable and readable
// while a run goes on, follows the newest line unless the operator scrolled away, never
// scrolls sideways on its own; and the outcome stays on the status line while the device
// leaves and comes back.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>
#include <filesystem>

#include "gui/look.h"
#include "gui/outcome_keeper.h"
#include "gui/result_log.h"
#include "gui_fixture.h"
#include "gui_test_main.h"

namespace tq::gui::test {
namespace {

using sim::SimModel;

QString Firmware(const char* name) {
    return QString::fromStdString((std::filesystem::path(TQ_PROJECT_DATA_DIR) / name).string());
}

/// Turns the mouse wheel over the log by notches (positive: towards the top).
void Wheel(ResultLog* log, int notches) {
    QWidget* view = log->viewport();
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
}

/// Whether the log as drawn has its frame and its scroll bars: the window drawn now shows
/// them where they belong, not the window's background.
bool DrawnWithFrameAndScrollBars(TForm1& form) {
    ResultLog* log = form.log();
    const QImage shot = form.grab(log->geometry()).toImage();
    const QColor face = ButtonFaceColour();
    const int middle = shot.height() / 2;
    const bool frame = shot.pixelColor(0, middle) != face;
    // Each scroll bar shows at least two shades (its groove and its handle or arrows).
    auto shaded = [&](QRect area) {
        const QColor first = shot.pixelColor(area.topLeft());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (shot.pixelColor(x, y) != first) return true;
        return false;
    };
    const QRect vertical = log->verticalScrollBar()->geometry();
    const QRect horizontal = log->horizontalScrollBar()->geometry();
    return frame && shaded(vertical) && shaded(horizontal);
}

/// Counts the paint events of a widget, except while the test itself draws the window.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;
    bool grabbing = false;

  protected:
    bool eventFilter(QObject* /*object*/, QEvent* event) override {
        if (event->type() == QEvent::Paint && !grabbing) ++paints;
        return false;
    }
};

}  // namespace

class RunViewTest : public QObject {
    Q_OBJECT
  private slots:
    void logStaysFramedAndScrollableDuringARun();
    void aWideLineDoesNotScrollTheViewSideways();
    void restartedProductLeavesTheOutcomeOnTheStatusLine();
    void outcomeWhenTheDeviceLeaves_data();
    void outcomeWhenTheDeviceLeaves();
};

void RunViewTest::logStaysFramedAndScrollableDuringARun() {
    Rig rig({SimModel::Burner});
    rig.showActive();
    Operator op;
    op.willChoose(Firmware("example-firmware.hex"));
    op.willAnswer(QMessageBox::Yes);
    rig.form->CheckBoxVerify->setChecked(true);
    ResultLog* log = rig.form->log();
    QScrollBar* bar = log->verticalScrollBar();
    auto lines = [&] { return log->document()->blockCount(); };

    // Throughout the run, the log as the operator sees it: enabled, framed, both scroll bars,
    // its text repainted as the lines come.
    PaintCounter text(log->viewport());
    int samples = 0;
    QSet<QString> lost;
    QTimer watch;
    watch.setInterval(15);
    connect(&watch, &QTimer::timeout, [&] {
        if (!rig.state().CommandRunning) return;
        ++samples;
        if (!log->isEnabled()) lost << "enabled";
        if (!log->updatesEnabled()) lost << "painted";
        if (!bar->isVisible() || !log->horizontalScrollBar()->isVisible()) lost << "scroll bars";
        text.grabbing = true;
        if (!DrawnWithFrameAndScrollBars(*rig.form)) lost << "drawn";
        text.grabbing = false;
    });
    watch.start();

    // Half-way through the write the operator turns the wheel back; the view stays where they
    // put it while lines keep coming, then follows again once they scroll to the end.
    int top = -1;
    int linesWhenScrolledBack = 0;
    int linesWhenAtEnd = 0;
    int stayedAt = -2;
    bool followedAgain = false;
    WhenDuringCommand(
        rig.form.get(), [&] { return lines() > 300; },
        [&] {
            Wheel(log, 5);
            top = bar->value();
            linesWhenScrolledBack = lines();
            QVERIFY(!log->followsEnd());
            WhenDuringCommand(
                rig.form.get(), [&] { return lines() > linesWhenScrolledBack + 150; },
                [&] {
                    stayedAt = bar->value();
                    bar->triggerAction(QAbstractSlider::SliderToMaximum);
                    linesWhenAtEnd = lines();
                    WhenDuringCommand(
                        rig.form.get(), [&] { return lines() > linesWhenAtEnd + 150; },
                        [&] { followedAgain = bar->value() > linesWhenAtEnd; });
                });
        });

    QTest::mouseClick(rig.form->ButtonDownload, Qt::LeftButton);
    watch.stop();
    const int paintsDuringRun = text.paints;
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Download Success."));
    QVERIFY(samples > 20);
    QVERIFY2(lost.isEmpty(), qPrintable(QStringList(lost.begin(), lost.end()).join(", ")));
    QVERIFY2(paintsDuringRun > samples / 8, qPrintable(QString::number(paintsDuringRun)));
    QVERIFY(top >= 0 && top < linesWhenScrolledBack - 20);
    QCOMPARE(stayedAt, top);
    QVERIFY(followedAgain);
    // The run ends with its last line in view.
    QTRY_COMPARE(bar->value(), bar->maximum());
    QVERIFY(log->followsEnd());
}

void RunViewTest::aWideLineDoesNotScrollTheViewSideways() {
    Rig rig({SimModel::Burner});
    rig.showActive();
    Operator op;
    op.willChoose(Firmware("example-firmware.hex"));
    op.willAnswer(QMessageBox::Yes);
    // Set LDO1.8 without a valid voltage: the download stops with a line wider than the log.
    rig.form->CheckBoxChgCpLdo->setChecked(true);
    QTest::mouseClick(rig.form->ButtonDownload, Qt::LeftButton);
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Download Fail!"));
    const QString wide = QStringLiteral(
        "Set LDO1.8: no valid voltage entered (1.5 to below 2.5 V); nothing erased.");
    const QStringList lines = rig.logLines();
    QVERIFY2(lines.contains(wide), qPrintable(lines.join('\n')));
    ResultLog* log = rig.form->log();
    QScrollBar* down = log->verticalScrollBar();
    QScrollBar* sideways = log->horizontalScrollBar();
    QTest::qWait(3 * ResultLog::kPaintDelayMs);
    QVERIFY(sideways->maximum() > 0);  // the line is wider than the log
    QCOMPARE(sideways->value(), 0);

    // Shown the moment it comes (the caret at its end), the wide line still leaves the start
    // of the lines after it in view, a long one among them.
    OperatorPanel& panel = rig.panel();
    for (int i = 0; i < 40; ++i) panel.appendLog("Read...", Colour::Blue, false);
    panel.appendLog(wide.toStdString(), Colour::Red, true);
    panel.appendLog(lines.last().toStdString(), Colour::Red, false);
    QTest::qWait(3 * ResultLog::kPaintDelayMs);
    QCOMPARE(sideways->value(), 0);
    QCOMPARE(down->value(), down->maximum());
    QCOMPARE(log->textCursor().position(), log->document()->characterCount() - 1);

    // The operator scrolls up and sideways to read the wide line: new lines leave that view
    // alone.  Back at the end, the log follows again from the start of the lines.
    down->triggerAction(QAbstractSlider::SliderToMinimum);
    sideways->triggerAction(QAbstractSlider::SliderToMaximum);
    const int right = sideways->value();
    QVERIFY(right > 0);
    panel.appendLog("later", Colour::Blue, false);
    QTest::qWait(3 * ResultLog::kPaintDelayMs);
    QCOMPARE(down->value(), 0);
    QCOMPARE(sideways->value(), right);
    QCOMPARE(log->textCursor().position(), log->document()->characterCount() - 1);
    down->triggerAction(QAbstractSlider::SliderToMaximum);
    QVERIFY(log->followsEnd());
    panel.appendLog("last", Colour::Blue, false);
    QTRY_COMPARE(sideways->value(), 0);
    QCOMPARE(down->value(), down->maximum());
}

void RunViewTest::restartedProductLeavesTheOutcomeOnTheStatusLine() {
    Operator op;
    FormOptions options;
    options.arguments = {Firmware("example-firmware-bootloader.hex").toStdString()};
    op.willAnswer(QMessageBox::Yes);  // the default file at start-up
    Rig rig({SimModel::OnBoard}, options);
    rig.showActive();
    QVERIFY(rig.link().ActiveDevice);
    const std::string before = rig.link().ActiveDevice->info().path;
    op.willAnswer(QMessageBox::Yes);  // "Download?"
    QTest::mouseClick(rig.form->ButtonDownload, Qt::LeftButton);
    const QString outcome = QStringLiteral("Restart Device -> Free Run...Success.");
    QCOMPARE(rig.form->PanelResult->text(), outcome);
    const unsigned shown = rig.panel().resultsShown();

    // The product leaves the bus and comes back under a new path.
    QVERIFY(rig.pumpUntil(
        [&] { return rig.link().ActiveDevice && rig.link().ActiveDevice->info().path != before; }));
    QCOMPARE(rig.panel().resultsShown(), shown);  // no "No Device.", no "Ready." in between
    QCOMPARE(rig.form->PanelResult->text(), outcome);
    QCOMPARE(rig.form->PanelResult->palette().color(QPalette::Active, QPalette::WindowText),
             ToQColor(Colour::Green));
    // The caption and the controls follow the device as ever.
    QVERIFY2(
        rig.form->windowTitle().startsWith(QStringLiteral("TQ26B41 Flash Download App...1, [")),
        qPrintable(rig.form->windowTitle()));
    QVERIFY(rig.form->ButtonDownload->isEnabled());
    QVERIFY(rig.form->CheckBoxClearParameter->isEnabled());
    QVERIFY(!rig.form->BitBtnConnect->isEnabled());
}

// After a Connect to a burner, within the while or after it.
void RunViewTest::outcomeWhenTheDeviceLeaves_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QStringList>("statusLines");  // what the status line shows, in order
    const QString outcome = QStringLiteral("Init Device...Success!");
    QTest::newRow("plugged in again") << "replug" << QStringList{outcome};
    QTest::newRow("gone") << "unplug" << QStringList{outcome, "No Device."};
    QTest::newRow("another burner in its place") << "other" << QStringList{outcome, "Ready."};
    QTest::newRow("plugged in again after the while")
        << "late replug" << QStringList{outcome, "No Device.", "Ready."};
}

void RunViewTest::outcomeWhenTheDeviceLeaves() {
    QFETCH(QString, event);
    QFETCH(QStringList, statusLines);
    constexpr int kKeepMs = 1000;
    FormOptions options;
    options.outcomeKeepMs = kKeepMs;
    Rig rig({SimModel::Burner}, options);
    QTest::mouseClick(rig.form->BitBtnConnect, Qt::LeftButton);
    QCOMPARE(rig.form->PanelResult->text(), statusLines.front());

    // Every text that reaches the status line from here on.
    QStringList seen{rig.form->PanelResult->text()};
    QTimer watch;
    watch.setInterval(1);
    connect(&watch, &QTimer::timeout, [&] {
        if (rig.form->PanelResult->text() != seen.back()) seen << rig.form->PanelResult->text();
    });
    watch.start();
    const int id = rig.deviceIds[0];
    auto gone = [&] { return !rig.link().ActiveDevice && !rig.form->ButtonDownload->isEnabled(); };
    auto found = [&] { return rig.link().ActiveDevice && rig.form->ButtonDownload->isEnabled(); };
    if (event == "late replug") QTest::qWait(kKeepMs + 100);
    QVERIFY(rig.sim->unplug(id));
    QVERIFY(rig.pumpUntil(gone));
    if (event == "replug" || event == "late replug") {
        QVERIFY(rig.sim->plugIn(id));
        QVERIFY(rig.pumpUntil(found));
    } else if (event == "other") {
        sim::SimDeviceConfig other = SimConfig(SimModel::Burner);
        other.serial = "OTHER";
        rig.sim->add(other);
        QVERIFY(rig.pumpUntil(found));
    }
    // Past the while, nothing more changes.
    QTest::qWait(kKeepMs + 200);
    QCOMPARE(seen, statusLines);
    QVERIFY(!rig.form->outcomeKeeper().keeping());
}

}  // namespace tq::gui::test

using tq::gui::test::RunViewTest;
TQ_GUI_TEST_SUITE(RunViewTest);
#include "run_view_test.moc"
