#pragma once
// The result log RichEdit1: a read-only text view whose lines each carry their own colour,
// with single characters recoloured afterwards by the compare dump.
//
// Positions count characters of the log's text with one per line break, the way the compare
// dump computes them.  The log keeps a running count of its length, so that appending a line
// costs the same however long the log has grown.

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>
#include <cstddef>
#include <string_view>

namespace tq::gui {

class ResultLog : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit ResultLog(QWidget* parent = nullptr);

    /// Appends text as a new last line (several lines when it holds line breaks) in colour,
    /// and puts the caret at the end, replacing any selection the operator made.
    void appendLine(std::string_view text, const QColor& colour, bool refreshNow);
    /// The position at which the next appended line will begin.
    [[nodiscard]] std::size_t length() const { return length_; }
    /// Recolours count characters from start; the part beyond the text is ignored.
    void recolour(std::size_t start, std::size_t count, const QColor& colour);
    /// Empties the log.
    void clearAll();
    /// Brackets a batch of changes so that the view lays out and repaints once; nests.
    void beginUpdate();
    void endUpdate();

    /// How long appended lines may wait before the view shows them.
    static constexpr int kPaintDelayMs = 40;

  private:
    /// Puts the caret at the end of the text, scrolls it into view and repaints.
    void showEnd();
    void deferShowEnd();

    std::size_t length_ = 0;
    bool hasLines_ = false;
    int updateDepth_ = 0;
    bool deferred_ = false;  ///< the view is frozen until paintTimer_ shows the new lines
    QTextCursor batch_;
    QTimer paintTimer_;
};

}  // namespace tq::gui
