#include <windows.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>

#include "platform/interrupts.h"

namespace tq {

const char* const kInterruptNames = "Ctrl-C or Ctrl-Break";

namespace {

// The system calls the handler on a thread of its own, so that it may lock and notify like
// any other thread; the catcher's queue is reached through this one pointer.
std::mutex gMutex;
InterruptCatcher* gActive = nullptr;

}  // namespace

struct InterruptCatcher::Queue {
    std::condition_variable ready;
    std::deque<int> interrupts;  ///< SIGINT for Ctrl-C, SIGBREAK for Ctrl-Break
    bool released = false;
    bool installed = false;
    static BOOL WINAPI OnControl(DWORD event);
    void push(int interrupt);
};

void InterruptCatcher::Queue::push(int interrupt) {
    interrupts.push_back(interrupt);
    ready.notify_all();
}

BOOL WINAPI InterruptCatcher::Queue::OnControl(DWORD event) {
    // Closing the console, logging off and shutting down end the program whatever a handler
    // returns: left to the system's default.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    std::lock_guard lock(gMutex);
    if (gActive == nullptr) return FALSE;
    gActive->queue_->push(event == CTRL_C_EVENT ? SIGINT : SIGBREAK);
    return TRUE;
}

// The handler runs on a thread of its own, breaking into no call: calls has nothing to choose.
InterruptCatcher::InterruptCatcher(InterruptedCalls) : queue_(std::make_unique<Queue>()) {
    std::lock_guard lock(gMutex);
    if (gActive != nullptr || !SetConsoleCtrlHandler(&Queue::OnControl, TRUE)) return;
    gActive = this;
    queue_->installed = true;
}

InterruptCatcher::~InterruptCatcher() {
    release();
}

bool InterruptCatcher::active() const {
    std::lock_guard lock(gMutex);
    return queue_->installed || queue_->released;
}

int InterruptCatcher::wait() {
    std::unique_lock lock(gMutex);
    if (!queue_->installed && !queue_->released) return 0;
    queue_->ready.wait(lock, [&] { return queue_->released || !queue_->interrupts.empty(); });
    if (queue_->interrupts.empty()) return 0;
    const int interrupt = queue_->interrupts.front();
    queue_->interrupts.pop_front();
    return interrupt;
}

void InterruptCatcher::release() {
    std::lock_guard lock(gMutex);
    if (!queue_->installed) return;
    SetConsoleCtrlHandler(&Queue::OnControl, FALSE);
    queue_->installed = false;
    queue_->released = true;
    gActive = nullptr;
    queue_->ready.notify_all();
}

void EndByInterrupt(int) {
    // What the console's default handler does: the program ends with the status of a program
    // stopped by Ctrl-C.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void IgnoreBrokenPipes() {
    // Nothing to do: a write to a closed pipe fails with an error here, it never ends the
    // program.
}

}  // namespace tq
