// The commands through the real window and the simulator: a Download in each mode, Abort and
// Clear Result pressed while it runs, the device unplugged in the middle, the window closed
// in the middle, and the lock-out and ready sets in their order.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <filesystem>

#include "gui/result_log.h"
#include "gui_fixture.h"
#include "gui_test_main.h"
#include "image/hex_loader.h"
#include "records/record_store.h"

namespace tq::gui::test {
namespace {

using sim::SimModel;

std::string DataPath(const char* name) {
    return (std::filesystem::path(TQ_PROJECT_DATA_DIR) / name).string();
}

/// The firmware for a model: the burner takes the full image with its interrupt vectors,
/// the feature models the one that ends below the boot loader.
std::string FirmwareFor(SimModel model) {
    return DataPath(model == SimModel::Burner ? "example-firmware.hex"
                                              : "example-firmware-bootloader.hex");
}

/// Whether the simulated flash holds the file's bytes from 0x8000 to last.
bool FlashHolds(Rig& rig, const std::string& file, std::uint16_t last) {
    Image expected{};
    std::string text;
    {
        QFile f(QString::fromStdString(file));
        if (!f.open(QIODevice::ReadOnly)) return false;
        text = f.readAll().toStdString();
    }
    LoadHexData(text, expected);
    bool same = false;
    rig.sim->withFlash(rig.deviceIds.at(0), [&](sim::FlashModel& flash) {
        same = std::equal(expected.begin() + 0x8000, expected.begin() + last + 1,
                          flash.bytes().begin() + 0x8000);
    });
    return same;
}

/// Records, in order, every change of a control's own enabled state.
class EnabledRecorder : public QObject {
  public:
    explicit EnabledRecorder(TForm1& form) {
        for (QWidget* w : form.findChildren<QWidget*>()) {
            if (w->objectName().isEmpty()) continue;
            w->installEventFilter(this);
            own_[w] = !w->testAttribute(Qt::WA_ForceDisabled);
        }
    }
    QList<QPair<QString, bool>> changes;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            auto* w = static_cast<QWidget*>(object);
            const bool own = !w->testAttribute(Qt::WA_ForceDisabled);
            if (own_[w] != own) changes.append({w->objectName(), own});
            own_[w] = own;
        }
        return false;
    }

  private:
    QHash<QWidget*, bool> own_;
};

bool LogHas(Rig& rig, const QString& text) {
    return rig.logLines().contains(text);
}

}  // namespace

class DownloadTest : public QObject {
    Q_OBJECT
  private slots:
    void downloadInEachMode_data();
    void downloadInEachMode();
    void lockOutAndReadySetsInOrder();
    void abortDuringADownload();
    void clearResultDuringADownload();
    void deviceUnpluggedDuringADownload();
    void closingTheWindowStopsADownload();
    void verifyOnlyDumpColoursTheDifferingBytes();
    void connectReadAndRestartButtons();
    void commandsAreOnRecord();
};

void DownloadTest::downloadInEachMode_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<bool>("viaDialog");
    QTest::addColumn<QString>("result");
    QTest::newRow("EXT-Download, open dialog")
        << int(SimModel::Burner) << true << QStringLiteral("Download Success.");
    QTest::newRow("BootLoader, default file")
        << int(SimModel::BootLoader) << false << QStringLiteral("Download Success.");
    QTest::newRow("On Board, default file")
        << int(SimModel::OnBoard) << false
        << QStringLiteral("Restart Device -> Free Run...Success.");
}

