#pragma once
// The test program's environment on every system, and a skip for tests whose fixtures only a
// POSIX system has (FIFOs, ptys, /dev/zero, file modes, other users).

#include <gtest/gtest.h>

#include <cstdlib>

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
