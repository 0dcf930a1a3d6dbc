#pragma once
// The station's sounds: the pass tones when a board passes, the warning tones when one fails,
// played on a thread of their own so that the other slots' boards go on being drawn.  While
// one sounds, the next is left out (several boards ending at once sound once).

#include <atomic>
#include <functional>
#include <thread>

namespace tq::gui {

class StationSound {
  public:
    StationSound() = default;
    ~StationSound();
    StationSound(const StationSound&) = delete;
    StationSound& operator=(const StationSound&) = delete;

    void boardEnded(bool passed);

    /// When set, called instead of sounding (the tests count them).
    std::function<void(bool passed)> hook;

  private:
    std::thread player_;
    std::atomic<bool> playing_{false};
};

}  // namespace tq::gui
