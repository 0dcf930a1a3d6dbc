#include "gui/form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <exception>
#include <optional>
#include <utility>

#include "app/close_request.h"
#include "app/mode_words.h"
#include "app/region.h"
#include "flash/commands.h"
#include "flash/default_file.h"
#include "flash/init.h"
#include "gui/look.h"
#include "gui/outcome_keeper.h"
#include "gui/qt_event_pump.h"
#include "gui/qt_operator_panel.h"
#include "gui/result_log.h"
#include "link/device_table.h"
#include "link/discovery.h"
#include "session/device_session.h"
#include "session/production_record.h"
#include "session/run_outcome.h"

namespace tq::gui {

TForm1::TForm1(QtEventPump& pump, hid::Controller* hid, FormOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      pump_(pump),
      hid_(hid) {
    // The window and all its controls.
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(kTitle));
    QPalette face = palette();
    face.setColor(QPalette::Window, ButtonFaceColour());
    face.setColor(QPalette::Button, ButtonFaceColour());
    setPalette(face);
    setAutoFillBackground(true);
    setFont(MakeFont(FontFace::SansSerif, 11));
    setFixedSize(721, 361);
    buildControls();
    setTabOrderOfControls();

    records_ = options.records;
    job_ = options.job;
    if (job_) jobMode_ = ModeOfWord(job_->job.mode).value_or(NoMode);
    panel_ = std::make_unique<QtOperatorPanel>(*this, pump_);
    session_ = std::make_unique<Session>(*panel_, pump_, hid_);
    keeper_ = std::make_unique<OutcomeKeeper>(*session_, *panel_, options.outcomeKeepMs);
    busyRetry_ = new QTimer(this);
    busyRetry_->setSingleShot(true);
    busyRetry_->setInterval(options.busyRetryMs);
    busyRetry_->callOnTimeout(this, [this] { deviceChanged(); });
    connectHandlers();
    // However the application is asked to close (the window, a signal, a close the core held
    // until the calibration block was safe), the window goes away then.  Queued with the
    // window as context: never from deep inside a transaction, never after the window is gone.
    pump_.setTerminateHandler([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isVisible()) close();
            },
            Qt::QueuedConnection);
    });
    runStartUp(options);
}

TForm1::~TForm1() {
    pump_.setTerminateHandler({});
    CloseSession(*session_);  // the device goes back before the controls go
    busyRetry_->stop();
    keeper_.reset();
    session_.reset();
    panel_.reset();
}

void TForm1::runStartUp(const FormOptions& options) {
    Session& session = *session_;

    // The device table's duplicate check; its message waits until the window is up.
    const auto duplicate = FindDuplicateIds(options.deviceTable);
    PanelDefaultFileName->setVisible(false);
    // No device yet; from here on the back end reports arrival and removal, which the scans
    // ignore until the window is ready.  No mode is picked: the first device found picks it,
    // unless a job fixes it (a device of another mode is then never taken).
    OpenSession(session, {options.deviceTable, options.unlockKey, jobMode_, true});
    // Device changes go through the keeper, which holds back what the scan of a re-enumerating
    // device would put over a command's outcome.
    if (hid_ != nullptr) hid_->setDeviceChangeHandler([this] { deviceChanged(); });
    // No mode is selected yet, so this is the EXT-Download region with the CP group hidden
    // (a job's mode: its region).
    SelectRegionForMode(session);
    // The default file from the command line, offered before any mode exists; a job names
    // its own firmware instead.
    if (job_)
        showJob();
    else
        OfferDefaultFile(session, options.arguments);
    // The client area follows the visible controls from now on.
    autoSize_ = true;
    fitToControls();
    // The window is ready: scans act from here, and the first one runs now.
    StartSession(session);
    noteDeviceOfOtherMode();
    armBusyRetry();
    // A device table with two rows for one device ends the program once it is said.
    if (duplicate) {
        panel_->showMessage(DuplicateMessage(session.link.DeviceTable, *duplicate), "",
                            MessageIcon::Warning);
        pump_.requestTerminate();
    }
}

void TForm1::deviceChanged() {
    keeper_->deviceChanged();
    noteDeviceOfOtherMode();
    armBusyRetry();
}

void TForm1::armBusyRetry() {
    // A lock on the node going away raises no device change: the scan is repeated instead,
    // for as long as the device stays present and held.
    if (!session_->link.ActiveDevice && !pump_.terminating() &&
        session_->link.DeviceUnavailable.kind == hid::CheckOutFailure::InUse) {
        busyRetry_->start();
    } else {
        busyRetry_->stop();
    }
}

void TForm1::connectHandlers() {
    connect(ButtonDownload, &QPushButton::clicked, this, &TForm1::ButtonDownloadClick);
    connect(BitBtnRead, &QPushButton::clicked, this, &TForm1::BitBtnReadClick);
    connect(BitBtnFlashTest, &QPushButton::clicked, this, &TForm1::BitBtnFlashTestClick);
    connect(BitBtnRestart, &QPushButton::clicked, this, &TForm1::BitBtnRestartClick);
    connect(BitBtnConnect, &QPushButton::clicked, this, &TForm1::BitBtnConnectClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(ButtonClearResult, &QPushButton::clicked, this, &TForm1::ButtonClearResultClick);
    // activated() comes from the operator only; selecting an item from code stays silent.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this](int index) {
        previousMode_ = shownMode_;
        shownMode_ = index;
    });
    connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
    connect(EditCpLdo18, &QLineEdit::textChanged, this, &TForm1::EditCpLdo18Change);
}

