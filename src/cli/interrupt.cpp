#include "cli/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace tq::cli {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
static_assert(kSignalCount == 3, "InterruptWatch keeps the previous handler of each");

// What the handler may touch: a lock-free atomic only.
std::atomic<int> gWakeFd{-1};

// Signal numbers are never 0: this byte tells the watcher to stop.
constexpr char kQuit = 0;

extern "C" void OnSignal(int signal) {
    const int savedErrno = errno;
    const int fd = gWakeFd.load();
    if (fd >= 0) {
        const char c = static_cast<char>(signal);
        [[maybe_unused]] const ssize_t n = write(fd, &c, 1);
    }
    errno = savedErrno;
}

// The escape hatch: the signal's own default action ends the program (as if no handler had
// been installed), from the watcher thread rather than from the handler.
[[noreturn]] void EndNow(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    _exit(128 + signal);  // not reached: the default action of these signals ends the program
}

}  // namespace

InterruptWatch::InterruptWatch(EventPump& pump, std::function<void(int)> onInterrupt,
                               std::function<bool()> exposed)
    : pump_(pump), onInterrupt_(std::move(onInterrupt)), exposed_(std::move(exposed)) {
    if (pipe(pipe_) != 0) return;
    fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
    gWakeFd = pipe_[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a question waiting on the terminal gives up
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &previous_[i]);
    thread_ = std::thread([this] { watch(); });
}

InterruptWatch::~InterruptWatch() {
    if (pipe_[0] < 0) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
    gWakeFd = -1;
    const char c = kQuit;
    [[maybe_unused]] const ssize_t n = write(pipe_[1], &c, 1);
    if (thread_.joinable()) thread_.join();
    close(pipe_[0]);
    close(pipe_[1]);
}

void InterruptWatch::watch() {
    int count = 0;
    for (;;) {
        char c = kQuit;
        const ssize_t n = read(pipe_[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == kQuit) return;
        ++count;
        // A program that does not stop may be ended by force, but never while the chip has
        // no calibration block: then the interrupt waits its turn like the first two.
        if (count >= 3 && !(exposed_ && exposed_())) EndNow(static_cast<unsigned char>(c));
        pump_.post([fn = onInterrupt_, count] { fn(count); });
    }
}

void IgnoreBrokenPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace tq::cli
