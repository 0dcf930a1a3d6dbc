// The default file through the real window and a simulated burner: chosen at start-up, before
// any mode exists, it is asked about again at Download with the warnings the mode in effect
// gives it, and with No as the default when the start-up question did not show them; No
// leaves the chip as it was.

#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <filesystem>

#include "gui_fixture.h"
#include "gui_test_main.h"
#include "link/packets.h"

namespace tq::gui::test {
namespace {

using sim::SimModel;

std::string DataPath(const char* name) {
    return (std::filesystem::path(TQ_PROJECT_DATA_DIR) / name).string();
}

/// The burner's flash, all of it.
std::vector<std::uint8_t> Flash(Rig& rig) {
    std::vector<std::uint8_t> bytes;
    rig.sim->withFlash(rig.deviceIds.at(0), [&](sim::FlashModel& flash) {
        bytes.assign(flash.bytes().begin(), flash.bytes().end());
    });
    return bytes;
}

/// How many erase requests the burner received.
int EraseRequests(Rig& rig) {
    int n = 0;
    for (const auto& r : rig.sim->received(rig.deviceIds.at(0)))
        n += r.size() > 1 && r[1] == CmdErase;
    return n;
}

}  // namespace

class DefaultFileTest : public QObject {
    Q_OBJECT
  private slots:
    void downloadAsksWithTheWarningsOfTheMode_data();
    void downloadAsksWithTheWarningsOfTheMode();
};

void DefaultFileTest::downloadAsksWithTheWarningsOfTheMode_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<int>("answer");
    // The boot-loader image ends below the interrupt vectors, which EXT-Download writes.
    QTest::newRow("boot-loader image, No")
        << QString::fromStdString(DataPath("example-firmware-bootloader.hex")) << true
        << int(QMessageBox::No);
    QTest::newRow("boot-loader image, Yes")
        << QString::fromStdString(DataPath("example-firmware-bootloader.hex")) << true
        << int(QMessageBox::Yes);
    QTest::newRow("full image") << QString::fromStdString(DataPath("example-firmware.hex")) << false
                                << int(QMessageBox::Yes);
}

void DefaultFileTest::downloadAsksWithTheWarningsOfTheMode() {
    QFETCH(QString, file);
    QFETCH(bool, warned);
    QFETCH(int, answer);

    Operator op;
    op.willAnswer(QMessageBox::Yes);  // the default file at start-up
    FormOptions options;
    options.arguments = {file.toStdString()};
    Rig rig({SimModel::Burner}, options);
    QCOMPARE(op.boxes.size(), std::size_t{1});
    QCOMPARE(op.boxes[0].title, QStringLiteral("Use as the default file?"));
    QVERIFY(op.boxes[0].yesIsDefault);
    QVERIFY(!op.boxes[0].text.contains(QStringLiteral("!!")));  // no mode yet: nothing to warn
    QCOMPARE(QString::fromStdString(rig.state().DefaultFileName), file);
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Ready."));

    rig.showActive();
    const std::vector<std::uint8_t> before = Flash(rig);
    const int alarmsBefore = rig.alarms;
    op.willAnswer(static_cast<QMessageBox::StandardButton>(answer));
    QTest::mouseClick(rig.form->ButtonDownload, Qt::LeftButton);

    QVERIFY(op.allAnswered());
    QCOMPARE(op.dialogs, 0);
    // One question at Download, and only one: the summary, with the mode's warnings.
    QCOMPARE(op.boxes.size(), std::size_t{2});
    const SeenBox& asked = op.boxes[1];
    QCOMPARE(asked.title, QStringLiteral("Download?"));
    QVERIFY(asked.text.startsWith(QStringLiteral("File: ") + file));
    QCOMPARE(asked.text.endsWith(QStringLiteral("\n\nInterrupt Vector no value!!")), warned);
    QCOMPARE(asked.icon, warned ? QMessageBox::Warning : QMessageBox::Question);
    QCOMPARE(asked.yesIsDefault, !warned);
    QCOMPARE(rig.alarms - alarmsBefore, warned ? 1 : 0);

    if (answer == QMessageBox::No) {
        QCOMPARE(EraseRequests(rig), 0);
        QVERIFY(Flash(rig) == before);
        QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Ready."));
        QVERIFY(rig.logLines().isEmpty());
    } else {
        QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Download Success."));
        QVERIFY(EraseRequests(rig) > 0);
        QVERIFY(Flash(rig) != before);
    }
    QVERIFY(rig.form->ButtonDownload->isEnabled());
}

}  // namespace tq::gui::test

using tq::gui::test::DefaultFileTest;
TQ_GUI_TEST_SUITE(DefaultFileTest);
#include "default_file_test.moc"
