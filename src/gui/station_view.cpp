/*
 * Draws the station's screen: a grid of tiles that takes the spare width, beside a fixed column
 * with the title, buttons, status line, counters and last boards. The constructor builds the
 * widgets, and the other methods put new text, colours or states into them. Presses and a tile's
 * wish for its log leave as signals, so what they lead to is decided by the receiver. Slots count
 * from 1 for callers, while the vector of tiles counts from 0. A new slot count replaces the tile
 * objects, so the caller must draw their states again.
 */
#include "gui/station_view.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "gui/look.h"

namespace tq::gui {
namespace {

// The limits match full square grids: 4 slots fill 2 by 2 and 16 fill 4 by 4. A fifth or
// seventeenth slot adds a column, and the tiles shrink with it.
TileSize SizeFor(std::size_t slotCount) {
    if (slotCount <= 4) return TileSize::Large;
    if (slotCount <= 16) return TileSize::Medium;
    return TileSize::Small;
}

/// Columns of the grid: as many as rows or one more, so that the tiles stay wider than high;
/// one row up to three tiles.
int ColumnsFor(std::size_t slotCount) {
    // Three is the count that needs this: the root below would give it 2 columns and so a second
    // row. Zero would give zero columns, by which setSlotCount divides, so the count is clamped
    // there first.
    if (slotCount <= 3) return static_cast<int>(slotCount);
    // Rounded up, so that the rows never outnumber the columns: 5 slots give ceil(2.24) = 3
    // columns and 2 rows, 64 give 8 and 8.
    return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(slotCount))));
}

QLabel* Heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(MakeFont(FontFace::SansSerif, 15, true));
    return label;
}

}  // namespace

QString CountsText(const BoardCounts& counts) {
    return QStringLiteral("%1 passed, %2 failed, %3 in total")
        .arg(counts.passed)
        .arg(counts.failed)
        .arg(counts.total());
}

StationView::StationView(std::size_t slotCount, const QString& heading, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QHBoxLayout(this);
    grid_ = new QGridLayout;
    grid_->setSpacing(6);
    // The outer layout takes the grid over here. Its stretch of 1 gives the tiles the width that
    // the side column leaves.
    outer->addLayout(grid_, 1);
    setSlotCount(slotCount);

    auto* side = new QVBoxLayout;
    auto* title = new QLabel(heading, this);
    title->setFont(MakeFont(FontFace::SansSerif, 18, true));
    title->setWordWrap(true);
    side->addWidget(title);

    auto* buttons = new QHBoxLayout;
    start_ = new QPushButton(QStringLiteral("Start"), this);
    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    abort_ = new QPushButton(QStringLiteral("Abort"), this);
    for (QPushButton* b : {start_, stop_, abort_}) {
        b->setFont(MakeFont(FontFace::Fixed, 20, true));
        b->setMinimumHeight(44);
        buttons->addWidget(b);
    }
    // Signal joined to signal: a click is passed on without a handler in the view.
    connect(start_, &QPushButton::clicked, this, &StationView::startAsked);
    connect(stop_, &QPushButton::clicked, this, &StationView::stopAsked);
    connect(abort_, &QPushButton::clicked, this, &StationView::abortAsked);
    side->addLayout(buttons);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    status_->setFont(MakeFont(FontFace::Comic, 15, true));
    side->addWidget(status_);

    side->addWidget(Heading(QStringLiteral("This shift"), this));
    shift_ = new QLabel(this);
    side->addWidget(shift_);
    jobHeading_ = Heading(QStringLiteral("The job, every station"), this);
    side->addWidget(jobHeading_);
    job_ = new QLabel(this);
    side->addWidget(job_);
    for (QLabel* l : {shift_, job_}) {
        l->setFont(MakeFont(FontFace::SansSerif, 18, true));
        l->setWordWrap(true);  // a long shift's figures take two lines
    }

    side->addWidget(Heading(QStringLiteral("Last boards"), this));
    ended_ = new QListWidget(this);
    ended_->setFont(MakeFont(FontFace::Fixed, 14));
    ended_->setSelectionMode(QAbstractItemView::NoSelection);
    ended_->setFocusPolicy(Qt::NoFocus);
    side->addWidget(ended_, 1);

    // A layout has no fixed width to set, so a widget carries the column. setLayout also makes it
    // the parent of the labels and buttons created above.
    auto* sideWidget = new QWidget(this);
    sideWidget->setLayout(side);
    sideWidget->setFixedWidth(330);
    outer->addWidget(sideWidget);
    // Comes after shift_ and job_ exist. The second argument is a value, not an empty optional, so
    // the job's line starts with figures instead of "not known".
    showCounts({}, BoardCounts{});
}

