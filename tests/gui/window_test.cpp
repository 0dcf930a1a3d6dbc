// The window itself: every control with its name, place, caption, colour and initial state,
// the tab order, and the size that follows the visible controls.

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "app/region.h"
#include "gui/look.h"
#include "gui/result_log.h"
#include "gui_fixture.h"
#include "gui_test_main.h"

namespace tq::gui::test {

// Each test starts from a fresh Rig without a device, so changes to visibility, focus or text in
// one do not reach another. The table of controls is the reference for the layout; the window
// sizes in the other tests follow from its rectangles.
class WindowTest : public QObject {
    Q_OBJECT
  private slots:
    void controlsHaveTheirPlacesCaptionsAndStates_data();
    void controlsHaveTheirPlacesCaptionsAndStates();
    void coloursAndFonts();
    void tabOrderFollowsTheForm();
    void windowFitsTheVisibleControls();
    void windowCannotBeResizedAndOpensCentred();
    void modeSelectorStartsEmptyAndItsChangeComesOnlyFromTheOperator();
    void ldoEntryShowsTheTrimCodeAsItIsTyped();
};

// The states are those that start-up leaves without a device: the first scan has disabled
// the device controls (I2C Mode and Clear Parameter among them) and written the status line.
void WindowTest::controlsHaveTheirPlacesCaptionsAndStates_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");  // an empty size: the control sizes itself
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("checked");  // -1: not a check box

    // The name serves twice, as the row's tag in the test output and as the object name to search
    // for. Rows that leave out the last argument get -1 and skip the check box comparison.
    auto row = [](const char* name, QRect place, const char* caption, bool enabled, bool visible,
                  int checked = -1) {
        QTest::newRow(name) << QString::fromLatin1(name) << place << QString::fromLatin1(caption)
                            << enabled << visible << checked;
    };
    row("StaticTextDevicePlugIn", {0, 0, 297, 33}, "Device plugin", false, true);
    row("ButtonDownload", {0, 72, 297, 25}, "Download", false, true);
    row("ProgressBarDownload", {0, 104, 297, 16}, "", true, true);
    // The caption is empty because the test reads text only from labels, buttons, group boxes and
    // line edits; the log, the progress bar and the combo box fall through with an empty string.
    row("RichEdit1", {304, 0, 417, 289}, "", true, true);
    row("BitBtnRestart", {152, 200, 145, 33}, "Reset -> Run", false, true);
    row("BitBtnConnect", {0, 160, 129, 33}, "Connect", false, true);
    row("PanelResult", {0, 320, 721, 41}, "No Device.", true, true);  // the first scan's
    row("ButtonClearResult", {304, 292, 417, 25}, "Clear Result", true, true);
    row("BitBtn1", {0, 40, 297, 25}, "Abort", true, true);
    row("CheckBoxShowDetail", {0, 128, 145, 17}, "Show Detail", true, true, 0);
    row("BitBtnFlashTest", {0, 264, 129, 25}, "Flash Test", false, false);
    row("CheckBoxVerifyOnly", {0, 240, 137, 17}, "Verify Only", false, true, 0);
    row("CheckBoxVerify", {144, 240, 153, 17}, "Verify", false, true, 0);
    // Disabled yet checked: the first scan takes away the use of the box, not its tick.
    row("CheckBoxI2CMode", {152, 128, 145, 17}, "I2C Mode", false, true, 1);
    row("ComboBox1", {0, 296, 297, 22}, "", true, true);
    row("CheckBoxClearParameter", {152, 168, 145, 17}, "Clear Parameter", false, true, 0);
    row("BitBtnRead", {0, 200, 129, 33}, "Read", false, true);
    // Hidden at start-up. Its bottom edge, 368 + 89 = 457, is the window's height once it is
    // shown.
    row("PanelDefaultFileName", {0, 368, 721, 89}, "", true, false);
    // The right edge, 728 + 265 = 993, sets the wide window. The bottom edge, 8 + 353 = 361,
    // equals that of the status line, so showing the group changes the width only.
    row("GroupBoxCpInfo", {728, 8, 265, 353}, "CP Information", true, false);
    // From here on the places are relative to the group box: (8, 32) here is (736, 40) in the
    // window. The controls count as visible although the group around them is hidden.
    row("LabelMcuLdo18", {8, 32, 0, 0}, "LDO-1.8 = ", true, true);
    row("CheckBoxChgCpLdo", {8, 64, 145, 17}, "Set LDO1.8", true, true, 0);
    // The entry starts at "0" while the code beside it reads FF; coloursAndFonts checks the
    // matching tag, 255.
    row("EditCpLdo18", {8, 88, 97, 24}, "0", true, true);
    row("LabelCpLdo18", {112, 90, 0, 0}, "FF", true, true);
    row("LabelCpInfo", {8, 224, 0, 0}, "CP Info", true, true);
    row("LabelTime", {136, 264, 161, 25}, "---", true, true);
}