template <class Fn>
void TForm1::guarded(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(this, windowTitle(), QString());
    }
}

template <class Fn>
std::optional<CommandResult> TForm1::runCommand(const char* name, Fn&& fn,
                                                const CommandOptions& options) {
    keeper_->commandStarting();
    std::optional<CommandResult> result;
    guarded([&] { result = fn(*session_, options); });
    keeper_->commandEnded();
    // A command that never started (another one runs, the operator cancelled the file or the
    // question) did nothing to a board: it leaves no record.
    if (result && result->outcome != CommandOutcome::Busy &&
        result->outcome != CommandOutcome::Cancelled)
        keepRecord(name, options, *result);
    return result;
}

void TForm1::keepRecord(const char* name, const CommandOptions& options,
                        const CommandResult& result) {
    RunOutcome run;
    run.command = name;
    TakeCommandResult(run, result, options, session_->state.Mode, session_->state.ReadBackImage);
    run.exitCode = ExitStatusOf(result.outcome);
    const RecordOutcome outcome = StoreRecord(records_, RecordOf(run, panel_->logText()));
    if (const std::string line = DeliveredLine(outcome); !line.empty())
        panel_->appendLog(line, Colour::Blue, true);
    if (!outcome.outboxError.empty()) panel_->appendLog(outcome.outboxError, Colour::Maroon, true);
    // Spooled: kept, and delivered later; lost: the board has no record.
    if (const std::string line = RecordOutcomeLine(outcome); !line.empty())
        panel_->appendLog(line, outcome.spooled ? Colour::Maroon : Colour::Red, true);
}

CommandOptions TForm1::commandOptions() const {
    CommandOptions options;  // no file: the default file, else the open dialog
    options.verify = CheckBoxVerify->isChecked();
    options.verifyOnly = CheckBoxVerifyOnly->isChecked();
    options.i2cMode = CheckBoxI2CMode->isChecked();
    options.clearParameter = CheckBoxClearParameter->isChecked();
    options.showDetail = CheckBoxShowDetail->isChecked();
    if (CheckBoxChgCpLdo->isChecked()) options.ldoTrimCode = panel_->tag(Control::EditCpLdo18);
    return options;
}

void TForm1::ButtonDownloadClick() {
    if (job_)
        runJobDownload();
    else
        download(commandOptions());
}
std::optional<CommandResult> TForm1::download(const CommandOptions& options) {
    return runCommand("download", RunDownload, options);
}
void TForm1::BitBtnReadClick() {
    runCommand("read", RunRead, commandOptions());
}
void TForm1::BitBtnFlashTestClick() {
    runCommand("flash-test", RunFlashTest, commandOptions());
}
void TForm1::BitBtnRestartClick() {
    runCommand("restart", RunRestart, commandOptions());
}
void TForm1::BitBtnConnectClick() {
    runCommand("connect", RunConnect, commandOptions());
}
void TForm1::ComboBox1Change() {
    // A command that runs without the lock-out (Connect, Reset -> Run) keeps the mode it
    // started in: the operator's pick is taken back, so the selector shows that mode.
    if (session_->state.CommandRunning) {
        const QSignalBlocker quiet(ComboBox1);
        ComboBox1->setCurrentIndex(previousMode_);
        shownMode_ = previousMode_;
        return;
    }
    keeper_->forget();  // the operator's pick shows what the new mode finds
    guarded([this] {
        tq::SelectMode(*session_, static_cast<DownloadMode>(ComboBox1->currentIndex()));
    });
    armBusyRetry();
}
void TForm1::EditCpLdo18Change() {
    guarded([this] { panel_->ldoEdited(); });
}

void TForm1::BitBtn1Click() {
    // Only the flag: the running pass notices it after its current request.
    tq::Abort(*session_);
}

void TForm1::ButtonClearResultClick() {
    panel_->clearLog();
}

void TForm1::fitToControls() {
    if (!autoSize_) return;
    int width = 0;
    int height = 0;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || child->isHidden()) continue;
        width = std::max(width, child->geometry().right() + 1);
        height = std::max(height, child->geometry().bottom() + 1);
    }
    if (width > 0 && height > 0) setFixedSize(width, height);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A command that is running notices this at its next wait and stops.  It is an abort as
    // well: a pass cut short by the closing must not end as a success (nor an On Board
    // download go on to restart a half-written device).
    session_->state.AbortRequested = true;
    RequestClose(*session_);
    if (session_->state.CloseHeld) {
        // The chip's calibration block is erased and not yet written back: the transactions
        // go on, and the window stays (showing them) until the core passes the close on.
        event->ignore();
        return;
    }
    event->accept();
}

void TForm1::showEvent(QShowEvent* event) {
    if (!centred_) {
        centred_ = true;
        if (const QScreen* s = screen()) {
            const QRect area = s->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    QWidget::showEvent(event);
}

}  // namespace tq::gui