void StationView::setSlotCount(std::size_t slotCount) {
    // At least one tile keeps the divisor below from being zero, and at most 64 keeps each row and
    // column within the stretch reset.
    slotCount = std::clamp<std::size_t>(slotCount, 1, kMaxSlots);
    // A deleted widget leaves its layout by itself. Pointers got earlier from tile() are dead
    // after this.
    for (StationTile* tile : tiles_) delete tile;
    tiles_.clear();
    // The stretch of a wider grid's columns and rows would stay behind.
    for (int i = 0; i < static_cast<int>(kMaxSlots); ++i) {
        grid_->setColumnStretch(i, 0);
        grid_->setRowStretch(i, 0);
    }
    const int columns = ColumnsFor(slotCount);
    const TileSize size = SizeFor(slotCount);
    for (std::size_t i = 0; i < slotCount; ++i) {
        auto* tile = new StationTile(i + 1, size, this);
        // Fills row by row: with 7 slots in 3 columns, i = 5 (slot 6) lands in row 1, column 2.
        const int row = static_cast<int>(i) / columns;
        const int column = static_cast<int>(i) % columns;
        grid_->addWidget(tile, row, column);
        grid_->setColumnStretch(column, 1);
        grid_->setRowStretch(row, 1);
        connect(tile, &StationTile::logAsked, this, &StationView::logAsked);
        tiles_.push_back(tile);
    }
}

void StationView::showTile(std::size_t slot, const TileState& state) {
    // Slot 0 and slots beyond the grid are ignored, whereas tile() throws for them.
    if (slot >= 1 && slot <= tiles_.size()) tiles_[slot - 1]->show(state);
}

void StationView::showCounts(const BoardCounts& shift, const std::optional<BoardCounts>& job) {
    shift_->setText(CountsText(shift));
    job_->setText(job ? CountsText(*job) : QStringLiteral("not known"));
}

void StationView::addEnded(const EndedBoard& board) {
    // The three texts are filled in by one arg call, so a percent sign within one is not taken for
    // a place. The number is padded to 12 characters so that PASS and FAIL line up in the fixed
    // font.
    QString text = QStringLiteral("%1 %2 %3")
                       .arg(QString::fromStdString(board.timeText),
                            QString::fromStdString(NumberText(board.number)).leftJustified(12),
                            board.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    text += QStringLiteral("  slot %1").arg(board.slot);
    auto* item = new QListWidgetItem(text);
    item->setForeground(ToQColor(board.passed ? Colour::Green : Colour::Red));
    if (!board.passed) item->setToolTip(QString::fromStdString(board.reason));
    // The newest goes on top and the oldest falls off the end: a 13th board leaves 12. takeItem
    // gives up ownership of the item, so it is deleted here.
    ended_->insertItem(0, item);
    while (ended_->count() > kEndedShown) delete ended_->takeItem(ended_->count() - 1);
}

// Only the visibility changes; showCounts still sets the text of a hidden counter.
void StationView::setJobCountsShown(bool shown) {
    jobHeading_->setVisible(shown);
    job_->setVisible(shown);
}

void StationView::showStatus(const QString& text, Colour colour) {
    status_->setText(text);
    SetTextColour(status_, ToQColor(colour));
}

void StationView::enableButtons(bool start, bool stop, bool abort) {
    start_->setEnabled(start);
    stop_->setEnabled(stop);
    abort_->setEnabled(abort);
}

}  // namespace tq::gui
