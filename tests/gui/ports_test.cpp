// The operator panel over the widgets: the log with its colours and positions, the status
// line, the labels, the modal questions, the open dialog and the focus rules.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include "gui/alarm_tones.h"
#include "gui/look.h"
#include "gui/result_log.h"
#include "gui_fixture.h"
#include "gui_test_main.h"

namespace tq::gui::test {
namespace {

/// The colour of the character at a position of the log.
QColor ColourAt(ResultLog* log, int position) {
    // A cursor of its own on the document, so reading a colour leaves the operator's caret and
    // selection in the view untouched.
    QTextCursor c(log->document());
    // The position must be that of a character, not of a line break: one past a break is the start
    // of the next line, where Qt gives the format of the character that follows instead.
    c.setPosition(position + 1);  // the format of the character before the cursor
    return c.charFormat().foreground().color();
}

}  // namespace

// Each slot builds its own Rig, so no log text, label or queued answer passes from one test to the
// next. Most checks act through rig.panel() and then read the widgets through rig.form, which
// shows that the panel really reached them.
class PortsTest : public QObject {
    Q_OBJECT
  private slots:
    void logLinesKeepTheirOwnColours();
    void logPositionsMatchTheTextAndRecolourHitsTheBytes();
    void logAppendsAtTheEndWhateverTheOperatorSelected();
    void clearResultEmptiesTheLogOnly();
    void statusLineProgressAndLabels();
    void ownEnabledStateInsideADisabledGroup();
    void questionsHaveTheirIconAndYesAsDefault();
    void openDialogGivesAnExistingHexFileOrNothing();
    void focusOnlyWhenTheWindowIsInFront();
    void alarmWithoutSoundIsNoError();
};

void PortsTest::logLinesKeepTheirOwnColours() {
    Rig rig;
    ControlledPanel& panel = rig.panel();
    panel.appendLog("Init device...Success.", Colour::Green, false);
    panel.appendLog("", Colour::Black, false);
    panel.appendLog("two\nlines", Colour::Red, true);
    // The single append of "two\nlines" has become two lines of the log, so they are blocks 2 and
    // 3 below.
    QCOMPARE(rig.logLines(), QStringList({"Init device...Success.", "", "two", "lines"}));
    ResultLog* log = rig.form->log();
    QCOMPARE(ColourAt(log, 0), ToQColor(Colour::Green));
    const int two = log->document()->findBlockByNumber(2).position();
    const int lines = log->document()->findBlockByNumber(3).position();
    QCOMPARE(ColourAt(log, two), ToQColor(Colour::Red));
    // The last letter of "lines": the colour of one append must hold across its line break and up
    // to its end.
    QCOMPARE(ColourAt(log, lines + 4), ToQColor(Colour::Red));
    // The earlier line kept its colour.
    QCOMPARE(ColourAt(log, 21), ToQColor(Colour::Green));
}

// Callers compute recolour ranges from logLength(), so that length has to be the document position
// at which the next line will start, line breaks included.
void PortsTest::logPositionsMatchTheTextAndRecolourHitsTheBytes() {
    Rig rig;
    ControlledPanel& panel = rig.panel();
    QCOMPARE(panel.logLength(), std::size_t{0});
    panel.appendLog("[S]8010: 00 11 22 ", Colour::Gray, false);
    const std::size_t at = panel.logLength();
    QCOMPARE(at, std::size_t{19});  // 18 characters and the line break
    // Both recolours run before endLogUpdate(), so the line just appended must already be
    // reachable by position while the update is open.
    panel.beginLogUpdate();
    panel.appendLog("[R]8010: 00 99 22 ", Colour::Green, false);
    // The prefix "[R]8010: " takes 9 characters and each byte 3 (two digits and a space), so byte
    // 1 starts at 9 + 3 * 1 = 12. A length of 2 covers its digits and leaves the space after it.
    panel.recolourLog(at + 9 + 3 * 1, 2, Colour::Red);
    panel.recolourLog(at, 9, Colour::Red);
    panel.endLogUpdate();
    // Two lines of 18 characters and a break each, 2 * 19 = 38: recolouring must not change the
    // length.
    QCOMPARE(panel.logLength(), std::size_t{38});

    ResultLog* log = rig.form->log();
    const auto red = ToQColor(Colour::Red);
    const auto green = ToQColor(Colour::Green);
    const int r = static_cast<int>(at);
    for (int i = 0; i < 9; ++i) QCOMPARE(ColourAt(log, r + i), red);  // "[R]8010: "
    QCOMPARE(ColourAt(log, r + 9), green);                            // "00"
    QCOMPARE(ColourAt(log, r + 11), green);                           // the space
    QCOMPARE(ColourAt(log, r + 12), red);                             // "9"
    QCOMPARE(ColourAt(log, r + 13), red);                             // "9"
    // The space after "99", just past the recoloured range: an end one too far would show here.
    QCOMPARE(ColourAt(log, r + 14), green);
    QCOMPARE(ColourAt(log, r + 15), green);              // "22"
    QCOMPARE(ColourAt(log, 3), ToQColor(Colour::Gray));  // the line above
    // A range beyond the text changes nothing and does not fail.
    panel.recolourLog(10000, 5, Colour::Blue);
    QCOMPARE(rig.logLines().size(), 2);
}

void PortsTest::logAppendsAtTheEndWhateverTheOperatorSelected() {
    Rig rig;
    ControlledPanel& panel = rig.panel();
    panel.appendLog("first", Colour::Black, false);
    panel.appendLog("second", Colour::Black, false);
    ResultLog* log = rig.form->log();
    QTextCursor selection(log->document());
    selection.setPosition(1);
    // The anchor stays at 1 and the caret goes to 4, so "irs" is selected. An append that wrote at
    // the operator's cursor would replace those letters or split "first".
    selection.setPosition(4, QTextCursor::KeepAnchor);
    log->setTextCursor(selection);
    panel.appendLog("third", Colour::Blue, false);
    QTRY_VERIFY(!log->textCursor().hasSelection());  // shown a moment later
    // Qt's characterCount() includes the closing paragraph separator, so the last place a caret
    // can stand is one less.
    QCOMPARE(log->textCursor().position(), log->document()->characterCount() - 1);
    QCOMPARE(rig.logLines(), QStringList({"first", "second", "third"}));
    // "first" and "second" take 6 and 7 positions with their breaks, so "third" starts at 13.
    QCOMPARE(ColourAt(log, 13), ToQColor(Colour::Blue));
}

void PortsTest::clearResultEmptiesTheLogOnly() {
    Rig rig;
    ControlledPanel& panel = rig.panel();
    panel.appendLog("line", Colour::Black, false);
    panel.showResult("Download...", Colour::Blue, true);
    panel.setText(Control::LabelTime, "Running...");
    rig.form->ButtonClearResult->click();
    QCOMPARE(panel.logLength(), std::size_t{0});
    QVERIFY(rig.logLines().isEmpty());
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Download..."));
    QCOMPARE(rig.form->LabelTime->text(), QStringLiteral("Running..."));
    panel.appendLog("after", Colour::Black, false);
    // Five letters and the break: the length counts from zero again after a clear, otherwise later
    // recolours would miss their text.
    QCOMPARE(panel.logLength(), std::size_t{6});
}

void PortsTest::statusLineProgressAndLabels() {
    Rig rig;
    ControlledPanel& panel = rig.panel();
    panel.showResult("No Device.", Colour::Gray, true);
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("No Device."));
    // The Active group is named because the window is not shown here, and the palette's current
    // group depends on the window's state.
    QCOMPARE(rig.form->PanelResult->palette().color(QPalette::Active, QPalette::WindowText),
             ToQColor(Colour::Gray));
    panel.progress({"Write", 0, 0x8000});
    panel.progress({"Write", 0x4000, 0x8000});
    QCOMPARE(rig.form->ProgressBarDownload->maximum(), 0x8000);
    // The second report replaces the first: the bar stands at the amount done, 0x4000 of 0x8000,
    // and is not a sum of the reports.
    QCOMPARE(rig.form->ProgressBarDownload->value(), 0x4000);
    panel.setCaption("TQ26B41 Flash Download App...1, [Boot loader]...1.00");
    QCOMPARE(rig.form->windowTitle(),
             QStringLiteral("TQ26B41 Flash Download App...1, [Boot loader]...1.00"));

