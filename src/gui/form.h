#pragma once
// The main window TForm1: every control under its form name, the handlers that the buttons,
// the mode selector and the LDO entry run, and the start-up steps of its constructor.

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flash/commands.h"
#include "gui/states/controls.h"
#include "link/link_state.h"
#include "link/session.h"
#include "session/job_serials.h"
#include "session/production_record.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tq::gui {

class OutcomeKeeper;
class QtEventPump;
class QtOperatorPanel;
class ResultLog;

/// What the window is started with.
struct FormOptions {
    /// The positional command-line arguments; exactly one names the default HEX file.
    std::vector<std::string> arguments;
    /// The table of supported devices, in row order.
    std::vector<DeviceEntry> deviceTable;
    /// The key On Board products are unlocked with; empty when none is configured.
    std::vector<std::uint8_t> unlockKey;
    /// How long after a command's end its outcome stays on the status line while the device
    /// leaves and comes back (see OutcomeKeeper).
    int outcomeKeepMs = 5000;
    /// How often the scan is repeated while a supported device is present but held by another
    /// program, so that the window takes it once it is free.
    int busyRetryMs = 1000;
    /// Where each command's production record goes; an empty location keeps none.
    RecordTarget records;
    /// The production job every Download runs, read and checked at start (none: the operator
    /// chooses the file and the options).  It fixes the mode and the options, which the
    /// window shows and keeps locked, and, with serial numbers, numbers each board.
    std::shared_ptr<const PreparedJob> job;
};

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* kTitle = "TQ26B41 Flash Download App";

    /// Builds the window and runs the start-up steps: the duplicate check of the device table,
    /// the region, the default file (which may ask the operator), the first device scan, and
    /// the duplicate message.  hid may be null (no device will ever be found).
    TForm1(QtEventPump& pump, hid::Controller* hid, FormOptions options, QWidget* parent = nullptr);
    ~TForm1() override;

    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    /// The widget of a control.
    [[nodiscard]] QWidget* control(Control control) const;
    [[nodiscard]] ResultLog* log() const { return RichEdit1; }
    [[nodiscard]] QtOperatorPanel& panel() { return *panel_; }
    [[nodiscard]] Session& session() { return *session_; }
    [[nodiscard]] OutcomeKeeper& outcomeKeeper() { return *keeper_; }

    /// Sizes the client area to the visible controls (the form's AutoSize), once start-up has
    /// turned it on; the panel calls it whenever a control is shown or hidden.
    void fitToControls();

    // The controls, by their form names.
    QLabel* StaticTextDevicePlugIn = nullptr;
    QPushButton* ButtonDownload = nullptr;
    QProgressBar* ProgressBarDownload = nullptr;
    ResultLog* RichEdit1 = nullptr;
    QPushButton* BitBtnRestart = nullptr;
    QPushButton* BitBtnConnect = nullptr;
    QLabel* PanelResult = nullptr;
    QPushButton* ButtonClearResult = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QCheckBox* CheckBoxShowDetail = nullptr;
    QPushButton* BitBtnFlashTest = nullptr;
    QCheckBox* CheckBoxVerifyOnly = nullptr;
    QCheckBox* CheckBoxVerify = nullptr;
    QCheckBox* CheckBoxI2CMode = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QCheckBox* CheckBoxClearParameter = nullptr;
    QPushButton* BitBtnRead = nullptr;
    QLabel* PanelDefaultFileName = nullptr;
    QGroupBox* GroupBoxCpInfo = nullptr;
    QLabel* LabelMcuLdo18 = nullptr;
    QCheckBox* CheckBoxChgCpLdo = nullptr;
    QLineEdit* EditCpLdo18 = nullptr;
    QLabel* LabelCpLdo18 = nullptr;
    QLabel* LabelCpInfo = nullptr;
    QLabel* LabelTime = nullptr;

  public slots:
    void ButtonDownloadClick();
    void BitBtnReadClick();
    void BitBtnFlashTestClick();
    void BitBtnRestartClick();
    void BitBtnConnectClick();
    void BitBtn1Click();
    void ButtonClearResultClick();
    void ComboBox1Change();
    void EditCpLdo18Change();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void buildControls();
    void setTabOrderOfControls();
    void connectHandlers();
    void runStartUp(const FormOptions& options);
    /// What the check boxes and the LDO entry ask of the command that starts now.
    [[nodiscard]] CommandOptions commandOptions() const;
    /// With a job: its name, firmware and checksum where the default file shows, its options
    /// on the controls it fixes, and those controls locked (form_job.cpp).
    void showJob();
    /// The Download of a job: its options, and with serial numbers the board's number taken
    /// just before and settled after; a number that cannot be taken leaves the board alone.
    void runJobDownload();
    /// Runs the Download with options (runCommand's, for form_job.cpp).
    std::optional<CommandResult> download(const CommandOptions& options);
    /// With a job, after a scan that took no device: says so when a supported device of
    /// another mode than the job's is connected (the scan leaves such a device alone).
    void noteDeviceOfOtherMode();
    /// The device-change handler: the scan (through the keeper), then the retry when a
    /// supported device is held by another program.
    void deviceChanged();
    /// Starts the retry while the last scan found its device held by another program; stops
    /// it otherwise.
    void armBusyRetry();
    /// Runs a handler; an exception that escapes it is shown and the window goes on.
    template <class Fn>
    void guarded(Fn&& fn);
    /// Runs a command, guarded, keeps its outcome on the status line and its production
    /// record; name is the command's ("download", "read"...).
    template <class Fn>
    std::optional<CommandResult> runCommand(const char* name, Fn&& fn,
                                            const CommandOptions& options);
    /// Appends the record of a command that ended with result; a record that cannot be
    /// stored is said in red in the log.
    void keepRecord(const char* name, const CommandOptions& options, const CommandResult& result);

    QtEventPump& pump_;
    hid::Controller* hid_;
    std::unique_ptr<QtOperatorPanel> panel_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<OutcomeKeeper> keeper_;
    QTimer* busyRetry_ = nullptr;
    RecordTarget records_;
    std::shared_ptr<const PreparedJob> job_;
    DownloadMode jobMode_ = NoMode;  ///< the job's mode; NoMode without a job
    bool autoSize_ = false;
    int shownMode_ = -1;     ///< the mode selector's item, as last shown
    int previousMode_ = -1;  ///< the item before the last change
    bool centred_ = false;
};

}  // namespace tq::gui
