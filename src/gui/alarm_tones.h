#pragma once
// The warning tones: three times 1000 Hz then 500 Hz, 300 ms each, about 1.8 s in all; and
// the tones of a board that passed: 500 Hz then 1000 Hz.

namespace tq::gui {

/// Plays the tones on the default sound device and returns once they have sounded.  Returns
/// false at once, silently, when no sound device can be opened (the caller rings the bell).
bool PlayAlarmTones();

/// Plays 500 Hz then 1000 Hz, 300 ms each (a board passed), as PlayAlarmTones plays.
bool PlayPassTones();

}  // namespace tq::gui