void DownloadTest::downloadInEachMode() {
    QFETCH(int, model);
    QFETCH(bool, viaDialog);
    QFETCH(QString, result);
    const auto m = static_cast<SimModel>(model);
    const std::string file = FirmwareFor(m);

    Operator op;
    FormOptions options;
    if (!viaDialog) {
        options.arguments = {file};
        op.willAnswer(QMessageBox::Yes);  // the default file at start-up
    }
    Rig rig({m}, options);
    rig.showActive();
    rig.form->CheckBoxVerify->setChecked(true);
    if (viaDialog) op.willChoose(QString::fromStdString(file));
    op.willAnswer(QMessageBox::Yes);  // "Download?"
    QTest::mouseClick(rig.form->ButtonDownload, Qt::LeftButton);

    QVERIFY(op.allAnswered());
    QCOMPARE(op.dialogs, viaDialog ? 1 : 0);
    QCOMPARE(op.boxes.back().title, QStringLiteral("Download?"));
    QCOMPARE(rig.form->PanelResult->text(), result);
    QVERIFY2(LogHas(rig, QStringLiteral("Read...Pass.")), qPrintable(rig.logLines().join('\n')));
    QVERIFY(rig.form->LabelTime->text().endsWith(QStringLiteral(" s")));
    QCOMPARE(rig.form->ProgressBarDownload->value(), rig.form->ProgressBarDownload->maximum());
    // The flash holds the firmware up to its end (the burner: the whole region).
    QVERIFY(FlashHolds(rig, file, m == SimModel::Burner ? 0xFFBF : 0x8FFF));
    // The ready set: the commands usable again, Download with the focus.
    QVERIFY(rig.form->ButtonDownload->isEnabled());
    QVERIFY(rig.form->ComboBox1->isEnabled());
    QCOMPARE(rig.form->focusWidget(), static_cast<QWidget*>(rig.form->ButtonDownload));
}

void DownloadTest::lockOutAndReadySetsInOrder() {
    Rig rig({SimModel::Burner});
    rig.showActive();
    EnabledRecorder recorder(*rig.form);
    Operator op;
    op.willChoose(QString::fromStdString(FirmwareFor(SimModel::Burner)));
    op.willAnswer(QMessageBox::Yes);

    // While the device work runs, all twelve are off and Abort and Clear Result are on.
    QStringList offDuringRun;
    bool abortUsable = false;
    WhenDuringCommand(
        rig.form.get(), [&] { return rig.form->PanelResult->text() == "Download..."; },
        [&] {
            for (const char* name :
                 {"ButtonDownload", "BitBtnRead", "CheckBoxI2CMode", "CheckBoxVerifyOnly",
                  "CheckBoxVerify", "CheckBoxClearParameter", "BitBtnFlashTest", "BitBtnRestart",
                  "BitBtnConnect", "CheckBoxShowDetail", "ComboBox1", "GroupBoxCpInfo"}) {
                if (!rig.form->findChild<QWidget*>(name)->isEnabled()) offDuringRun << name;
            }
            abortUsable =
                rig.form->BitBtn1->isEnabled() && rig.form->ButtonClearResult->isEnabled();
        });
    QTest::mouseClick(rig.form->ButtonDownload, Qt::LeftButton);
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Download Success."));
    QCOMPARE(offDuringRun.size(), 12);
    QVERIFY(abortUsable);

    // EXT-Download: Clear Parameter was already off, so it does not change; everything else
    // goes off in the order of the lock-out set and on again in the order of the ready set.
    const QList<QPair<QString, bool>> expected{
        {"ButtonDownload", false},     {"BitBtnRead", false},     {"CheckBoxI2CMode", false},
        {"CheckBoxVerifyOnly", false}, {"CheckBoxVerify", false}, {"BitBtnFlashTest", false},
        {"BitBtnRestart", false},      {"BitBtnConnect", false},  {"CheckBoxShowDetail", false},
        {"ComboBox1", false},          {"GroupBoxCpInfo", false}, {"ButtonDownload", true},
        {"BitBtnRead", true},          {"CheckBoxI2CMode", true}, {"CheckBoxVerifyOnly", true},
        {"CheckBoxVerify", true},      {"BitBtnRestart", true},   {"CheckBoxShowDetail", true},
        {"BitBtnFlashTest", true},     {"BitBtnConnect", true},   {"ComboBox1", true},
        {"GroupBoxCpInfo", true}};
    QCOMPARE(recorder.changes, expected);
    QCOMPARE(rig.form->focusWidget(), static_cast<QWidget*>(rig.form->ButtonDownload));
}

