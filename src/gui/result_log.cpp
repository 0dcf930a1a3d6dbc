#include "gui/result_log.h"

#include <QAbstractTextDocumentLayout>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

namespace tq::gui {

ResultLog::ResultLog(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    // No wrapping: the rows of a compare dump keep their columns whatever font is installed.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A log of a long run holds tens of thousands of lines: no undo history for it.
    document()->setUndoRedoEnabled(false);
    paintTimer_.setSingleShot(true);
    paintTimer_.setInterval(kPaintDelayMs);
    connect(&paintTimer_, &QTimer::timeout, this, &ResultLog::showEnd);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ResultLog::noteScroll);
}

void ResultLog::appendLine(std::string_view text, const QColor& colour, bool refreshNow) {
    QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    QTextCharFormat format;
    format.setForeground(colour);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // One edit: the new paragraph and its text are laid out once, not once each.
    cursor.beginEditBlock();
    if (hasLines_) cursor.insertBlock(QTextBlockFormat(), format);
    cursor.insertText(line, format);
    cursor.endEditBlock();
    hasLines_ = true;
    length_ += static_cast<std::size_t>(line.size()) + 1;

    if (updateDepth_ == 0) {
        if (refreshNow) {
            showEnd();
            viewport()->repaint();
        } else {
            deferShowEnd();
        }
    }
}

void ResultLog::recolour(std::size_t start, std::size_t count, const QColor& colour) {
    // The document ends in one paragraph separator that is not part of the text.
    const auto end = static_cast<std::size_t>(document()->characterCount() - 1);
    if (start >= end || count == 0) return;
    const std::size_t stop = std::min(end, start + count);
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(stop), QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setForeground(colour);
    cursor.mergeCharFormat(format);
}

void ResultLog::clearAll() {
    QPlainTextEdit::clear();
    following_ = true;
    showEnd();
    length_ = 0;
    hasLines_ = false;
}

void ResultLog::beginUpdate() {
    if (updateDepth_++ == 0) {
        batch_ = QTextCursor(document());
        batch_.beginEditBlock();
    }
}

void ResultLog::endUpdate() {
    if (updateDepth_ == 0) return;
    if (--updateDepth_ == 0) {
        batch_.endEditBlock();
        batch_ = QTextCursor();
        deferShowEnd();
    }
}

void ResultLog::deferShowEnd() {
    if (paintTimer_.isActive()) return;
    // Every new line makes the text layout ask for the whole text area to be repainted and
    // the scroll bars to be set again; for lines that come one per request those requests
    // are held back, and the lines shown together a moment later, when the pump next runs
    // the window's events.  The log itself is never frozen: whatever repaints it meanwhile
    // (the window growing, a dialog closing over it) paints it whole, frame and scroll bars
    // included, and the operator can scroll it.
    document()->documentLayout()->blockSignals(true);
    paintTimer_.start();
}

void ResultLog::showEnd() {
    paintTimer_.stop();
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    if (layout->signalsBlocked()) {
        layout->blockSignals(false);
        // What the held-back requests asked for: the scroll bars take the new lines in, and
        // the text area is repainted.
        emit layout->documentSizeChanged(layout->documentSize());
        viewport()->update();
    }
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    const int top = vertical->value();
    const int left = horizontal->value();
    const QScopedValueRollback ours(scrolling_, true);
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // Moving the caret scrolls the view to it, down and sideways; the view is then put where
    // it belongs.
    setTextCursor(end);
    if (following_) {
        vertical->setValue(vertical->maximum());
        horizontal->setValue(0);
    } else {
        vertical->setValue(top);
        horizontal->setValue(left);
    }
}

void ResultLog::noteScroll(int value) {
    if (scrolling_) return;
    following_ = value >= verticalScrollBar()->maximum();
}

}  // namespace tq::gui
