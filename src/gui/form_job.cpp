// The window running a production job: what the job fixes is shown and locked, every Download
// runs the job's firmware and options, and a job with serial numbers numbers each board.

#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <cctype>
#include <memory>

#include "gui/form.h"
#include "gui/qt_operator_panel.h"
#include "gui/result_log.h"
#include "image/hex_loader.h"
#include "image/image.h"
#include "image/serial_field.h"
#include "image/text_format.h"
#include "link/discovery.h"
#include "session/job_serials.h"
#include "session/production_record.h"

namespace tq::gui {
namespace {

/// What the panel of the default file shows for a job: its name, its firmware and the
/// firmware's checksum, and where the serial numbers go when it gives them.
std::string JobPanelText(const PreparedJob& prepared) {
    const app::Job& job = prepared.job;
    auto image = std::make_unique<Image>();
    const std::uint32_t checksum = LoadHexData(*prepared.fileText, *image).checksum;
    std::string text = "Job: " + job.name + "\nFile: " + job.firmware.string() +
                       "\nChecksum: " + FormatChecksum(checksum);
    if (job.serial) {
        std::string format = image::SerialFormatName(job.serial->format);
        for (char& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        text +=
            Format("\nSerial numbers: %d %s bytes at %04X, from the records store",
                   job.serial->size, format.c_str(), static_cast<unsigned>(job.serial->address));
    }
    return text;
}

/// text broken at spaces into lines that fit the log: the log does not wrap (a compare dump
/// keeps its columns), and a store's reason is one long line.
std::string FittedToLog(const ResultLog& log, const std::string& text) {
    const int average = std::max(1, log.fontMetrics().averageCharWidth());
    const auto width =
        static_cast<std::size_t>(std::max(40, log.viewport()->width() / average - 2));
    std::string out;
    std::size_t lineStart = 0;
    std::size_t lastSpace = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\n') {
            lineStart = out.size();
            lastSpace = std::string::npos;
        } else if (text[i] == ' ') {
            lastSpace = out.size() - 1;
        }
        if (out.size() - lineStart > width && lastSpace != std::string::npos) {
            out[lastSpace] = '\n';
            lineStart = lastSpace + 1;
            lastSpace = std::string::npos;
        }
    }
    return out;
}

}  // namespace

void TForm1::showJob() {
    const app::Job& job = job_->job;
    panel_->selectMode(jobMode_);
    CheckBoxVerify->setChecked(job.verify);
    CheckBoxVerifyOnly->setChecked(job.verifyOnly);
    CheckBoxI2CMode->setChecked(!job.noI2c);
    CheckBoxClearParameter->setChecked(job.clearParameter);
    CheckBoxChgCpLdo->setChecked(job.setLdo.has_value());
    if (job.setLdo) EditCpLdo18->setText(QString::fromStdString(Format("%g", *job.setLdo)));
    // Whatever the enable sets of the states ask later, these stay as the job says.
    panel_->lock({Control::ComboBox1, Control::CheckBoxVerify, Control::CheckBoxVerifyOnly,
                  Control::CheckBoxI2CMode, Control::CheckBoxClearParameter,
                  Control::CheckBoxChgCpLdo, Control::EditCpLdo18});
    panel_->setText(Control::PanelDefaultFileName, JobPanelText(*job_));
    panel_->setVisible(Control::PanelDefaultFileName, true);
    // Boards whose runs ended without a record, found as the job started.
    if (!job_->delivered.empty()) panel_->appendLog(job_->delivered, Colour::Blue, true);
    for (const std::string& line : job_->notices) panel_->appendLog(line, Colour::Red, true);
}

void TForm1::runJobDownload() {
    CommandOptions options = job_->commandOptions();
    options.showDetail = CheckBoxShowDetail->isChecked();
    // A Download that cannot start (another command runs) touches no board: it takes no number.
    const bool numbered = job_->job.serial.has_value() && !session_->state.CommandRunning;
    if (numbered) {
        JobProblem problem;
        options.serial = TakeSerialNumber(*job_, &problem);
        if (!options.serial) {
            panel_->appendLog(
                FittedToLog(*RichEdit1, "No serial number for this board: " + problem.text),
                Colour::Red, true);
            panel_->showResult("No serial number: nothing done.", Colour::Red, true);
            panel_->alarm();
            return;
        }
    }
    const std::optional<CommandResult> result = download(options);
    if (!numbered) return;
    std::string error;
    if (!SettleSerialNumber(*job_, options.serial->number,
                            BoardOutcomeOf(result ? &*result : nullptr), &error)) {
        // The number stays given: it is never handed out again.
        panel_->appendLog("Serial number " + std::to_string(options.serial->number) +
                              " stays given (the store was not told how the board went): " + error,
                          Colour::Red, true);
    }
}

void TForm1::noteDeviceOfOtherMode() {
    if (!job_ || hid_ == nullptr || session_->link.ActiveDevice) return;
    const std::vector<DeviceEntry>& table = session_->link.DeviceTable;
    std::optional<DownloadMode> other;
    hid_->enumerate([&](const hid::DeviceInfo& info, int) {
        if (!PassOverReason(table, info).empty()) return true;
        // The device's row, as the scan finds it: the first of its ids.
        for (const DeviceEntry& row : table) {
            if (row.vendorId != info.attributes.vendorId ||
                row.productId != info.attributes.productId)
                continue;
            if (row.mode != jobMode_) other = row.mode;
            break;
        }
        return !other;
    });
    if (!other) return;
    panel_->showResult("The job runs in " + ModeText(jobMode_) + " mode: the " + ModeText(*other) +
                           " device is left alone.",
                       Colour::Red, true);
}

}  // namespace tq::gui