void WindowTest::controlsHaveTheirPlacesCaptionsAndStates() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);
    QFETCH(int, checked);

    Rig rig;
    // findChild searches through all levels, so it also reaches the controls inside the group box.
    auto* w = rig.form->findChild<QWidget*>(name);
    QVERIFY2(w != nullptr, qPrintable(name));
    // A QRect with zero width or height is empty. Such a control takes its size from its text and
    // font, so only its position is fixed and its size just has to be positive.
    if (place.isEmpty()) {
        QCOMPARE(w->pos(), place.topLeft());
        QVERIFY(w->width() > 0 && w->height() > 0);
    } else {
        QCOMPARE(w->geometry(), place);
    }
    QString text;
    // QAbstractButton covers push buttons and check boxes alike. The combo box and the log match
    // no branch and keep the empty text.
    if (auto* label = qobject_cast<QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        text = button->text();
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        text = group->title();
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        text = edit->text();
    QCOMPARE(text, caption);
    // WA_ForceDisabled is set when the control itself is disabled, so the state of its parent does
    // not enter into it.
    QCOMPARE(!w->testAttribute(Qt::WA_ForceDisabled), enabled);
    QCOMPARE(!w->isHidden(), visible);
    // The cast is dereferenced only for rows with 0 or 1, so those rows must name a QCheckBox.
    if (checked >= 0) QCOMPARE(qobject_cast<QCheckBox*>(w)->isChecked(), checked == 1);
}

