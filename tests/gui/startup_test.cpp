// Start-up through the real window and the simulator: the steps of the constructor in their
// order, with and without devices, with a default file answered Yes and No, a device table
// that holds the same ids twice, and the devices that come and go afterwards.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

#include "gui/gui_options.h"
#include "gui_fixture.h"
#include "gui_test_main.h"
#include "link/device_table.h"

namespace tq::gui::test {
namespace {

using sim::SimModel;

// Everything that must be disabled while no device is active. Two entries, BitBtnConnect and
// BitBtnFlashTest, also stay disabled for the product, and CheckBoxClearParameter is enabled for
// the product alone; withOneDeviceOfEachMode checks those three by mode.
const Control kDeviceControls[] = {Control::StaticTextDevicePlugIn, Control::ButtonDownload,
                                   Control::CheckBoxI2CMode,        Control::CheckBoxVerifyOnly,
                                   Control::CheckBoxVerify,         Control::CheckBoxClearParameter,
                                   Control::BitBtnFlashTest,        Control::BitBtnRestart,
                                   Control::BitBtnConnect,          Control::BitBtnRead};

QString ExampleFirmware() {
    return QString::fromStdString(
        (std::filesystem::path(TQ_PROJECT_DATA_DIR) / "example-firmware.hex").string());
}

/// A small firmware with data at 0x8000 only: in EXT-Download mode its summary would warn of
/// the missing interrupt vectors.
QString WriteFirmwareWithoutVectors(const QTemporaryDir& dir) {
    // The file lies in the caller's temporary folder, which is removed with the QTemporaryDir, so
    // dir has to outlive every use of the returned path.
    const QString path = dir.filePath(QStringLiteral("no-vectors.hex"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // One Intel HEX data record and the end-of-file record. The first holds 4 bytes (01 02 03 04)
    // at address 8000; its bytes add up to 04+80+00+00+01+02+03+04 = 8E, and the checksum 72
    // brings the sum to 100, that is 00 in the low byte. Changing the data means changing the
    // checksum too.
    f.write(":048000000102030472\n:00000001FF\n");
    // The QFile destructor closes the file here, which flushes the text before the caller hands
    // the path to the window.
    return path;
}

// QCOMPARE and QVERIFY return only from the function they stand in, so by default a failure here
// marks the test as failed while the calling test runs on.
void VerifyAbsentState(Rig& rig) {
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("No Device."));
    for (Control c : kDeviceControls) QVERIFY2(!rig.panel().isEnabled(c), ControlName(c));
    QVERIFY(!rig.link().ActiveDevice);
}

}  // namespace

// Qt Test runs each private slot as a test of its own. The class has no fields: a test that needs
// a window builds its own Rig, so none depends on what another left behind.
class StartUpTest : public QObject {
    Q_OBJECT
  private slots:
    void withoutADevice();
    void fileNamesOfAnyScriptReachTheCoreAsUtf8();
    // Qt Test pairs this with withOneDeviceOfEachMode by the _data suffix and runs that test once
    // per row.
    void withOneDeviceOfEachMode_data();
    void withOneDeviceOfEachMode();
    void defaultFileAnsweredYesIsOfferedBeforeAnyMode();
    void defaultFileAnsweredNo();
    void defaultFileThatDoesNotExist();
    void duplicateDeviceTableShowsItsMessageAfterTheScanAndEnds();
    void modeChangeWidensAndNarrowsTheWindow();
    void devicesArriveAndLeaveAfterStartUp();
};

// The names must survive the way from UTF-8 to QString and back byte for byte, by each of three
// routes: a plain argument, the value of --job, and FileNameOf.
void StartUpTest::fileNamesOfAnyScriptReachTheCoreAsUtf8() {
    // The core opens names as UTF-8 (PathOfUtf8); Windows' code page cannot spell these.
    const std::string hex =
        "\xd0\xbf\xd1\x80\xd0\xbe\xd1\x88\xd0\xb8\xd0\xb2\xd0\xba\xd0\xb0-\xe8\xa3\xbd\xe5\x93\x81."
        "hex";
    const std::string job = "\xce\xb5\xcf\x81\xce\xb3\xce\xb1\xcf\x83\xce\xaf\xce\xb1.toml";
    // The first element stands for the program name and is dropped: the arguments compared below
    // hold the file name alone.
    const auto withFile =
        ParseGuiOptions({QStringLiteral("tq26b41-flash"), QString::fromStdString(hex)});
    QCOMPARE(withFile.options.arguments, std::vector<std::string>{hex});
    const auto withJob = ParseGuiOptions(
        {QStringLiteral("tq26b41-flash"), QStringLiteral("--job"), QString::fromStdString(job)});
    QCOMPARE(withJob.options.jobFile, job);
    QCOMPARE(FileNameOf(QString::fromStdString(hex)), hex);  // the open dialog's choice
}

void StartUpTest::withoutADevice() {
    Rig rig;
    TForm1& f = *rig.form;
    VerifyAbsentState(rig);
    QCOMPARE(f.PanelResult->palette().color(QPalette::Active, QPalette::WindowText),
             QColor(0x80, 0x80, 0x80));
    QCOMPARE(f.windowTitle(), QStringLiteral("TQ26B41 Flash Download App...0, []...0.00"));
    // An index of -1 is a combo box with nothing selected: without a device, start-up chooses no
    // mode.
    QCOMPARE(f.ComboBox1->currentIndex(), -1);
    // Even with no mode selected the region is the EXT one: 0x8000 bytes from 0x8000, so the last
    // address is 0xFFFF.
    QCOMPARE(rig.state().FlashRegion.length, 0x8000);
    QCOMPARE(rig.state().FlashRegion.startAddress, 0x8000);
    QCOMPARE(rig.state().FlashRegion.passTitle, std::string("(EXT) Write to Flash..."));
    QVERIFY(rig.state().Started);
    QVERIFY(rig.state().DefaultFileName.empty());
    QVERIFY(f.GroupBoxCpInfo->isHidden());
    QVERIFY(f.PanelDefaultFileName->isHidden());
    // The size with neither optional part showing. The CP group adds 272 to the width (993) and
    // the default file panel 96 to the height (457), as other tests here check.
    QCOMPARE(f.size(), QSize(721, 361));
    QVERIFY(!rig.pump.terminating());
}

// Each row gives the simulated model and what start-up must make of it: the combo box index, the
// name in the caption, the window width and the region length. The model travels as an int and is
// cast back in the test; the column types have to match the QFETCH types there.
void StartUpTest::withOneDeviceOfEachMode_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("length");
    QTest::newRow("burner") << int(SimModel::Burner) << 0 << "External burner" << 993 << 0x8000;
    QTest::newRow("boot loader") << int(SimModel::BootLoader) << 1 << "Boot loader" << 721
                                 << 0x7400;
    QTest::newRow("product") << int(SimModel::OnBoard) << 2 << "Example product" << 721 << 0x7400;
}

void StartUpTest::withOneDeviceOfEachMode() {
    QFETCH(int, model);
    QFETCH(int, mode);
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(int, length);

    Rig rig({static_cast<SimModel>(model)});
    TForm1& f = *rig.form;
    // The first scan picked the device's mode and checked it out.
    QCOMPARE(f.ComboBox1->currentIndex(), mode);
    QVERIFY(rig.link().ActiveDevice != nullptr);
    QCOMPARE(f.PanelResult->text(), QStringLiteral("Ready."));
    const QString caption = f.windowTitle();
    // Only the start is compared, since the caption goes on after the name. For the product it
    // must begin "TQ26B41 Flash Download App...1, [Example product]...", while the other two modes
    // show 0 as the first number.
    QVERIFY2(caption.startsWith(QStringLiteral("TQ26B41 Flash Download App...%1, [%2]...")
                                    .arg(mode == 2 ? 1 : 0)
                                    .arg(name)),
             qPrintable(caption));
    QCOMPARE(f.width(), width);
    QCOMPARE(f.height(), 361);
    // isHidden() asks about the widget's own state, so the answer does not hinge on the window
    // being on screen, as isVisible() would.
    QCOMPARE(!f.GroupBoxCpInfo->isHidden(), mode == 0);
    QCOMPARE(rig.state().FlashRegion.length, length);
    // These seven of the kDeviceControls are enabled in every mode; the remaining three follow
    // with their conditions.
    for (Control c : {Control::StaticTextDevicePlugIn, Control::ButtonDownload,
                      Control::CheckBoxI2CMode, Control::CheckBoxVerifyOnly,
                      Control::CheckBoxVerify, Control::BitBtnRead, Control::BitBtnRestart})
        QVERIFY2(rig.panel().isEnabled(c), ControlName(c));
    QCOMPARE(rig.panel().isEnabled(Control::BitBtnConnect), mode != 2);
    QCOMPARE(rig.panel().isEnabled(Control::BitBtnFlashTest), mode != 2);
    QCOMPARE(rig.panel().isEnabled(Control::CheckBoxClearParameter), mode == 2);
    QVERIFY(f.BitBtnFlashTest->isHidden());  // enabled or not, it is never shown

    // The device's own notification after start-up rescans to the same state.
    QTest::qWait(20);
    rig.pump.processEvents();
    QCOMPARE(f.PanelResult->text(), QStringLiteral("Ready."));
    QVERIFY(rig.link().ActiveDevice != nullptr);
}

void StartUpTest::defaultFileAnsweredYesIsOfferedBeforeAnyMode() {
    QTemporaryDir dir;
    const QString file = WriteFirmwareWithoutVectors(dir);
    Operator op;
    // The answer has to be queued before the Rig is built, because the question comes up while the
    // window is being constructed.
    op.willAnswer(QMessageBox::Yes);
    FormOptions options;
    options.arguments = {file.toStdString()};
    Rig rig({SimModel::Burner}, options);

    QCOMPARE(op.boxes.size(), std::size_t{1});
    const SeenBox& box = op.boxes[0];
    QCOMPARE(box.title, QStringLiteral("Use as the default file?"));
    QVERIFY(box.yesIsDefault);
    // Asked before the first scan: no mode yet, so no EXT-Download warning in spite of the
    // burner attached, and the caption still the plain title.
    QCOMPARE(box.modeIndex, -1);
    QCOMPARE(box.icon, QMessageBox::Question);
    QVERIFY(!box.text.contains(QStringLiteral("Interrupt Vector")));
    QCOMPARE(box.windowCaption, QStringLiteral("TQ26B41 Flash Download App"));
    QVERIFY(box.text.startsWith(QStringLiteral("File: ") + file));

    QCOMPARE(QString::fromStdString(rig.state().DefaultFileName), file);
    QVERIFY(!rig.form->PanelDefaultFileName->isHidden());
    // The panel repeats the file and checksum lines, so the operator still sees the accepted file
    // once the box is gone.
    QVERIFY(rig.form->PanelDefaultFileName->text().startsWith(QStringLiteral("File: ") + file +
                                                              QStringLiteral("\nChecksum: ")));
    // Both extras at once: 721 + 272 wide and 361 + 96 high.
    QCOMPARE(rig.form->size(), QSize(993, 457));  // and the burner's CP group
    QCOMPARE(rig.alarms, 0);
}

void StartUpTest::defaultFileAnsweredNo() {
    Operator op;
    op.willAnswer(QMessageBox::No);
    FormOptions options;
    options.arguments = {ExampleFirmware().toStdString()};
    Rig rig({}, options);
    QCOMPARE(op.boxes.size(), std::size_t{1});
    QVERIFY(op.boxes[0].text.contains(QStringLiteral("Checksum: ")));
    // Answering No leaves the window as if no file had been given: no name kept, the panel hidden
    // and the base size.
    QVERIFY(rig.state().DefaultFileName.empty());
    QVERIFY(rig.form->PanelDefaultFileName->isHidden());
    QCOMPARE(rig.form->size(), QSize(721, 361));
    VerifyAbsentState(rig);

    // Two arguments are not a default file: nothing is asked.
    FormOptions two;
    two.arguments = {ExampleFirmware().toStdString(), ExampleFirmware().toStdString()};
    Rig again({}, two);
    // The same Operator watches both windows, so a count still at 1 shows that the second one
    // asked nothing.
    QCOMPARE(op.boxes.size(), std::size_t{1});
    QVERIFY(again.state().DefaultFileName.empty());
}

void StartUpTest::defaultFileThatDoesNotExist() {
    Operator op;
    FormOptions options;
    options.arguments = {"/nonexistent/firmware.hex"};
    Rig rig({}, options);
    // No answer was queued, as a missing file must be reported without a box.
    QVERIFY(op.boxes.empty());
    QVERIFY(rig.state().DefaultFileName.empty());
    // "File not found!" was replaced at once by the first scan.
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("No Device."));
}

