#pragma once
// The station on the screen: a tile per slot in a grid that fits their number, the counters
// of this shift and of the job, the last boards with their numbers, the Start and Stop
// buttons and a status line.  It only draws what it is told; the station window runs it.

#include <QWidget>
#include <cstddef>
#include <optional>
#include <vector>

#include "app/colour.h"
#include "gui/station_tile.h"
#include "gui/station_tile_state.h"

class QGridLayout;
class QLabel;
class QListWidget;
class QPushButton;

namespace tq::gui {

class StationView : public QWidget {
    Q_OBJECT
  public:
    /// slotCount tiles (1 to 64); heading names what the station runs (the job's name).
    StationView(std::size_t slotCount, const QString& heading, QWidget* parent = nullptr);

    /// Lays the grid out anew for slotCount tiles (1 to 64), each empty, in the size that
    /// fits their number: a slot seen later than the start adds its tile.
    void setSlotCount(std::size_t slotCount);

    /// The largest number of slotCount a station shows.
    static constexpr std::size_t kMaxSlots = 64;

    void showTile(std::size_t slot, const TileState& state);  ///< slot counts from 1
    /// The shift's counts (since the window started) and the job's (from the records store;
    /// none when the store cannot tell: "not known").
    void showCounts(const BoardCounts& shift, const std::optional<BoardCounts>& job);
    /// Shows or hides the job's counters (a station of a file has none).
    void setJobCountsShown(bool shown);
    /// Puts a board that ended at the top of the list of the last boards.
    void addEnded(const EndedBoard& board);
    /// The status line under the buttons, in a colour of the log.
    void showStatus(const QString& text, Colour colour);
    /// Whether Start and Stop may be pressed now; Abort may while boards run.
    void enableButtons(bool start, bool stop, bool abort);

    [[nodiscard]] StationTile* tile(std::size_t slot) const { return tiles_.at(slot - 1); }
    [[nodiscard]] std::size_t slotCount() const { return tiles_.size(); }
    [[nodiscard]] QPushButton* startButton() const { return start_; }
    [[nodiscard]] QPushButton* stopButton() const { return stop_; }
    [[nodiscard]] QPushButton* abortButton() const { return abort_; }
    [[nodiscard]] QLabel* shiftLabel() const { return shift_; }
    [[nodiscard]] QLabel* jobLabel() const { return job_; }
    [[nodiscard]] QListWidget* endedList() const { return ended_; }
    [[nodiscard]] QLabel* statusLabel() const { return status_; }

    /// The last boards the list keeps.
    static constexpr int kEndedShown = 12;

  signals:
    void startAsked();
    void stopAsked();
    void abortAsked();
    void logAsked(std::size_t slot);

  private:
    QGridLayout* grid_ = nullptr;
    std::vector<StationTile*> tiles_;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* abort_ = nullptr;
    QLabel* shift_ = nullptr;
    QLabel* job_ = nullptr;
    QLabel* jobHeading_ = nullptr;
    QListWidget* ended_ = nullptr;
    QLabel* status_ = nullptr;
};

/// "11 passed, 1 failed, 12 in total".
QString CountsText(const BoardCounts& counts);

}  // namespace tq::gui