void WindowTest::coloursAndFonts() {
    Rig rig;
    TForm1& f = *rig.form;
    // Reads the Active group explicitly. Start-up without a device leaves several of these
    // controls disabled, and the palette's current group would give their grey instead of their
    // own colour.
    auto colour = [](QWidget* w, QPalette::ColorRole role) {
        return w->palette().color(QPalette::Active, role);
    };
    QVERIFY(f.windowTitle().startsWith(QStringLiteral("TQ26B41 Flash Download App")));
    QCOMPARE(colour(f.ButtonDownload, QPalette::ButtonText), ToQColor(Colour::Green));
    QCOMPARE(colour(f.BitBtnRestart, QPalette::ButtonText), ToQColor(Colour::Red));
    QCOMPARE(colour(f.BitBtnConnect, QPalette::ButtonText), ToQColor(Colour::Blue));
    QCOMPARE(colour(f.ButtonClearResult, QPalette::ButtonText), ToQColor(Colour::Maroon));
    QCOMPARE(colour(f.BitBtn1, QPalette::ButtonText), ToQColor(Colour::Purple));
    QCOMPARE(colour(f.CheckBoxShowDetail, QPalette::WindowText), ToQColor(Colour::Purple));
    QCOMPARE(colour(f.CheckBoxVerify, QPalette::WindowText), ToQColor(Colour::Teal));
    QCOMPARE(colour(f.CheckBoxVerifyOnly, QPalette::WindowText), ToQColor(Colour::Red));
    QCOMPARE(colour(f.StaticTextDevicePlugIn, QPalette::WindowText), ToQColor(Colour::Blue));
    QCOMPARE(colour(f.LabelTime, QPalette::WindowText), ToQColor(Colour::Blue));
    QCOMPARE(colour(f.LabelCpInfo, QPalette::WindowText), ToQColor(Colour::Blue));  // inherited
    QCOMPARE(colour(f.CheckBoxChgCpLdo, QPalette::WindowText), ToQColor(Colour::Red));
    // A disabled control is greyed, not drawn in its own colour.
    QVERIFY(f.ButtonDownload->palette().color(QPalette::Disabled, QPalette::ButtonText) !=
            ToQColor(Colour::Green));

    // The log and the CP group keep a fixed-pitch font; the group's controls inherit its font.
    QVERIFY(QFontInfo(f.RichEdit1->font()).fixedPitch());
    QCOMPARE(f.RichEdit1->font().pixelSize(), 11);
    // QFontInfo describes the font the system really picked, which may differ from the one asked
    // for; QFont alone would only repeat the request.
    QVERIFY(QFontInfo(f.GroupBoxCpInfo->font()).fixedPitch());
    QCOMPARE(f.LabelCpInfo->font(), f.GroupBoxCpInfo->font());
    QVERIFY(f.GroupBoxCpInfo->font().bold());
    QCOMPARE(f.LabelCpLdo18->font().pixelSize(), 16);
    QCOMPARE(f.StaticTextDevicePlugIn->font().pixelSize(), 24);
    QVERIFY(f.CheckBoxShowDetail->font().italic() && f.CheckBoxShowDetail->font().bold());
    QCOMPARE(f.PanelResult->font().pixelSize(), 21);
    QCOMPARE(f.EditCpLdo18->maxLength(), 6);
    // The tag holds the trim code as a number: 255 is the FF that the label shows.
    QCOMPARE(rig.panel().tag(Control::EditCpLdo18), 255);

    // Every caption fits its control in the fonts this machine has.
    for (QAbstractButton* b : f.findChildren<QAbstractButton*>()) {
        // A check box also draws its indicator, so 20 pixels are taken off its width and 4 off
        // that of other buttons. "Verify" is 153 wide and has 133 for its text; "Read" is 129 wide
        // and has 125.
        const int room = b->width() - (qobject_cast<QCheckBox*>(b) ? 20 : 4);
        QVERIFY2(QFontMetrics(b->font()).horizontalAdvance(b->text()) <= room,
                 qPrintable(b->objectName()));
    }
}

void WindowTest::tabOrderFollowsTheForm() {
    Rig rig;
    // Start-up without a device leaves the CP group and Flash Test hidden; both are shown before
    // the order is read.
    rig.form->GroupBoxCpInfo->setVisible(true);
    rig.form->BitBtnFlashTest->setVisible(true);
    const QStringList expected{
        "ButtonDownload",         "RichEdit1",      "BitBtnRestart",      "BitBtnConnect",
        "ButtonClearResult",      "BitBtn1",        "CheckBoxShowDetail", "BitBtnFlashTest",
        "CheckBoxVerifyOnly",     "CheckBoxVerify", "CheckBoxI2CMode",    "ComboBox1",
        "CheckBoxClearParameter", "BitBtnRead",     "CheckBoxChgCpLdo",   "EditCpLdo18"};
    QStringList order;
    QWidget* w = rig.form->ButtonDownload;
    // The focus chain is a ring through all widgets of the window, including labels and inner
    // parts of controls, so only expected names are collected, each once. The limit of 200 steps
    // ends the walk when a name is missing; the order is then too short and the comparison fails.
    for (int i = 0; i < 200 && order.size() < expected.size(); ++i) {
        if (expected.contains(w->objectName()) && !order.contains(w->objectName()))
            order << w->objectName();
        w = w->nextInFocusChain();
    }
    QCOMPARE(order, expected);
    // Labels, panels and the progress bar take no focus.
    for (QWidget* label :
         {static_cast<QWidget*>(rig.form->PanelResult), static_cast<QWidget*>(rig.form->LabelTime),
          static_cast<QWidget*>(rig.form->ProgressBarDownload),
          static_cast<QWidget*>(rig.form->StaticTextDevicePlugIn)})
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
}

