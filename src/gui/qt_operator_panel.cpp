#include "gui/qt_operator_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <utility>

#include "gui/alarm_tones.h"
#include "gui/form.h"
#include "gui/gui_options.h"
#include "gui/look.h"
#include "gui/result_log.h"
#include "image/text_format.h"

namespace tq::gui {
namespace {

QString FromText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// A text that may hold outside text (a device's strings, a file's texts, a path): control
/// characters escaped (ShownText), so that the window shows what they are.
QString Shown(std::string_view text) {
    return FromText(ShownText(text, TextLines::Many));
}

/// Labels placed by their left and top only grow and shrink with their caption.
bool SizesItself(Control control) {
    return control == Control::LabelMcuLdo18 || control == Control::LabelCpLdo18 ||
           control == Control::LabelCpInfo;
}

}  // namespace

QtOperatorPanel::QtOperatorPanel(TForm1& form, QtEventPump& pump) : form_(form), pump_(pump) {
    tags_[Control::EditCpLdo18] = kNoLdoTrimCode;
}

void QtOperatorPanel::selectMode(int index) {
    // setCurrentIndex does not emit activated(), so the change handler does not run.
    form_.ComboBox1->setCurrentIndex(index);
}

void QtOperatorPanel::setEnabled(Control control, bool enabled) {
    if (QWidget* w = form_.control(control)) w->setEnabled(enabled && locked_.count(control) == 0);
}

void QtOperatorPanel::lock(std::initializer_list<Control> controls) {
    for (Control c : controls) {
        locked_.insert(c);
        setEnabled(c, false);
    }
}

bool QtOperatorPanel::isEnabled(Control control) const {
    // The control's own state; a control inside a disabled group keeps its own.
    const QWidget* w = form_.control(control);
    return w != nullptr && !w->testAttribute(Qt::WA_ForceDisabled);
}

void QtOperatorPanel::setVisible(Control control, bool visible) {
    if (QWidget* w = form_.control(control)) {
        w->setVisible(visible);
        form_.fitToControls();
    }
}

bool QtOperatorPanel::isVisible(Control control) const {
    const QWidget* w = form_.control(control);
    return w != nullptr && !w->isHidden();
}

void QtOperatorPanel::setText(Control control, const std::string& text) {
    QWidget* w = form_.control(control);
    const QString value = FromText(text);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(value);
        if (SizesItself(control)) label->adjustSize();
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(value);
    }
}

std::string QtOperatorPanel::text(Control control) const {
    const QWidget* w = form_.control(control);
    QString value;
    if (const auto* label = qobject_cast<const QLabel*>(w))
        value = label->text();
    else if (const auto* edit = qobject_cast<const QLineEdit*>(w))
        value = edit->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        value = button->text();
    else if (const auto* group = qobject_cast<const QGroupBox*>(w))
        value = group->title();
    else if (const auto* combo = qobject_cast<const QComboBox*>(w))
        value = combo->currentText();
    return value.toStdString();
}

void QtOperatorPanel::setTag(Control control, int tag) {
    tags_[control] = tag;
}

int QtOperatorPanel::tag(Control control) const {
    auto it = tags_.find(control);
    return it == tags_.end() ? 0 : it->second;
}

void QtOperatorPanel::setFocus(Control control) {
    if (QWidget* w = form_.control(control)) w->setFocus(Qt::OtherFocusReason);
}

bool QtOperatorPanel::focusIfActive(Control control) {
    QWidget* w = form_.control(control);
    if (w == nullptr || pump_.terminating()) return false;
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) return false;
    // isVisible and isEnabled of a widget take its parents into account; the window must be
    // the one in the foreground.
    if (!w->isVisible() || !w->isEnabled() || w->focusPolicy() == Qt::NoFocus) return false;
    if (!w->window()->isActiveWindow()) return false;
    w->setFocus(Qt::OtherFocusReason);
    return true;
}

void QtOperatorPanel::appendLog(std::string_view text, Colour colour, bool refreshNow) {
    const std::string shown = ShownText(text, TextLines::Many);
    if (!logText_.empty() || form_.log()->length() > 0) logText_ += '\n';
    logText_ += shown;
    // A line asked to be shown now is painted before the call returns, whatever the pacing
    // of the repaints.
    std::optional<QtEventPump::PaintNow> now;
    if (refreshNow) now.emplace(pump_);
    form_.log()->appendLine(shown, ToQColor(colour), refreshNow);
}

