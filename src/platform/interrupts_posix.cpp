/*
 * Turns signals into bytes in a pipe, so that a thread can block in wait() and act on them outside
 * the handler. The constructor opens the pipe, publishes its write end in gWakeFd and then
 * installs OnSignal, which writes the signal's number there. release() puts the earlier handlers
 * back and queues a zero byte that ends wait().
 */
#include "platform/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace tq {

const char* const kInterruptNames = "Ctrl-C, SIGTERM or SIGHUP";

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// What the handler may touch: a lock-free atomic only.
std::atomic<int> gWakeFd{-1};

// Signal numbers are never 0: this byte tells the waiting thread to stop.
constexpr char kQuit = 0;

extern "C" void OnSignal(int signal) {
    // write() may change errno, which the code the signal broke into may be about to read.
    const int savedErrno = errno;
    const int fd = gWakeFd.load();
    if (fd >= 0) {
        const char c = static_cast<char>(signal);
        [[maybe_unused]] const ssize_t n = write(fd, &c, 1);
    }
    errno = savedErrno;
}

}  // namespace

struct InterruptCatcher::Queue {
    int pipe[2] = {-1, -1};
    struct sigaction previous[kSignalCount] {};  ///< the handlers before ours
    bool installed = false;
};

InterruptCatcher::InterruptCatcher(InterruptedCalls calls) : queue_(std::make_unique<Queue>()) {
    if (::pipe(queue_->pipe) != 0) {
        queue_->pipe[0] = queue_->pipe[1] = -1;
        return;
    }
    // With the pipe full, the handler's write fails and that signal is dropped, where a blocking
    // write would hang the stopped thread.
    fcntl(queue_->pipe[1], F_SETFL, O_NONBLOCK);
    gWakeFd = queue_->pipe[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = calls == InterruptedCalls::GoOn ? SA_RESTART : 0;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &queue_->previous[i]);
    queue_->installed = true;
}

InterruptCatcher::~InterruptCatcher() {
    if (!active()) return;
    release();
    close(queue_->pipe[0]);
    close(queue_->pipe[1]);
}

// Tests the pipe, not the handlers: still true after release(), so the destructor goes on to close
// both ends.
bool InterruptCatcher::active() const {
    return queue_->pipe[0] >= 0;
}

int InterruptCatcher::wait() {
    if (!active()) return 0;
    for (;;) {
        char c = kQuit;
        const ssize_t n = read(queue_->pipe[0], &c, 1);
        // The handler may have run on this very thread and broken the read; the retry picks up the
        // byte it wrote.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        return static_cast<unsigned char>(c);
    }
}

void InterruptCatcher::release() {
    if (!queue_->installed) return;
    queue_->installed = false;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &queue_->previous[i], nullptr);
    gWakeFd = -1;
    const char c = kQuit;
    [[maybe_unused]] const ssize_t n = write(queue_->pipe[1], &c, 1);
}

void EndByInterrupt(int interrupt) {
    std::signal(interrupt, SIG_DFL);
    std::raise(interrupt);
    _exit(128 + interrupt);  // not reached: the default action of these signals ends the program
}

void IgnoreBrokenPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace tq
