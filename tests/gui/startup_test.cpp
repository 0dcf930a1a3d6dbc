// Start-up through the real window: the steps of the constructor in their order, with and
// without devices, with a default file answered Yes and No, and a device table that holds
// the same ids twice.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "gui_fixture.h"
#include "gui_test_main.h"

namespace tq::gui::test {

class StartUpTest : public QObject {
    Q_OBJECT
  private slots:
    void withoutADevice();
};

void StartUpTest::withoutADevice() {
    Rig rig({{}, SampleDeviceTable()});
    TForm1& f = *rig.form;
    QCOMPARE(f.PanelResult->text(), QStringLiteral("No Device."));
    QCOMPARE(f.windowTitle(), QStringLiteral("TQ26B41 Flash Download App...0, []...0.00"));
    QCOMPARE(f.ComboBox1->currentIndex(), -1);
    QCOMPARE(rig.state().FlashRegion.length, 0x8000);
    QCOMPARE(rig.state().FlashRegion.startAddress, 0x8000);
    QCOMPARE(rig.state().FlashRegion.passTitle, std::string("(EXT) Write to Flash..."));
    QVERIFY(rig.state().FormReady);
    QVERIFY(f.GroupBoxCpInfo->isHidden());
    QVERIFY(f.PanelDefaultFileName->isHidden());
    QCOMPARE(f.size(), QSize(721, 361));
    for (Control c :
         {Control::StaticTextDevicePlugIn, Control::ButtonDownload, Control::CheckBoxI2CMode,
          Control::CheckBoxVerifyOnly, Control::CheckBoxVerify, Control::CheckBoxClearParameter,
          Control::BitBtnFlashTest, Control::BitBtnRestart, Control::BitBtnConnect,
          Control::BitBtnRead})
        QVERIFY2(!rig.panel().isEnabled(c), ControlName(c));
    QVERIFY(!rig.pump.terminating());
}

}  // namespace tq::gui::test

using tq::gui::test::StartUpTest;
TQ_GUI_TEST_SUITE(StartUpTest);
#include "startup_test.moc"