    // The labels placed by their corner grow with their text.
    const int narrow = rig.form->LabelMcuLdo18->width();
    panel.setText(Control::LabelMcuLdo18, "LDO-1.8 (80) = 1.792 V");
    QVERIFY(rig.form->LabelMcuLdo18->width() > narrow);
    QCOMPARE(panel.text(Control::LabelMcuLdo18), std::string("LDO-1.8 (80) = 1.792 V"));
    panel.setText(Control::LabelCpInfo, "11 22 33 44 55 66 77 \n80 99 AA BB CC ");
    QVERIFY(rig.form->LabelCpInfo->height() >=
            2 * QFontMetrics(rig.form->LabelCpInfo->font()).height());
    panel.setTag(Control::EditCpLdo18, 0x80);
    QCOMPARE(panel.tag(Control::EditCpLdo18), 0x80);
}

// The panel reports a control's own flag, whereas QWidget::isEnabled() also turns false when a
// parent is disabled. Code that reads a state through the panel must not mistake a disabled group
// for a change to the control.
void PortsTest::ownEnabledStateInsideADisabledGroup() {
    Rig rig;
    ControlledPanel& panel = rig.panel();
    panel.setVisible(Control::GroupBoxCpInfo, true);
    panel.setEnabled(Control::GroupBoxCpInfo, false);
    QVERIFY(!panel.isEnabled(Control::GroupBoxCpInfo));
    // The edit box cannot take input now, but its own state is unchanged.
    QVERIFY(!rig.form->EditCpLdo18->isEnabled());
    QVERIFY(panel.isEnabled(Control::EditCpLdo18));
    panel.setEnabled(Control::GroupBoxCpInfo, true);
    QVERIFY(rig.form->EditCpLdo18->isEnabled());
    // The window is not shown in this test, so QWidget::isVisible() would be false for both
    // controls; the panel has to tell them apart by their own state.
    QVERIFY(panel.isVisible(Control::GroupBoxCpInfo));
    QVERIFY(!panel.isVisible(Control::BitBtnFlashTest));
}

