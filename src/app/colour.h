#pragma once

namespace tq {

/// The colours the tool reports in: blue for a step that begins and for information, green
/// for success, red for failure and warnings, black for neutral text and rules, gray for the
/// no-device state and for expected bytes in a compare dump.
enum class Colour { Black, Blue, Green, Red, Gray, Maroon, Purple, Teal };

}  // namespace tq