void DownloadTest::abortDuringADownload() {
    Rig rig({SimModel::BootLoader});
    Operator op;
    op.willChoose(QString::fromStdString(FirmwareFor(SimModel::BootLoader)));
    op.willAnswer(QMessageBox::Yes);
    rig.form->CheckBoxVerify->setChecked(true);
    WhenDuringCommand(
        rig.form.get(), [&] { return LogHas(rig, QStringLiteral("(BL) Write to Flash...")); },
        [&] { QTest::mouseClick(rig.form->BitBtn1, Qt::LeftButton); });
    QTest::mouseClick(rig.form->ButtonDownload, Qt::LeftButton);
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("F/W Update Abort."));
    QVERIFY(!LogHas(rig, QStringLiteral("Read...")));  // no verify after an abort
    QVERIFY(rig.form->ButtonDownload->isEnabled());
    QVERIFY(rig.form->LabelTime->text().endsWith(QStringLiteral(" s")));
}

void DownloadTest::clearResultDuringADownload() {
    Rig rig({SimModel::BootLoader});
    Operator op;
    op.willChoose(QString::fromStdString(FirmwareFor(SimModel::BootLoader)));
    op.willAnswer(QMessageBox::Yes);
    rig.form->CheckBoxVerify->setChecked(true);
    WhenDuringCommand(
        rig.form.get(), [&] { return LogHas(rig, QStringLiteral("Write 8000 ~ 807F...Success.")); },
        [&] { QTest::mouseClick(rig.form->ButtonClearResult, Qt::LeftButton); });
    QTest::mouseClick(rig.form->ButtonDownload, Qt::LeftButton);
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Download Success."));
    const QStringList lines = rig.logLines();
    QVERIFY(!lines.contains(QStringLiteral("(BL) Write to Flash...")));  // cleared
    QVERIFY(lines.contains(QStringLiteral("Read...Pass.")));             // written after
    // The running count of the log's length still matches its text.
    QCOMPARE(rig.panel().logLength(),
             static_cast<std::size_t>(rig.form->log()->document()->characterCount()));
}

void DownloadTest::deviceUnpluggedDuringADownload() {
    Rig rig({SimModel::Burner});
    Operator op;
    op.willChoose(QString::fromStdString(FirmwareFor(SimModel::Burner)));
    op.willAnswer(QMessageBox::Yes);
    sim::Fault unplug;
    unplug.kind = sim::FaultKind::Unplug;
    unplug.atRequest = 60;  // in the middle of the write
    QVERIFY(rig.sim->arm(rig.deviceIds[0], unplug));
    QTest::mouseClick(rig.form->ButtonDownload, Qt::LeftButton);
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Download Fail!"));
    QVERIFY(!rig.link().ActiveDevice);
    // The ready set does not look at the device: the buttons are usable again.
    QVERIFY(rig.form->ButtonDownload->isEnabled());
    QVERIFY(rig.form->BitBtnRead->isEnabled());
    QVERIFY(rig.form->ComboBox1->isEnabled());
    // Plugged back in, the device is found again; the outcome stays on the status line.
    rig.sim->plugIn(rig.deviceIds[0]);
    QVERIFY(rig.pumpUntil([&] { return rig.link().ActiveDevice != nullptr; }));
    QVERIFY(rig.form->StaticTextDevicePlugIn->isEnabled());
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Download Fail!"));
}

void DownloadTest::closingTheWindowStopsADownload() {
    Rig rig({SimModel::Burner});
    rig.showActive();
    Operator op;
    op.willChoose(QString::fromStdString(FirmwareFor(SimModel::Burner)));
    op.willAnswer(QMessageBox::Yes);
    // Without Verify: nothing after the write would notice that it was cut short.
    WhenDuringCommand(
        rig.form.get(), [&] { return LogHas(rig, QStringLiteral("(EXT) Write to Flash...")); },
        [&] { rig.form->close(); });
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(rig.form->ButtonDownload, Qt::LeftButton);
    QVERIFY(rig.pump.terminating());
    QVERIFY(!rig.form->isVisible());
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("F/W Update Abort."));
    QVERIFY2(clock.elapsed() < 5000, "the download went on after the window closed");
}