void PortsTest::questionsHaveTheirIconAndYesAsDefault() {
    Rig rig;
    Operator op;
    // The answers are queued first because askYesNo() returns only once its box is answered; they
    // are used in the order given.
    op.willAnswer(QMessageBox::Yes);
    op.willAnswer(QMessageBox::No);
    op.willAnswer(QMessageBox::Escape);  // closing the box
    QVERIFY(rig.panel().askYesNo("File: a.hex", "Download?", MessageIcon::Question));
    QVERIFY(
        !rig.panel().askYesNo("Interrupt Vector no value!!", "Download?", MessageIcon::Warning));
    QVERIFY(!rig.panel().askYesNo("again", "Download?", MessageIcon::Question));
    QCOMPARE(op.boxes.size(), std::size_t{3});
    QCOMPARE(op.boxes[0].title, QStringLiteral("Download?"));
    QCOMPARE(op.boxes[0].text, QStringLiteral("File: a.hex"));
    QCOMPARE(op.boxes[0].icon, QMessageBox::Question);
    QVERIFY(op.boxes[0].yesIsDefault);
    QCOMPARE(op.boxes[1].icon, QMessageBox::Warning);

    op.willAnswer(QMessageBox::Ok);
    rig.panel().showMessage("H/W not support!", "", MessageIcon::Warning);
    QCOMPARE(op.boxes.back().text, QStringLiteral("H/W not support!"));
    QCOMPARE(op.boxes.back().icon, QMessageBox::NoIcon);  // the plain message of the program
    op.willAnswer(QMessageBox::Ok);
    rig.panel().showMessage("Find multiple devices!", "Warning!", MessageIcon::Warning);
    QCOMPARE(op.boxes.back().title, QStringLiteral("Warning!"));
    QCOMPARE(op.boxes.back().icon, QMessageBox::Warning);
    QVERIFY(op.allAnswered());

    // While the window closes nothing more is asked, and the answer is No.
    rig.pump.requestTerminate();
    QVERIFY(!rig.panel().askYesNo("late", "Download?", MessageIcon::Question));
    // Three questions and two messages make five, so the late question opened no box.
    QCOMPARE(op.boxes.size(), std::size_t{5});
}

