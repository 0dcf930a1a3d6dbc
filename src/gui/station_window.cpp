/*
 * Keeps the state behind the screen and changes it with each slot event. apply() updates the
 * slot's stored tile and has the view draw it; for a board that ended it also keeps the log,
 * counts the board for the shift, lists it and sounds the result. The tile states and the logs are
 * two vectors of equal length, indexed by slot minus 1. They outlast the view's tiles, so a
 * rebuilt grid can be filled again. build() must come first, as it creates the view.
 */
#include "gui/station_window.h"

#include <QDateTime>
#include <QDialog>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "gui/look.h"
#include "image/text_format.h"

namespace tq::gui {

void StationWindow::build(std::size_t slotCount, const QString& heading) {
    setWindowTitle(QString::fromLatin1(kTitle));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ButtonFaceColour());
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    view_ = new StationView(slotCount, heading, this);
    layout->addWidget(view_);
    // Sized from the view rather than from the argument, since the view clamps it: 100 slots asked
    // for give 64 tiles and 64 entries.
    tiles_.resize(view_->slotCount());
    logs_.resize(view_->slotCount());
    connect(view_, &StationView::logAsked, this, &StationWindow::showLog);
    resize(1200, 820);
}

void StationWindow::apply(const TileEvent& event) {
    // Checked before any indexing; the upper limit also keeps the vectors from outgrowing the
    // view's clamped grid.
    if (event.slot < 1 || event.slot > StationView::kMaxSlots) return;
    if (event.slot > tiles_.size()) {
        // A slot seen after the start: the grid grows, each tile keeps what it showed.
        tiles_.resize(event.slot);
        logs_.resize(event.slot);
        view_->setSlotCount(event.slot);
        for (std::size_t i = 0; i < tiles_.size(); ++i) view_->showTile(i + 1, tiles_[i]);
    }
    // Taken after the growth above, because resize may move the elements and leave an earlier
    // reference dangling.
    TileState& tile = tiles_[event.slot - 1];
    switch (event.kind) {
        case TileEvent::Kind::Seated:
            // A full reset, so that the previous board's result, number and reason do not show on
            // the new one.
            tile = TileState{};
            tile.stage = TileStage::Seated;
            tile.serial = event.serial;
            break;
        case TileEvent::Kind::Started:
            tile.stage = TileStage::Running;
            // An empty serial leaves the one noted at seating.
            if (!event.serial.empty()) tile.serial = event.serial;
            tile.number = event.number;
            tile.phase = "Starting";
            tile.percent = 0;
            tile.reason.clear();
            break;
        case TileEvent::Kind::Pass:
            tile.stage = TileStage::Running;
            if (!event.phase.empty()) tile.phase = event.phase;
            tile.percent = event.percent;
            break;
        case TileEvent::Kind::Ended: {
            tile.stage = event.passed ? TileStage::Passed : TileStage::Failed;
            // An end without a number keeps the one given at the start; the list entry below reads
            // the merged values from the tile.
            if (event.number) tile.number = event.number;
            tile.reason = event.reason;
            tile.elapsedMs = event.elapsedMs;
            logs_[event.slot - 1] = event.log;
            (event.passed ? shift_.passed : shift_.failed) += 1;
            EndedBoard board;
            board.slot = event.slot;
            board.serial = tile.serial;
            board.number = tile.number;
            board.passed = event.passed;
            board.reason = event.reason;
            board.timeText =
                QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
            view_->addEnded(board);
            view_->showCounts(shift_, job_);
            sound_.boardEnded(event.passed);
            break;
        }
        case TileEvent::Kind::Emptied:
            // A board that ended keeps its result on the tile until the next one is seated,
            // so that the operator sees it after taking the board away.
            if (tile.stage != TileStage::Passed && tile.stage != TileStage::Failed)
                tile = TileState{};
            break;
    }
    view_->showTile(event.slot, tile);
    // Emitted last, so that a receiver finds the tile, the counts and the log already up to date.
    if (event.kind == TileEvent::Kind::Ended) emit boardEnded(event.slot);
}

void StationWindow::showJobCounts(const std::optional<BoardCounts>& job) {
    // Kept, so that the next ended board can redraw both lines before the job's figures are read
    // again.
    job_ = job;
    view_->showCounts(shift_, job_);
}

const std::string& StationWindow::slotLog(std::size_t slot) const {
    // Static, because the function returns a reference that must outlive the call.
    static const std::string none;
    return slot >= 1 && slot <= logs_.size() ? logs_[slot - 1] : none;
}

void StationWindow::showLog(std::size_t slot) {
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("SlotLog"));
    dialog->setWindowTitle(QStringLiteral("Slot %1: the last board's log").arg(slot));
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QPlainTextEdit(dialog);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(MakeFont(FontFace::Fixed, 14));
    // The text is copied into the dialog once, so an open dialog goes on showing that log when a
    // later board ends.
    const std::string& log = slotLog(slot);
    text->setPlainText(log.empty() ? QStringLiteral("No board has ended in this slot yet.")
                                   : QString::fromStdString(ShownText(log, TextLines::Many)));
    layout->addWidget(text);
    dialog->resize(760, 520);
    dialog->show();
}

}  // namespace tq::gui