void DownloadTest::verifyOnlyDumpColoursTheDifferingBytes() {
    // A fresh chip against the firmware: every row that the firmware sets differs.
    Rig rig({SimModel::BootLoader});
    Operator op;
    op.willChoose(QString::fromStdString(FirmwareFor(SimModel::BootLoader)));
    op.willAnswer(QMessageBox::Yes);
    rig.form->CheckBoxVerifyOnly->setChecked(true);
    rig.form->CheckBoxShowDetail->setChecked(true);
    QTest::mouseClick(rig.form->ButtonDownload, Qt::LeftButton);
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Download Fail!"));
    QVERIFY(LogHas(rig, QStringLiteral("Read...Fail!")));

    const QColor red(0xFF, 0x00, 0x00);
    const QColor green(0x00, 0x80, 0x00);
    const QColor gray(0x80, 0x80, 0x80);
    auto colourAt = [](const QTextBlock& block, int column) {
        QTextCursor c(block);
        c.setPosition(block.position() + column + 1);
        return c.charFormat().foreground().color();
    };
    int rows = 0;
    for (QTextBlock b = rig.form->log()->document()->begin(); b.isValid(); b = b.next()) {
        if (!b.text().startsWith(QStringLiteral("[R]"))) continue;
        const QString expected = b.previous().text();
        QVERIFY(expected.startsWith(QStringLiteral("[S]")));
        QCOMPARE(colourAt(b.previous(), 0), gray);
        for (int k = 0; k < 9; ++k) QCOMPARE(colourAt(b, k), red);  // the "[R]8000: " prefix
        for (int j = 0; 9 + 3 * j + 1 < b.text().size(); ++j) {
            const int at = 9 + 3 * j;
            const bool differs = b.text().mid(at, 2) != expected.mid(at, 2);
            QCOMPARE(colourAt(b, at), differs ? red : green);
            QCOMPARE(colourAt(b, at + 1), differs ? red : green);
            QCOMPARE(colourAt(b, at + 2), green);  // the space after each byte
        }
        ++rows;
    }
    QVERIFY(rows > 100);  // the whole region was read and shown
}

void DownloadTest::connectReadAndRestartButtons() {
    Rig rig({SimModel::Burner});
    // Connect shows the calibration block in the CP group.
    QTest::mouseClick(rig.form->BitBtnConnect, Qt::LeftButton);
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Init Device...Success!"));
    QCOMPARE(rig.form->LabelCpInfo->text(),
             QStringLiteral("11 22 33 44 55 66 77 \n80 99 AA BB CC "));
    QCOMPARE(rig.form->LabelMcuLdo18->text(), QStringLiteral("LDO-1.8 (80) = 1.792 V"));
    // Read reads the chip back and leaves the commands usable.
    QTest::mouseClick(rig.form->BitBtnRead, Qt::LeftButton);
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Read Success."));
    QVERIFY(rig.form->LabelTime->text().endsWith(QStringLiteral(" s")));
    QVERIFY(rig.form->BitBtnRead->isEnabled());
    QTest::mouseClick(rig.form->BitBtnRestart, Qt::LeftButton);
    QCOMPARE(rig.form->PanelResult->text(),
             QStringLiteral("Restart Device -> Free Run...Success."));
}

