#pragma once
// The system's requests to stop the program (Ctrl-C; SIGTERM and SIGHUP on POSIX) made into
// something a thread can wait for.  The handler itself only queues the request (on POSIX it
// writes the signal's number into a pipe, which is async-signal-safe); what an interrupt means
// is decided by the thread that waits.

#include <memory>

namespace tq {

/// What becomes of a system call an interrupt breaks into (on POSIX, where the handler runs
/// on a thread the signal stopped): it gives up (EINTR), so that a question waiting on the
/// terminal ends, or it goes on, so that a window's event loop and threads are undisturbed.
enum class InterruptedCalls { GiveUp, GoOn };

/// The interrupts that stop a command, as its help names them: "Ctrl-C, SIGTERM or SIGHUP"
/// on POSIX, "Ctrl-C or Ctrl-Break" on Windows.
extern const char* const kInterruptNames;

/// Catches the interrupts while it lives (one catcher at a time) and hands them to wait().
class InterruptCatcher {
  public:
    /// Installs the handlers; !active() when the system refused.
    explicit InterruptCatcher(InterruptedCalls calls = InterruptedCalls::GiveUp);
    ~InterruptCatcher();  ///< release()s, then frees what it holds (no wait() may be running)

    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

    [[nodiscard]] bool active() const;

    /// Blocks until the next interrupt: its number (never 0, the signal's on POSIX), or 0 once
    /// release() was called or when the catcher cannot wait.
    int wait();

    /// Restores the handlers that were there before and makes wait() return 0.
    void release();

  private:
    struct Queue;
    std::unique_ptr<Queue> queue_;
};

/// Ends the program at once as the interrupt's own default action would (as if no handler
/// had been installed), with the status that interrupt gives.
[[noreturn]] void EndByInterrupt(int interrupt);

/// Lets writes to a closed pipe fail with EPIPE instead of ending the program (stdout piped
/// into `head`).
void IgnoreBrokenPipes();

}  // namespace tq
