/*
 * Spawns a program with stdout and stderr on one pipe and gathers what it writes until the pipe
 * closes or a deadline passes. waitForOutput() and finish() both loop over pump(), which appends
 * to output_, so text read by one is still there for the other. finish() reaps the child and
 * resets pid_, by which the destructor knows whether a child is left to kill.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace tq::simhidraw {
namespace {

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
    startMs_ = NowMs();
    std::vector<std::string> argvText = args;
    std::vector<std::string> envText = env;
    // env is already in envText, so a lookup that stops at the first match finds it before the
    // inherited value.
    for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
    // These point into the strings above, which must not change until the spawn.
    std::vector<char*> argv, envp;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : envText) envp.push_back(v.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec; the copies dup2 makes are not, so the child keeps only 1
    // and 2.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    out_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
}

bool ChildProcess::pump(int timeoutMs) {
    pollfd fd{out_, POLLIN, 0};
    // True also when nothing came in time: the callers check their own deadlines.
    if (::poll(&fd, 1, timeoutMs) <= 0) return true;
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
}

bool ChildProcess::waitForOutput(const std::string& text, int timeoutMs) {
    // One fixed deadline: with 500 ms given and 200 used by a pump, the next waits at most 300.
    const long long deadline = NowMs() + timeoutMs;
    while (output_.find(text) == std::string::npos) {
        const long long left = deadline - NowMs();
        if (left <= 0 || !pump(static_cast<int>(left)))
            return output_.find(text) != std::string::npos;
    }
    return true;
}

ChildResult ChildProcess::finish(int timeoutMs) {
    ChildResult result;
    if (pid_ <= 0) {
        result.output = "cannot start the program";
        return result;
    }
    const long long deadline = NowMs() + timeoutMs;
    for (;;) {
        const long long left = deadline - NowMs();
        if (left <= 0) {
            result.hung = true;
            ::kill(pid_, SIGKILL);
            break;
        }
        if (!pump(static_cast<int>(left))) break;  // output closed: the program has ended
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    result.elapsedMs = static_cast<int>(NowMs() - startMs_);
    // Reaped: the number may be reused, so the destructor must not signal it.
    pid_ = -1;
    // An exit code of 3 gives 3; death by a signal, or a hung run, gives -1.
    result.status = !result.hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = output_;
    return result;
}

ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     int timeoutMs) {
    ChildProcess process(argv, env);
    return process.finish(timeoutMs);
}

}  // namespace tq::simhidraw