void StartUpTest::duplicateDeviceTableShowsItsMessageAfterTheScanAndEnds() {
    std::vector<DeviceEntry> table = ShippedDeviceTable();
    QVERIFY(table.size() >= 3);
    // Row 2 takes over both ids of row 0, which is why the table needs at least three rows. Only
    // the ids are copied; the rest of row 2 stays as shipped.
    table[2].vendorId = table[0].vendorId;
    table[2].productId = table[0].productId;
    const auto dup = FindDuplicateIds(table);
    QVERIFY(dup.has_value());

    Operator op;
    op.willAnswer(QMessageBox::Ok);
    FormOptions options;
    options.deviceTable = table;
    Rig rig({SimModel::BootLoader}, options);
    QCOMPARE(op.boxes.size(), std::size_t{1});
    // The expected text is built from the same table and the same pair that FindDuplicateIds
    // reported, so the test does not repeat the wording of the rows.
    QCOMPARE(op.boxes[0].text, QString::fromStdString(DuplicateMessage(table, *dup)));
    QVERIFY(op.boxes[0].text.startsWith(QStringLiteral("VID & PID are the same!!\n")));
    // The first scan came before the message.
    QVERIFY(op.boxes[0].windowCaption.startsWith(QStringLiteral("TQ26B41 Flash Download App...")));
    QVERIFY(op.boxes[0].windowCaption != QStringLiteral("TQ26B41 Flash Download App"));
    // After the message is acknowledged the event pump is told to end, whereas an ordinary start
    // leaves terminating() false.
    QVERIFY(rig.pump.terminating());
}

