#pragma once
// The result log RichEdit1: a read-only text view whose lines each carry their own colour,
// with single characters recoloured afterwards by the compare dump.
//
// Positions count characters of the log's text with one per line break, the way the compare
// dump computes them.  The log keeps a running count of its length, so that appending a line
// costs the same however long the log has grown.
//
// The view follows the newest line, as a log viewer does, until the operator scrolls away
// from the end (to read an earlier line while a run goes on); scrolled back to the end, it
// follows again.  Following never scrolls sideways: a line wider than the log does not push
// the start of the lines after it out of view.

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
    /// Empties the log; the view follows the end again.
    void clearAll();
    /// Brackets a batch of changes so that the view lays out and repaints once; nests.
    void beginUpdate();
    void endUpdate();

    /// Whether the view follows the newest line (the operator has not scrolled away).
    [[nodiscard]] bool followsEnd() const { return following_; }

    /// How long appended lines may wait before the view shows them: lines that come one per
    /// request are shown together, not with a repaint each.
    static constexpr int kPaintDelayMs = 40;

  private:
    /// Puts the caret at the end of the text; when following, scrolls the last line into view
    /// with the start of the lines visible, else leaves the view where the operator put it.
    void showEnd();
    void deferShowEnd();
    /// The vertical scroll bar moved: by the operator unless showEnd is moving it.
    void noteScroll(int value);

    std::size_t length_ = 0;
    bool hasLines_ = false;
    int updateDepth_ = 0;
    bool following_ = true;
    bool scrolling_ = false;  ///< showEnd is moving the view, not the operator
    QTextCursor batch_;
    QTimer paintTimer_;
};

}  // namespace tq::gui
