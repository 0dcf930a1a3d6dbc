#pragma once
// Runs part of a test in a child process, for what ends a whole process: a simulated crash
// (the Crash fault's _exit), a kill.  The parent gets how the child ended.

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace tq::test {

/// What a child ends with when fn threw.
inline constexpr int kChildThrew = 98;

/// Runs fn in a forked child and waits for it.  When fn returns, the child ends at once with
/// fn's value (_exit: no atexit handlers, no GoogleTest teardown).  A GoogleTest assertion
/// that fails in the child counts for nothing in the parent, so fn tells what it found through
/// its value.  Returns the child's exit status, minus the signal's number when a signal ended
/// it (-9 after kill -9), or -1 when the fork failed.  Fork only while no other thread of the
/// test runs: a simulator on a fake clock starts none.
#ifdef _WIN32
// No fork here: TQ_ASSERT_CHILD_EXIT below, or the test skips (TQ_SKIP_UNLESS_POSIX).
inline int RunInChild(const std::function<int()>&) {
    return -1;
}
#else
inline int RunInChild(const std::function<int()>& fn) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int code = kChildThrew;
        try {
            code = fn();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
}
#endif

/// Expects the function fn (a variable: int()), run in a child process, to end it with exit
/// status code.  POSIX: a forked child (RunInChild).  Windows, which cannot fork: a
/// GoogleTest death test, which starts this test program again, runs the test up to here and
/// fn there; what the test did before this point it does again in that child, so it must be
/// repeatable (making files, not changing them).  A message may follow with <<.
#ifdef _WIN32
#define TQ_ASSERT_CHILD_EXIT(fn, code) \
    ASSERT_EXIT(std::_Exit((fn)()), ::testing::ExitedWithCode(code), "")
#define TQ_EXPECT_CHILD_EXIT(fn, code) \
    EXPECT_EXIT(std::_Exit((fn)()), ::testing::ExitedWithCode(code), "")
#else
#define TQ_ASSERT_CHILD_EXIT(fn, code) ASSERT_EQ(::tq::test::RunInChild(fn), code)
#define TQ_EXPECT_CHILD_EXIT(fn, code) EXPECT_EQ(::tq::test::RunInChild(fn), code)
#endif

}  // namespace tq::test