void WindowTest::windowFitsTheVisibleControls() {
    Rig rig;
    QCOMPARE(rig.form->size(), QSize(721, 361));
    rig.panel().setVisible(Control::GroupBoxCpInfo, true);
    // Only the width grows, to 728 + 265 = 993, because the group ends at the same height as the
    // status line.
    QCOMPARE(rig.form->size(), QSize(993, 361));
    rig.panel().setVisible(Control::PanelDefaultFileName, true);
    QCOMPARE(rig.form->size(), QSize(993, 457));
    rig.panel().setVisible(Control::GroupBoxCpInfo, false);
    // The width shrinks back while the file panel keeps the height: the size is worked out from
    // what is visible now, not from the largest size so far.
    QCOMPARE(rig.form->size(), QSize(721, 457));
}

void WindowTest::windowCannotBeResizedAndOpensCentred() {
    Rig rig;
    rig.form->show();
    // The frame is known only once the window system has put the window up, so frameGeometry() has
    // to wait for this.
    QVERIFY(QTest::qWaitForWindowExposed(rig.form.get()));
    // Equal minimum and maximum sizes are what keeps the operator from resizing the window.
    QCOMPARE(rig.form->minimumSize(), rig.form->maximumSize());
    const QRect screen = rig.form->screen()->availableGeometry();
    const QPoint offset = rig.form->frameGeometry().center() - screen.center();
    // The distance is the sum of both offsets: 4 pixels across and 6 down make 10 and still pass.
    // Some tolerance is needed for rounding and the window manager's placement.
    QVERIFY2(offset.manhattanLength() <= 10, qPrintable(QString::number(offset.manhattanLength())));
}

void WindowTest::modeSelectorStartsEmptyAndItsChangeComesOnlyFromTheOperator() {
    Rig rig;
    QComboBox* combo = rig.form->ComboBox1;
    QCOMPARE(combo->currentIndex(), -1);
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(0), QStringLiteral("EXT-Download"));
    QCOMPARE(combo->itemText(1), QStringLiteral("BootLoader"));
    QCOMPARE(combo->itemText(2), QStringLiteral("On Board"));
    QVERIFY(!combo->isEditable());

    // Qt emits activated only for a choice made by the user, while currentIndexChanged would also
    // fire for the change from code below.
    QSignalSpy activated(combo, &QComboBox::activated);
    rig.panel().selectMode(1);  // from code: no change handler
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(activated.count(), 0);
    rig.showActive();
    combo->setFocus();
    // Up moves from index 1, which the code has just selected, to index 0. Starting from 1 makes
    // this a real change.
    QTest::keyClick(combo, Qt::Key_Up);  // the operator picks "EXT-Download"
    QCOMPARE(activated.count(), 1);
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(rig.state().Mode, 0);  // the operator's pick is the tool's mode
}

void WindowTest::ldoEntryShowsTheTrimCodeAsItIsTyped() {
    Rig rig;
    rig.panel().setVisible(Control::GroupBoxCpInfo, true);
    rig.showActive();
    QLineEdit* edit = rig.form->EditCpLdo18;
    // The typed keys need the focus, and selectAll makes the first one replace the initial "0".
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("1.8"));
    QCOMPARE(rig.form->LabelCpLdo18->text(), QStringLiteral("80"));
    QCOMPARE(rig.panel().tag(Control::EditCpLdo18), 0x80);
    // The cursor is still behind "1.8", so the two digits are appended; the code goes from 80 to
    // 87, seven steps for the added 0.099.
    QTest::keyClicks(edit, QStringLiteral("99"));  // "1.899" still fits six characters
    QCOMPARE(rig.form->LabelCpLdo18->text(), QStringLiteral("87"));
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("2.5"));
    // The label is hexadecimal and the tag the same value as a number: "2.5" gives FF and 255, as
    // "1.8" gave 80 and 0x80.
    QCOMPARE(rig.form->LabelCpLdo18->text(), QStringLiteral("FF"));
    QCOMPARE(rig.panel().tag(Control::EditCpLdo18), 255);
    QTest::keyClicks(edit, QStringLiteral("12345"));  // at most 6 characters
    // The entry holds "2.5" already, so three of the five keys fit and the last two are dropped:
    // "2.5123".
    QCOMPARE(edit->text().size(), 6);
}

}  // namespace tq::gui::test

using tq::gui::test::WindowTest;
TQ_GUI_TEST_SUITE(WindowTest);
#include "window_test.moc"
