#pragma once
// Runs a program (usually one of ours on the emulated nodes) as a child process with extra
// environment variables, its stdout and stderr gathered together, and never waits past a
// deadline: a run that has not ended by then is killed and reported as hung.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tq::simhidraw {

struct ChildResult {
    int status = -1;    ///< exit status; -1 when it did not exit normally
    bool hung = false;  ///< killed at the deadline
    std::string output;
    int elapsedMs = 0;
};

class ChildProcess {
  public:
    /// Starts argv[0] (a path) with argv; env holds NAME=VALUE pairs that go before this
    /// process's own (a name in both takes env's value).
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    ~ChildProcess();  ///< kills a child that is still running

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Reads output until text appears in it, at most timeoutMs; true when it did.
    bool waitForOutput(const std::string& text, int timeoutMs);
    /// Waits for the end, at most timeoutMs (then kills the child).
    ChildResult finish(int timeoutMs);
    /// The child's process id.
    [[nodiscard]] pid_t pid() const { return pid_; }

  private:
    /// Reads what is there, waiting at most timeoutMs for something; false at end of output.
    bool pump(int timeoutMs);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
    long long startMs_ = 0;
};

/// Starts and finishes in one go.
ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     int timeoutMs);

}  // namespace tq::simhidraw
