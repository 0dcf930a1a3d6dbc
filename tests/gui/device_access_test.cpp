// A supported device that the window cannot take: the status line and the caption say why,
// with the fix, and the window takes the device as soon as it can.

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "gui_fixture.h"
#include "gui_test_main.h"

namespace tq::gui::test {
namespace {

QString StatusLine(Rig& rig) {
    return rig.form->PanelResult->text();
}

// Whether the status line's whole text is inside the panel, not cut off at its edges.
bool StatusLineFits(const QLabel* label) {
    const QRect room = label->contentsRect();
    const int flags = Qt::AlignCenter | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect need = QFontMetrics(label->font()).boundingRect(room, flags, label->text());
    return need.width() <= room.width() && need.height() <= room.height();
}

}  // namespace

class DeviceAccessTest : public QObject {
    Q_OBJECT
  private slots:
    void deviceHeldByAnotherProgramIsTakenWhenFree();
    void deviceWithoutPermissionShowsTheFix();
};

void DeviceAccessTest::deviceHeldByAnotherProgramIsTakenWhenFree() {
    FormOptions options;
    options.busyRetryMs = 100;
    Rig rig({}, options);
    const int id = rig.sim->add(SimConfig(sim::SimModel::Burner));
    rig.sim->holdElsewhere(id, true);  // before the window hears of the device

    const QString busy = QStringLiteral(
        "Device in use by another program: close it, and the device is taken when it is free.");
    QVERIFY(rig.pumpUntil([&] { return StatusLine(rig) == busy; }));
    QVERIFY(
        rig.form->windowTitle().endsWith(QStringLiteral(" - Device in use by another program")));
    QVERIFY(!rig.link().ActiveDevice);
    QVERIFY(!rig.form->ButtonDownload->isEnabled());
    QVERIFY(StatusLineFits(rig.form->PanelResult));

    // Held over several retries: the window goes on saying so and does not get the device.
    rig.pumpUntil([] { return false; }, 350);
    QCOMPARE(StatusLine(rig), busy);
    QVERIFY(!rig.link().ActiveDevice);

    // The other program lets go; nothing arrives or leaves, and the window takes it.
    rig.sim->holdElsewhere(id, false);
    QVERIFY(rig.pumpUntil([&] { return rig.link().ActiveDevice != nullptr; }));
    QCOMPARE(StatusLine(rig), QStringLiteral("Ready."));
    QVERIFY(!rig.form->windowTitle().contains(QStringLiteral(" - ")));
    QVERIFY(rig.form->ButtonDownload->isEnabled());
    // "Ready." is back in the status line's own size, on one line.
    QCOMPARE(rig.form->PanelResult->font().pixelSize(), 21);
    QVERIFY(!rig.form->PanelResult->wordWrap());
}

void DeviceAccessTest::deviceWithoutPermissionShowsTheFix() {
    Rig rig;
    // A device the table does not know is nothing to the operator, readable or not.
    sim::SimDeviceConfig stranger = SimConfig(sim::SimModel::Burner);
    stranger.vendorId = 0x1234;
    rig.sim->denyAccess(rig.sim->add(stranger), true);
    rig.pumpUntil([] { return false; }, 100);
    QCOMPARE(StatusLine(rig), QStringLiteral("No Device."));

    const int id = rig.sim->add(SimConfig(sim::SimModel::Burner));
    rig.sim->denyAccess(id, true);
    QVERIFY(rig.pumpUntil([&] { return StatusLine(rig) != QStringLiteral("No Device."); }));
    const std::string path = rig.link().DeviceUnavailable.path;
    QVERIFY(path.starts_with("sim:"));
    QCOMPARE(StatusLine(rig),
             QString::fromStdString("No permission to open " + path +
                                    ": install the udev rules (tq26b41-flash-cli udev-rules), "
                                    "then plug the device in again."));
    QVERIFY(rig.form->windowTitle().endsWith(
        QStringLiteral(" - No permission to open the device: install the udev rules")));
    QVERIFY(!rig.link().ActiveDevice);
    QVERIFY(!rig.form->ButtonDownload->isEnabled());
    QVERIFY(StatusLineFits(rig.form->PanelResult));

    // The rules installed and the device plugged in again: the window takes it.
    rig.sim->denyAccess(id, false);
    rig.sim->unplug(id);
    rig.sim->plugIn(id);
    QVERIFY(rig.pumpUntil([&] { return rig.link().ActiveDevice != nullptr; }));
    QCOMPARE(StatusLine(rig), QStringLiteral("Ready."));
}

TQ_GUI_TEST_SUITE(DeviceAccessTest);

}  // namespace tq::gui::test

#include "device_access_test.moc"