void StartUpTest::modeChangeWidensAndNarrowsTheWindow() {
    Rig rig({SimModel::Burner});
    TForm1& f = *rig.form;
    QCOMPARE(f.ComboBox1->currentIndex(), 0);
    QCOMPARE(f.width(), 993);
    // The focus check further down needs an active window, since QApplication::focusWidget() is
    // null while none of the application's windows has the focus.
    rig.showActive();
    // Starting with the focus on the combo box makes its later move to ButtonDownload observable.
    f.ComboBox1->setFocus();

    QTest::keyClick(f.ComboBox1, Qt::Key_Down);  // "BootLoader": the burner does not count
    QCOMPARE(f.ComboBox1->currentIndex(), 1);
    QCOMPARE(f.width(), 721);
    QVERIFY(f.GroupBoxCpInfo->isHidden());
    VerifyAbsentState(rig);
    // The boot loader's region is 0xC00 bytes shorter than the EXT one (0x8000 - 0x7400), and it
    // has to change with the selection even though no matching device is active.
    QCOMPARE(rig.state().FlashRegion.length, 0x7400);
    QCOMPARE(rig.state().FlashRegion.passTitle, std::string("(BL) Write to Flash..."));

    QTest::keyClick(f.ComboBox1, Qt::Key_Up);  // back to "EXT-Download"
    QCOMPARE(f.ComboBox1->currentIndex(), 0);
    QCOMPARE(f.width(), 993);
    QVERIFY(!f.GroupBoxCpInfo->isHidden());
    QCOMPARE(f.PanelResult->text(), QStringLiteral("Ready."));
    QVERIFY(rig.link().ActiveDevice != nullptr);
    // The window is in front, so the new device state gives Download the focus.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.ButtonDownload));

    // The key goes straight to the combo box, so it works although ButtonDownload now has the
    // focus. The burner is still plugged in, yet the window narrows: the width follows the
    // selected mode.
    QTest::keyClick(f.ComboBox1, Qt::Key_End);  // "On Board"
    QCOMPARE(f.ComboBox1->currentIndex(), 2);
    QCOMPARE(f.width(), 721);
    QCOMPARE(f.height(), 361);
}

