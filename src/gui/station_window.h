#pragma once
// The window as a production station: a job confirmed once, then a board started in each
// slot as its device arrives (or every seated one with Start), each on its own thread and
// session in the station loop (session/station_loop), the loop's events drawn on the tiles,
// the counters of the shift and of the job, the last boards, each slot's last log on demand,
// and a sound as each board ends.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/station_sound.h"
#include "gui/station_tile_state.h"
#include "gui/station_view.h"

namespace tq::gui {

/// What happened in a slot, as the window draws it (made from the station loop's events).
struct TileEvent {
    enum class Kind {
        Seated,   ///< a device arrived in the slot
        Started,  ///< its board started (number: the board's, when the job gives them)
        Pass,     ///< a pass's progress: phase and percent
        Ended,    ///< the board ended: passed, reason, elapsedMs, log
        Emptied,  ///< the device left the slot
    };
    Kind kind = Kind::Seated;
    std::size_t slot = 0;  ///< counted from 1
    std::string serial;
    std::optional<std::uint64_t> number;
    std::string phase;
    int percent = 0;
    bool passed = false;
    std::string reason;
    std::uint32_t elapsedMs = 0;
    std::string log;  ///< Ended: the board's whole log
};

class StationWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* kTitle = "TQ26B41 Flash Station";

    /// slotCount tiles; heading names the job.
    StationWindow(std::size_t slotCount, const QString& heading, QWidget* parent = nullptr);
    ~StationWindow() override;

    [[nodiscard]] StationView& view() { return *view_; }
    [[nodiscard]] StationSound& sound() { return sound_; }
    [[nodiscard]] const BoardCounts& shiftCounts() const { return shift_; }

    /// Draws what happened in a slot.
    void apply(const TileEvent& event);
    /// The job's counts from the records store (none: not known); drawn with the shift's.
    void showJobCounts(const std::optional<BoardCounts>& job);
    /// The slot's last log ("" before its first board ended).
    [[nodiscard]] const std::string& slotLog(std::size_t slot) const;
    /// Opens the dialog with the slot's last log (modeless: the boards go on).
    void showLog(std::size_t slot);

  signals:
    /// A board ended (after it is drawn); the window's owner refreshes the job's counts.
    void boardEnded();

  private:
    StationView* view_ = nullptr;
    std::vector<TileState> tiles_;
    std::vector<std::string> logs_;
    BoardCounts shift_;
    std::optional<BoardCounts> job_;
    StationSound sound_;
};

}  // namespace tq::gui
