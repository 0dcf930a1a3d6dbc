#pragma once
// Runs a shell command line and collects what it writes to standard output (and standard
// error where the line redirects it there).

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace tq::test {

struct ShellRun {
    bool exited = false;  ///< it ended by itself, not by a signal
    int status = -1;      ///< its exit status when it exited, else -1
    std::string out;
};

inline ShellRun RunShell(const std::string& command) {
    ShellRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        run.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace tq::test