void PortsTest::openDialogGivesAnExistingHexFileOrNothing() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fw.hex"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(":00000001FF\n");
    f.close();

    Rig rig;
    Operator op;
    op.willChoose(file);
    // A null name stands for the operator cancelling the dialog.
    op.willChoose(QString());
    const auto chosen = rig.panel().chooseHexFile();
    QVERIFY(chosen.has_value());
    QCOMPARE(QString::fromStdString(*chosen), file);
    QVERIFY(!rig.panel().chooseHexFile().has_value());  // cancelled
    QCOMPARE(op.dialogs, 2);
}

void PortsTest::focusOnlyWhenTheWindowIsInFront() {
    Rig rig;
    ControlledPanel& panel = rig.panel();
    // Enabled beforehand, so that the window not being shown is the reason for the refusal that
    // follows.
    panel.setEnabled(Control::ButtonDownload, true);
    QVERIFY(!panel.focusIfActive(Control::ButtonDownload));  // not shown yet
    rig.showActive();
    QVERIFY(panel.focusIfActive(Control::ButtonDownload));
    QCOMPARE(QApplication::focusWidget(), rig.form->ButtonDownload);
    panel.setEnabled(Control::BitBtnRead, false);
    QVERIFY(!panel.focusIfActive(Control::BitBtnRead));
    QVERIFY(!panel.focusIfActive(Control::BitBtnFlashTest));  // invisible

    // Another window in front: the focus stays where it is.
    QWidget other;
    other.show();
    other.activateWindow();
    // Activation is granted by the window system some time after the request, so the check has to
    // wait for it.
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!panel.focusIfActive(Control::ButtonDownload));
    // The plain request of the ready set gives the focus regardless.
    panel.setFocus(Control::RichEdit1);
    // The form's own focusWidget() is read, since QApplication::focusWidget() does not report a
    // widget of a window that is not active.
    QCOMPARE(rig.form->focusWidget(), static_cast<QWidget*>(rig.form->RichEdit1));
}

void PortsTest::alarmWithoutSoundIsNoError() {
    // With no sound device this returns false at once; with one it plays the tones.
    QElapsedTimer clock;
    clock.start();
    const bool played = PlayAlarmTones();
    // Only the failing case has a time limit, as tones that do play take their own time.
    if (!played) QVERIFY(clock.elapsed() < 1000);
    Rig rig;
    rig.panel().alarm();  // the tests count alarms instead of sounding them
    QCOMPARE(rig.alarms, 1);
}

}  // namespace tq::gui::test

using tq::gui::test::PortsTest;
// The macro pastes its argument onto a variable name and also uses it as the suite's name, so it
// needs the bare class name; the using declaration above makes that possible outside the
// namespace.
TQ_GUI_TEST_SUITE(PortsTest);
#include "ports_test.moc"
