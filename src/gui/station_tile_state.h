#pragma once
// What a slot of the station shows, as plain values: the station's events are turned into
// these (gui/station_window.cpp), and the tiles only draw them.

#include <cstdint>
#include <optional>
#include <string>

namespace tq::gui {

/// Where a slot's board stands.
enum class TileStage {
    Empty,    ///< no device in the slot
    Seated,   ///< a device is in the slot and waits to be started
    Running,  ///< its board is being programmed
    Passed,   ///< its board ended well
    Failed,   ///< its board ended with a failure (reason says why)
};

struct TileState {
    TileStage stage = TileStage::Empty;
    std::string serial;                   ///< the device's (the burner's) serial; "" for none
    std::optional<std::uint64_t> number;  ///< the board's number from the job
    std::string phase;                    ///< the pass under way ("Erase", "Write", ...)
    int percent = 0;                      ///< of the pass under way, 0..100
    std::string reason;                   ///< why the board failed, in words
    std::uint32_t elapsedMs = 0;          ///< the board's time, once it ended
};

/// What a count of boards shows.
struct BoardCounts {
    std::int64_t passed = 0;
    std::int64_t failed = 0;
    [[nodiscard]] std::int64_t total() const { return passed + failed; }
};

/// A board that ended, for the list of the last boards.
struct EndedBoard {
    std::size_t slot = 0;  ///< counted from 1
    std::string serial;
    std::optional<std::uint64_t> number;
    bool passed = false;
    std::string reason;    ///< why it failed
    std::string timeText;  ///< local time of its end, "HH:MM:SS"
};

/// "No. 17" for a number, "No number" for none.
std::string NumberText(const std::optional<std::uint64_t>& number);

}  // namespace tq::gui
