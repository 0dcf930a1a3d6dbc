// A production job through the real window and the simulator: the numbered Downloads and
// their records, what the job fixes shown and locked, a board of another mode left alone, a
// number that cannot be taken, and the program refusing a job that is not fit to run.

#include <sys/wait.h>
#include <unistd.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <filesystem>
#include <fstream>

#include "gui/result_log.h"
#include "gui_fixture.h"
#include "gui_test_main.h"
#include "platform/identity.h"
#include "platform/process.h"
#include "records/record_store.h"
#include "session/job_serials.h"
#include "support/shell_run.h"

namespace tq::gui::test {
namespace {

using sim::SimModel;

/// The SHA-256 of data/example-firmware.hex.
constexpr const char* kExampleSha256 =
    "3377a3a9ccda32fddb694207805303ebe5ee0cadacee906effb542de085e270a";

/// A job for the example firmware (copied beside it) in EXT-Download with a verify; serial
/// is its [serial] table, "" for none.  Returns the job file.
std::string WriteJob(const QTemporaryDir& dir, const std::string& sha256,
                     const std::string& serial) {
    const std::filesystem::path folder = dir.path().toStdString();
    std::filesystem::copy_file(std::filesystem::path(TQ_PROJECT_DATA_DIR) / "example-firmware.hex",
                               folder / "firmware.hex",
                               std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path job = folder / "line.toml";
    std::ofstream(job) << "name = \"Line A\"\nfirmware = \"firmware.hex\"\nsha256 = \"" << sha256
                       << "\"\nmode = \"ext\"\nverify = true\n"
                       << serial;
    return job.string();
}

/// Four BCD bytes at 0x9000, numbers 41 and 42 only.
constexpr const char* kTwoNumbers =
    "[serial]\naddress = 0x9000\nsize = 4\nformat = \"bcd\"\nstart = 41\nlast = 42\n";

std::array<std::uint8_t, 4> SerialField(Rig& rig) {
    std::array<std::uint8_t, 4> field{};
    rig.sim->withFlash(rig.deviceIds.at(0), [&](sim::FlashModel& flash) {
        std::copy_n(flash.bytes().begin() + 0x9000, 4, field.begin());
    });
    return field;
}

/// job register, as the line does once before its first run.
void Register(const std::string& file, const RecordTarget& target) {
    JobProblem problem;
    const auto job = LoadJobToRegister(file, &problem);
    const auto done = job ? RegisterJob(*job, target, &problem) : std::nullopt;
    if (!done) qWarning("job not registered: %s", problem.text.c_str());
}

std::shared_ptr<const PreparedJob> Prepare(const std::string& file, const RecordTarget& target) {
    JobProblem problem;
    auto job = PrepareJob(file, target, &problem);
    if (!job) qWarning("job refused: %s", problem.text.c_str());
    return job ? std::make_shared<const PreparedJob>(std::move(*job)) : nullptr;
}

const Control kFixedByTheJob[] = {
    Control::ComboBox1,       Control::CheckBoxVerify,         Control::CheckBoxVerifyOnly,
    Control::CheckBoxI2CMode, Control::CheckBoxClearParameter, Control::CheckBoxChgCpLdo,
    Control::EditCpLdo18};

}  // namespace

class JobTest : public QObject {
    Q_OBJECT
  private slots:
    void eachBoardGetsTheNextNumberOnRecord();
    void aKilledRunsBoardIsNamedInTheLog();
    void aBoardOfAnotherModeIsLeftAlone();
    void aStoreThatCannotBeReachedIsNamedInLinesThatFitTheLog();
    void theProgramRefusesAJobNotFitToRun_data();
    void theProgramRefusesAJobNotFitToRun();
};

// Two boards numbered 41 and 42 in turn, each number in the flash and on the board's record;
// the third finds the numbers used up and is left as it was.
void JobTest::eachBoardGetsTheNextNumberOnRecord() {
    const QTemporaryDir folder;
    FormOptions options;
    options.records.location = (folder.path() + "/records.sqlite3").toStdString();
    options.records.station = "W1";
    const std::string job = WriteJob(folder, kExampleSha256, kTwoNumbers);
    Register(job, options.records);
    options.job = Prepare(job, options.records);
    QVERIFY(options.job);
    Rig rig({SimModel::Burner}, options);
    rig.showActive();
    TForm1& f = *rig.form;
    const QString firmware = QString::fromStdString(options.job->job.firmware.string());
    QVERIFY2(f.PanelDefaultFileName->text().startsWith("Job: Line A\nFile: " + firmware +
                                                       "\nChecksum: 00F6-E59E\n"),
             qPrintable(f.PanelDefaultFileName->text()));
    QVERIFY(f.PanelDefaultFileName->isVisible());
    QCOMPARE(f.ComboBox1->currentText(), QStringLiteral("EXT-Download"));

    Operator op;
    for (const int number : {41, 42}) {
        op.willAnswer(QMessageBox::Yes);
        QTest::mouseClick(f.ButtonDownload, Qt::LeftButton);
        QCOMPARE(f.PanelResult->text(), QStringLiteral("Download Success."));
        const QString question = op.boxes.back().text;
        QVERIFY2(question.startsWith("Job: Line A\nFile: " + firmware) &&
                     question.contains(QStringLiteral("\nSerial number: %1 at 9000\n").arg(number)),
                 qPrintable(question));
        const auto bcd = static_cast<std::uint8_t>((number / 10) << 4 | number % 10);
        QCOMPARE(SerialField(rig), (std::array<std::uint8_t, 4>{0, 0, 0, bcd}));
        // The ready set after the command leaves what the job fixes as it says.
        for (Control c : kFixedByTheJob) QVERIFY2(!rig.panel().isEnabled(c), ControlName(c));
        QVERIFY(f.CheckBoxVerify->isChecked() && f.CheckBoxI2CMode->isChecked());
        QVERIFY(f.ButtonDownload->isEnabled() && f.CheckBoxShowDetail->isEnabled());
    }

    // No number left: no question, nothing done to the board, the operator told why.
    const std::size_t asked = op.boxes.size();
    const int alarms = rig.alarms;
    QTest::mouseClick(f.ButtonDownload, Qt::LeftButton);
    QCOMPARE(op.boxes.size(), asked);
    QCOMPARE(f.PanelResult->text(), QStringLiteral("No serial number: nothing done."));
    QVERIFY2(rig.logLines().join(' ').contains(
                 QStringLiteral("No serial number for this board: The job Line A is exhausted")),
             qPrintable(rig.logLines().join('\n')));
    QCOMPARE(rig.alarms, alarms + 1);
    QCOMPARE(SerialField(rig), (std::array<std::uint8_t, 4>{0, 0, 0, 0x42}));

    std::string error;
    const auto store = records::OpenRecordStore(options.records.location, &error);
    QVERIFY2(store, error.c_str());
    const auto runs = store->query({}, 0, &error);
    QVERIFY2(runs, error.c_str());
    QCOMPARE(runs->size(), std::size_t{2});
    for (std::size_t i = 0; i < 2; ++i) {
        const records::RunRecord& run = (*runs)[1 - i];  // the newest first
        QCOMPARE(run.job, std::string("Line A"));
        QCOMPARE(run.serialNumber, std::optional<std::uint64_t>(41 + i));
        QVERIFY(run.passed && run.verified);
    }
}

// The store went away after the job was prepared: the log says where the numbers come from
// and why they cannot be had, every word of it within the log's width (the log does not wrap).
void JobTest::aStoreThatCannotBeReachedIsNamedInLinesThatFitTheLog() {
    const QTemporaryDir folder;
    FormOptions options;
    options.records.location = (folder.path() + "/records.sqlite3").toStdString();
    const std::string job = WriteJob(folder, kExampleSha256, kTwoNumbers);
    Register(job, options.records);
    const auto prepared = Prepare(job, options.records);
    QVERIFY(prepared);
    auto gone = std::make_shared<PreparedJob>(*prepared);
    gone->store = "postgresql://127.0.0.1:1/line";
    options.job = gone;
    Rig rig({SimModel::Burner}, options);
    rig.showActive();
    QTest::mouseClick(rig.form->ButtonDownload, Qt::LeftButton);
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("No serial number: nothing done."));
    const QStringList lines = rig.logLines();
    QVERIFY2(lines.join(' ').contains(QStringLiteral(
                 "No serial number for this board: The job Line A takes its numbers from "
                 "postgresql://127.0.0.1:1/line, which cannot be reached: connection to server at "
                 "\"127.0.0.1\", port 1 failed: Connection refused")),
             qPrintable(lines.join('\n')));
    const QFontMetrics metrics = rig.form->log()->fontMetrics();
    for (const QString& line : lines)
        QVERIFY2(metrics.horizontalAdvance(line) <= rig.form->log()->viewport()->width(),
                 qPrintable(line));
}

// A run killed after taking number 41 (its process is gone): the window's job start marks it
// interrupted and says so in red in the log; the next board gets 42.
void JobTest::aKilledRunsBoardIsNamedInTheLog() {
    const QTemporaryDir folder;
    FormOptions options;
    options.records.location = (folder.path() + "/records.sqlite3").toStdString();
    options.records.station = "W1";
    const std::string job = WriteJob(folder, kExampleSha256, kTwoNumbers);
    Register(job, options.records);
    const pid_t gone = fork();
    QVERIFY(gone >= 0);
    if (gone == 0) _exit(0);
    QCOMPARE(waitpid(gone, nullptr, 0), gone);
    {
        std::string error;
        const auto store = records::OpenRecordStore(options.records.location, &error);
        QVERIFY2(store, error.c_str());
        const records::SerialClaim claim{"W0", "run-killed", HostName(), gone,
                                         CurrentProcess().mark};
        QCOMPARE(store->allocateSerial("Line A", claim, &error, nullptr),
                 std::optional<std::uint64_t>(41));
    }
    options.job = Prepare(job, options.records);
    QVERIFY(options.job);
    QCOMPARE(options.job->notices.size(), std::size_t{1});
    Rig rig({SimModel::Burner}, options);
    rig.showActive();
    QVERIFY2(rig.logLines().join('\n').contains(
                 "Interrupted board: number 41 of the job Line A, given to station W0 at "),
             qPrintable(rig.logLines().join('\n')));
    Operator op;
    op.willAnswer(QMessageBox::Yes);
    QTest::mouseClick(rig.form->ButtonDownload, Qt::LeftButton);
    QCOMPARE(rig.form->PanelResult->text(), QStringLiteral("Download Success."));
    QCOMPARE(SerialField(rig), (std::array<std::uint8_t, 4>{0, 0, 0, 0x42}));
}

// An EXT-Download job with a boot-loader board plugged in: the board is not taken, and the
// status line says why.
void JobTest::aBoardOfAnotherModeIsLeftAlone() {
    const QTemporaryDir folder;
    FormOptions options;
    options.job = Prepare(WriteJob(folder, kExampleSha256, ""), {});
    QVERIFY(options.job);
    Rig rig({SimModel::BootLoader}, options);
    QCOMPARE(rig.form->PanelResult->text(),
             QStringLiteral("The job runs in EXT-Download mode: the BootLoader device is left "
                            "alone."));
    QVERIFY(!rig.link().ActiveDevice);
    QVERIFY(!rig.form->ButtonDownload->isEnabled());
    QCOMPARE(rig.form->ComboBox1->currentText(), QStringLiteral("EXT-Download"));
}

void JobTest::theProgramRefusesAJobNotFitToRun_data() {
    QTest::addColumn<QString>("sha256");
    QTest::addColumn<QString>("serial");  // the job's [serial] table
    QTest::addColumn<QString>("args");    // JOB stands for the job written in the test's folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    const QString example = QString::fromLatin1(kExampleSha256);
    QTest::newRow("firmware differs")
        << QString(64, '0') << QString() << QStringLiteral("--job JOB") << 2
        << QStringLiteral("the firmware differs from the job");
    QTest::newRow("with a file") << example << QString() << QStringLiteral("--job JOB firmware.hex")
                                 << 2
                                 << QStringLiteral(
                                        "--job takes no file: the job names its "
                                        "firmware");
    QTest::newRow("no such job") << example << QString() << QStringLiteral("--job missing.toml")
                                 << 4 << QStringLiteral("missing.toml");
    // Its counter is never made by a first run: the line registers the job once.
    QTest::newRow("numbers not registered")
        << example << QString::fromLatin1(kTwoNumbers) << QStringLiteral("--job JOB") << 2
        << QStringLiteral("The job Line A is not registered in ");
}

// The program's start: refused before any window opens, with the exit status of the cause.
void JobTest::theProgramRefusesAJobNotFitToRun() {
    QFETCH(QString, sha256);
    QFETCH(QString, serial);
    QFETCH(QString, args);
    QFETCH(int, status);
    QFETCH(QString, text);
    const std::string program = std::string(TQ_BIN_DIR) + "/tq26b41-flash";
    if (!std::filesystem::exists(program)) QSKIP("tq26b41-flash is not built");
    const QTemporaryDir folder;
    const QString job =
        QString::fromStdString(WriteJob(folder, sha256.toStdString(), serial.toStdString()));
    // A window that opened after all would wait for its operator: the time limit ends it.
    const std::string command = "cd '" + folder.path().toStdString() +
                                "' && QT_QPA_PLATFORM=offscreen timeout 20 " + program + " " +
                                args.replace(QStringLiteral("JOB"), job).toStdString() + " 2>&1";
    const tq::test::ShellRun run = tq::test::RunShell(command);
    QVERIFY2(run.exited, run.out.c_str());
    QCOMPARE(run.status, status);
    QVERIFY2(QString::fromStdString(run.out).contains(text), run.out.c_str());
}

}  // namespace tq::gui::test

using tq::gui::test::JobTest;
TQ_GUI_TEST_SUITE(JobTest);
#include "job_test.moc"