// Each command the operator runs leaves its production record, as the command line's do; a
// store that cannot be written is said in red and changes nothing else; a server that cannot
// be reached has the record wait in the outbox.
void DownloadTest::commandsAreOnRecord() {
    const QTemporaryDir folder;
    FormOptions options;
    options.records.location = (folder.path() + "/records.sqlite3").toStdString();
    options.records.station = "W1";
    Rig rig({SimModel::Burner}, options);
    rig.showActive();
    rig.form->CheckBoxVerify->setChecked(true);
    Operator op;
    const std::string file = FirmwareFor(SimModel::Burner);
    op.willChoose(QString::fromStdString(file));
    op.willAnswer(QMessageBox::Yes);
    QTest::mouseClick(rig.form->ButtonDownload, Qt::LeftButton);
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Download Success."));
    QTest::mouseClick(rig.form->BitBtnRead, Qt::LeftButton);
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Read Success."));

    std::string error;
    const auto store = records::OpenRecordStore(options.records.location, &error);
    QVERIFY2(store, error.c_str());
    const auto runs = store->query({}, 0, &error);
    QVERIFY2(runs, error.c_str());
    QCOMPARE(runs->size(), std::size_t{2});
    const records::RunRecord& read = (*runs)[0];
    const records::RunRecord& download = (*runs)[1];
    QCOMPARE(read.command, std::string("read"));
    QCOMPARE(download.command, std::string("download"));
    QCOMPARE(download.mode, std::string("EXT-Download"));
    QCOMPARE(download.station, std::string("W1"));
#ifdef Q_OS_WIN
    // As the dialog gives it: with its drive.
    QCOMPARE(download.filePath,
             QDir::toNativeSeparators(QFileInfo(QString::fromStdString(file)).absoluteFilePath())
                 .toStdString());
#else
    QCOMPARE(download.filePath, file);
#endif
    QCOMPARE(download.imageChecksum, std::string("00F6-E59E"));
    QCOMPARE(download.region, std::string("8000-FFFF"));
    QCOMPARE(download.resultText, std::string("Download Success."));
    QVERIFY(download.passed && download.verified);
    QCOMPARE(download.bytesWritten, std::int64_t{0x8000});
    QVERIFY(!download.devicePath.empty());
    const auto whole = store->find(download.id, &error);
    QVERIFY(whole && whole->log.find("Read...Pass.") != std::string::npos);

    // A folder where the database should be: the read still succeeds, the log says why.
    FormOptions blocked;
    blocked.records.location = folder.path().toStdString();
    Rig other({SimModel::Burner}, blocked);
    other.showActive();
    QTest::mouseClick(other.form->BitBtnRead, Qt::LeftButton);
    QCOMPARE(other.form->PanelResult->text(), QStringLiteral("Read Success."));
    QVERIFY2(other.logLines().last().startsWith(QStringLiteral("Record not stored: ")),
             qPrintable(other.logLines().join('\n')));

    // A server that cannot be reached: the record waits in the outbox (in the test's folder),
    // and the log says so in one line, the password masked.
#ifdef Q_OS_WIN
    const char* stateHome = "LOCALAPPDATA";  // where Windows keeps the outbox
#else
    const char* stateHome = "XDG_STATE_HOME";
#endif
    const QByteArray state = qgetenv(stateHome);
    qputenv(stateHome, folder.path().toUtf8());
    FormOptions down;
    down.records.location = "postgresql://flash:p@127.0.0.1:1/line?connect_timeout=2";
    Rig third({SimModel::Burner}, down);
    third.showActive();
    QTest::mouseClick(third.form->BitBtnRead, Qt::LeftButton);
    qputenv(stateHome, state);
    QCOMPARE(third.form->PanelResult->text(), QStringLiteral("Read Success."));
    const QString last = third.logLines().last();
    QVERIFY2(last.startsWith(QStringLiteral("Record spooled in the outbox for later delivery: "
                                            "Cannot open the records database "
                                            "postgresql://flash:***@127.0.0.1:1/")),
             qPrintable(last));
    QVERIFY(QFile::exists(folder.path() + "/tq26b41-flash/outbox.sqlite3"));
}

}  // namespace tq::gui::test

using tq::gui::test::DownloadTest;
TQ_GUI_TEST_SUITE(DownloadTest);
#include "download_test.moc"
