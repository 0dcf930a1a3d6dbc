#pragma once
// Whether this program can show a window at all.

namespace tq {

/// POSIX: a display server is named (DISPLAY, WAYLAND_DISPLAY), or the toolkit is told which
/// platform to draw on (QT_QPA_PLATFORM, as the tests' offscreen one).  Windows: always, the
/// session's own desktop.
bool HasDesktop();

}  // namespace tq
