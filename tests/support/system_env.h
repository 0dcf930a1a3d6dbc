#pragma once
// The test program's environment on every system, and a skip for tests whose fixtures only a
// POSIX system has (FIFOs, ptys, /dev/zero, file modes, other users).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace tq::test {

/// Sets the variable name of this process to value, replacing what it held.
inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

/// Removes the variable name from this process's environment.
inline void UnsetEnv(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");  // an empty value removes the variable
#else
    unsetenv(name);
#endif
}

/// Limits the size of the files this process writes to bytes, a write beyond it failing (with
/// EFBIG) instead of ending the process; false where the system has no such limit.
inline bool LimitFileSize(std::uint64_t bytes) {
#ifdef _WIN32
    (void)bytes;
    return false;
#else
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
#endif
}

/// The permission bits (07777) of what p names, a link itself rather than its target; 0 when
/// there is nothing there or the system has no such bits.
inline unsigned FileMode(const std::filesystem::path& p) {
#ifdef _WIN32
    (void)p;
    return 0;
#else
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
#endif
}

/// The mode a newly created file gets (0666 less the umask); 0 where there is none.
inline unsigned NewFileMode() {
#ifdef _WIN32
    return 0;
#else
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
#endif
}

/// Makes a FIFO at p (mode 0600); false where the system cannot.
inline bool MakeFifo(const std::filesystem::path& p) {
#ifdef _WIN32
    (void)p;
    return false;
#else
    return ::mkfifo(p.c_str(), 0600) == 0;
#endif
}

/// Whether the tests run as root, who may give a file to another user.
inline bool RunsAsRoot() {
#ifdef _WIN32
    return false;
#else
    return ::geteuid() == 0;
#endif
}

/// Gives p to a user and group that are not ours (4321); false when that fails.
inline bool GiveToAnotherUser(const std::filesystem::path& p) {
#ifdef _WIN32
    (void)p;
    return false;
#else
    return ::chown(p.c_str(), 4321, 4321) == 0;
#endif
}

/// Whether the tests run on a POSIX system.
#ifdef _WIN32
inline constexpr bool kPosixSystem = false;
#else
inline constexpr bool kPosixSystem = true;
#endif

}  // namespace tq::test

/// Skips the rest of a test where its fixture (named by what) exists on POSIX systems only.
#define TQ_SKIP_UNLESS_POSIX(what) \
    if (!::tq::test::kPosixSystem) GTEST_SKIP() << what << " exist only on POSIX systems"
