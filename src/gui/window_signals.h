#pragma once
// SIGINT, SIGTERM and SIGHUP for the window: each acts as tq::HandleInterrupt on the window's
// session (the first presses Abort, the second also asks to close; with no command running
// the first asks to close; a close is held while the calibration block is exposed).  Before
// the window has a session (its start-up questions) a signal asks to close at once.  The
// handler only writes the signal's number into a pipe (async-signal-safe); a QSocketNotifier
// on the other end brings it to the GUI thread, where the session lives.

#include <signal.h>

#include <QSocketNotifier>
#include <memory>

#include "link/session.h"

namespace tq::gui {

class QtEventPump;

class WindowSignals {
  public:
    /// Installs the handlers; create on the GUI thread, one at a time.
    explicit WindowSignals(QtEventPump& pump);
    ~WindowSignals();  ///< restores the previous handlers

    WindowSignals(const WindowSignals&) = delete;
    WindowSignals& operator=(const WindowSignals&) = delete;

    /// The session the signals act on from now on (nullptr: none, before the window is built
    /// and once it is gone).
    void setSession(Session* session) { session_ = session; }

    /// True once a signal asked the application to close (held or not): the program then
    /// exits with status 5, as the command line does.
    [[nodiscard]] bool closeAsked() const { return closeAsked_; }
    /// The signals handled so far.
    [[nodiscard]] int count() const { return count_; }

  private:
    void readSignals();

    QtEventPump& pump_;
    Session* session_ = nullptr;
    int pipe_[2] = {-1, -1};
    struct sigaction previous_[3]{};  ///< the handlers of SIGINT, SIGTERM, SIGHUP before ours
    std::unique_ptr<QSocketNotifier> notifier_;
    int count_ = 0;
    bool closeAsked_ = false;
};

}  // namespace tq::gui
