#include "cli/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace tq::cli {

namespace {

// What the handler may touch: lock-free atomics only.
std::atomic<int> gWakeFd{-1};
std::atomic<int> gCount{0};
struct sigaction gPrevious {};

constexpr char kInterrupt = 'i';
constexpr char kQuit = 'q';

extern "C" void OnSigint(int) {
    const int count = gCount.fetch_add(1) + 1;
    if (count >= 3) {
        // The program did not stop: let the default action end it.
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
        return;
    }
    const int fd = gWakeFd.load();
    if (fd >= 0) {
        const char c = kInterrupt;
        [[maybe_unused]] const ssize_t n = write(fd, &c, 1);
    }
}

}  // namespace

InterruptWatch::InterruptWatch(EventPump& pump, std::function<void(int)> onInterrupt)
    : pump_(pump), onInterrupt_(std::move(onInterrupt)) {
    if (pipe(pipe_) != 0) return;
    fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
    gCount = 0;
    gWakeFd = pipe_[1];
    struct sigaction action {};
    action.sa_handler = OnSigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a question waiting on the terminal gives up
    sigaction(SIGINT, &action, &gPrevious);
    thread_ = std::thread([this] { watch(); });
}

InterruptWatch::~InterruptWatch() {
    if (pipe_[0] < 0) return;
    sigaction(SIGINT, &gPrevious, nullptr);
    gWakeFd = -1;
    const char c = kQuit;
    [[maybe_unused]] const ssize_t n = write(pipe_[1], &c, 1);
    if (thread_.joinable()) thread_.join();
    close(pipe_[0]);
    close(pipe_[1]);
}

void InterruptWatch::watch() {
    for (;;) {
        char c = 0;
        const ssize_t n = read(pipe_[0], &c, 1);
        if (n < 0) continue;  // interrupted: read again
        if (n == 0 || c == kQuit) return;
        const int count = gCount.load();
        pump_.post([fn = onInterrupt_, count] { fn(count); });
    }
}

}  // namespace tq::cli