void StartUpTest::devicesArriveAndLeaveAfterStartUp() {
    Rig rig;
    VerifyAbsentState(rig);
    const int id = rig.sim->add(SimConfig(SimModel::BootLoader));
    // The new device is noticed through events, so the state can only be checked after pumping;
    // the predicate waits for the final text instead of a fixed time.
    QVERIFY(rig.pumpUntil([&] { return rig.form->PanelResult->text() == "Ready."; }));
    QCOMPARE(rig.form->ComboBox1->currentIndex(), 1);
    QVERIFY(rig.panel().isEnabled(Control::ButtonDownload));

    rig.sim->unplug(id);
    QVERIFY(rig.pumpUntil([&] { return rig.form->PanelResult->text() == "No Device."; }));
    VerifyAbsentState(rig);
    // The caption still names the row matched before.
    QVERIFY(rig.form->windowTitle().contains(QStringLiteral("[Boot loader]")));
    QCOMPARE(rig.form->ComboBox1->currentIndex(), 1);  // a selected mode stays selected

    // The same id returns while its mode is still selected, so the window gets back to "Ready."
    // with no action by the operator.
    rig.sim->plugIn(id);
    QVERIFY(rig.pumpUntil([&] { return rig.form->PanelResult->text() == "Ready."; }));
}

}  // namespace tq::gui::test

using tq::gui::test::StartUpTest;
// The macro is given the class by its bare name, which the using declaration above makes available
// outside the namespace.
TQ_GUI_TEST_SUITE(StartUpTest);
#include "startup_test.moc"
