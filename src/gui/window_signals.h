#pragma once
// The interrupts for the window (Ctrl-C; SIGTERM and SIGHUP on POSIX): each acts as
// tq::HandleInterrupt on the window's session (the first presses Abort, the second also asks
// to close; with no command running the first asks to close; a close is held while the
// calibration block is exposed).  Before the window has a session (its start-up questions) an
// interrupt asks to close at once.  The system's handler only queues the interrupt
// (platform/interrupts.h); a watcher thread waits for it and hands it to the GUI thread, where
// the session lives.

#include <QObject>
#include <functional>
#include <thread>

#include "link/session.h"
#include "platform/interrupts.h"

namespace tq::gui {

class QtEventPump;

class WindowSignals {
  public:
    /// Installs the handlers; create on the GUI thread, one at a time.
    explicit WindowSignals(QtEventPump& pump);
    ~WindowSignals();  ///< restores the previous handlers; an interrupt not yet handled is dropped

    WindowSignals(const WindowSignals&) = delete;
    WindowSignals& operator=(const WindowSignals&) = delete;

    /// The session the interrupts act on from now on (nullptr: none, before the window is
    /// built and once it is gone).
    void setSession(Session* session) { session_ = session; }
    /// When set, each interrupt goes to handler with its count instead (the station's
    /// window, whose boards each have a session of their own); it returns whether the
    /// program is to close (the exit status 5).
    void setInterruptHandler(std::function<bool(int count)> handler) {
        handler_ = std::move(handler);
    }

    /// True once an interrupt asked the application to close (held or not): the program then
    /// exits with status 5, as the command line does.
    [[nodiscard]] bool closeAsked() const { return closeAsked_; }
    /// The interrupts handled so far.
    [[nodiscard]] int count() const { return count_; }

  private:
    void watch();
    void handle();  ///< one interrupt, on the GUI thread

    QtEventPump& pump_;
    Session* session_ = nullptr;
    std::function<bool(int)> handler_;
    int count_ = 0;
    bool closeAsked_ = false;
    /// Lives on the GUI thread; the interrupts are queued calls in its context, so that those
    /// still queued when it goes are dropped with it.
    QObject receiver_;
    /// Qt's own system calls and the device threads go on undisturbed by a signal.
    InterruptCatcher catcher_{InterruptedCalls::GoOn};
    std::thread watcher_;
};

}  // namespace tq::gui