std::size_t QtOperatorPanel::logLength() const {
    return form_.log()->length();
}

void QtOperatorPanel::recolourLog(std::size_t start, std::size_t count, Colour colour) {
    form_.log()->recolour(start, count, ToQColor(colour));
}

void QtOperatorPanel::clearLog() {
    logText_.clear();
    form_.log()->clearAll();
}
void QtOperatorPanel::beginLogUpdate() {
    form_.log()->beginUpdate();
}
void QtOperatorPanel::endLogUpdate() {
    form_.log()->endUpdate();
}

namespace {

// The status line keeps its own size for a text that fits on one line.  A longer one (why a
// device cannot be taken, with the fix) wraps, in the largest size at which it fits.
void FitResultText(QLabel* label, const QString& text) {
    constexpr int kResultPixels = 21;
    QFont font = MakeFont(FontFace::Comic, kResultPixels);
    const QRect room = label->contentsRect();
    const bool wrap = QFontMetrics(font).horizontalAdvance(text) > room.width();
    if (wrap) {
        for (int size = kResultPixels - 1; size >= 8; --size) {
            font.setPixelSize(size);
            const QRect need =
                QFontMetrics(font).boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, text);
            if (need.height() <= room.height() && need.width() <= room.width()) break;
        }
    }
    label->setWordWrap(wrap);
    label->setFont(font);
}

}  // namespace

void QtOperatorPanel::showResult(std::string_view text, Colour colour, bool refreshNow) {
    if (holding_) {
        held_ = StatusText{std::string(text), colour};
        return;
    }
    ++resultsShown_;
    const QString shown = Shown(text);
    FitResultText(form_.PanelResult, shown);
    form_.PanelResult->setText(shown);
    SetTextColour(form_.PanelResult, ToQColor(colour));
    if (refreshNow) {
        const QtEventPump::PaintNow now(pump_);
        form_.PanelResult->repaint();
    }
}

void QtOperatorPanel::holdResult() {
    holding_ = true;
    held_.reset();
}

std::optional<StatusText> QtOperatorPanel::releaseResult() {
    holding_ = false;
    return std::exchange(held_, std::nullopt);
}

void QtOperatorPanel::progress(const ProgressEvent& event) {
    // A failed pass leaves the bar where its last step put it.
    if (event.kind == ProgressKind::Failure) return;
    if (event.kind == ProgressKind::Start || form_.ProgressBarDownload->maximum() != event.total)
        form_.ProgressBarDownload->setRange(0, event.total);
    form_.ProgressBarDownload->setValue(event.done);
}

void QtOperatorPanel::setCaption(const std::string& caption) {
    form_.setWindowTitle(FromText(ShownText(caption)));
}

bool QtOperatorPanel::askYesNo(const std::string& text, const std::string& caption,
                               MessageIcon icon, bool yesIsDefault) {
    // A window that is closing answers No: nothing more is started.
    if (pump_.terminating()) return false;
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Question,
                    Shown(caption), Shown(text), QMessageBox::Yes | QMessageBox::No, &form_);
    box.setTextFormat(Qt::PlainText);  // a file's texts are never taken for markup
    box.setDefaultButton(yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtOperatorPanel::showMessage(const std::string& text, const std::string& caption,
                                  MessageIcon icon) {
    if (pump_.terminating()) return;
    // Without a caption this is the plain message of the application: its name, no icon.
    const bool plain = caption.empty();
    QMessageBox box(
        plain ? QMessageBox::NoIcon
              : (icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Information),
        plain ? QGuiApplication::applicationDisplayName() : Shown(caption), Shown(text),
        QMessageBox::Ok, &form_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::optional<std::string> QtOperatorPanel::chooseHexFile() {
    if (pump_.terminating()) return std::nullopt;
    QFileDialog dialog(&form_, QString(), QString(), QStringLiteral("Hex (*.hex)"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);  // the path and the file must exist
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString file = dialog.selectedFiles().first();
    if (!QFileInfo(file).isFile()) return std::nullopt;
    return FileNameOf(file);
}

void QtOperatorPanel::alarm() {
    // The tones block the window: what it took in before them is shown first.
    pump_.paintHeldNow();
    if (alarmHook) {
        alarmHook();
        return;
    }
    if (PlayAlarmTones()) return;
    // No sound device: the bell once per tone pair, spaced as the tones would be.
    for (int i = 0; i < 3; ++i) {
        QApplication::beep();
        QThread::msleep(600);
    }
}

}  // namespace tq::gui
