#pragma once
// The test program's environment on every system, and a skip for tests whose fixtures only a
// POSIX system has (FIFOs, ptys, sockets, file modes, other users) or only Windows has.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>
#else
#include <pthread.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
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

/// Sets (or, with nullopt, unsets) an environment variable while it lives, then puts back
/// what was there.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        put(value);
    }
    ~ScopedEnv() { put(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void put(const std::optional<std::string>& value) const {
        if (value)
            SetEnv(name_, value->c_str());
        else
            UnsetEnv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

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

#ifdef _WIN32
namespace detail {

// The SID of the user this process runs as, in a buffer of the token's.
inline std::vector<BYTE> ThisUser() {
    HANDLE token = nullptr;
    std::vector<BYTE> user(256);
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    const bool read = GetTokenInformation(token, TokenUser, user.data(),
                                          static_cast<DWORD>(user.size()), &size) != 0;
    CloseHandle(token);
    return read ? user : std::vector<BYTE>();
}

inline PSID SidOf(const std::vector<BYTE>& user) {
    return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
}

// Whether p's owner is this user (owner), or its access list lets others than this user and
// the system have any of the rights in mask (no list at all lets everyone).
inline bool Check(const std::filesystem::path& p, bool owner, DWORD mask) {
    const std::vector<BYTE> user = ThisUser();
    PSID found = nullptr;
    ACL* acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (user.empty() ||
        GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &found,
                              nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS)
        return !owner;
    bool result = owner ? EqualSid(found, SidOf(user)) != 0 : acl == nullptr;
    for (DWORD i = 0; !owner && acl != nullptr && i < acl->AceCount; ++i) {
        void* entry = nullptr;
        GetAce(acl, i, &entry);
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (allowed->Header.AceFlags & INHERIT_ONLY_ACE) != 0 || (allowed->Mask & mask) == 0)
            continue;
        auto* sid = reinterpret_cast<PSID>(const_cast<DWORD*>(&allowed->SidStart));
        if (!EqualSid(sid, SidOf(user)) && !IsWellKnownSid(sid, WinLocalSystemSid)) result = true;
    }
    LocalFree(descriptor);
    return result;
}

constexpr DWORD kWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                               WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

}  // namespace detail
#endif

/// Gives p to a user (and group) that is not ours (4321 on POSIX, a SID of that number on
/// Windows); false when the system refuses or does not change the owner (wine keeps every
/// file its user's).
inline bool GiveToAnotherUser(const std::filesystem::path& p) {
#ifdef _WIN32
    PSID other = nullptr;
    if (!ConvertStringSidToSidW(L"S-1-5-21-1-2-3-4321", &other)) return false;
    const DWORD failure =
        SetNamedSecurityInfoW(const_cast<wchar_t*>(p.c_str()), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION, other, nullptr, nullptr, nullptr);
    LocalFree(other);
    return failure == ERROR_SUCCESS && !detail::Check(p, true, 0);
#else
    return ::chown(p.c_str(), 4321, 4321) == 0;
#endif
}

/// Whether this user owns what p names.
inline bool OwnedByThisUser(const std::filesystem::path& p) {
#ifdef _WIN32
    return detail::Check(p, true, 0);
#else
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && st.st_uid == ::geteuid();
#endif
}

/// Whether others than this user (and the system) may enter folder p, or, with write, add
/// and remove its entries: its group and other bits on POSIX, its access list on Windows.
inline bool OthersMayUse(const std::filesystem::path& p, bool write) {
#ifdef _WIN32
    return detail::Check(p, false, write ? detail::kWriteRights : GENERIC_ALL | FILE_ALL_ACCESS);
#else
    return (FileMode(p) & (write ? 022 : 077)) != 0;
#endif
}

/// Lets everyone add and remove the entries of folder p (and this user keep all rights);
/// false when the system refuses.
inline bool LetEveryoneWrite(const std::filesystem::path& p) {
#ifdef _WIN32
    PSID everyone = nullptr;
    if (!ConvertStringSidToSidW(L"S-1-1-0", &everyone)) return false;
    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = FILE_ALL_ACCESS;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    ACL* acl = nullptr;
    DWORD failure = SetEntriesInAclW(1, &entry, nullptr, &acl);
    if (failure == ERROR_SUCCESS)
        failure = SetNamedSecurityInfoW(const_cast<wchar_t*>(p.c_str()), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr);
    LocalFree(acl);
    LocalFree(everyone);
    return failure == ERROR_SUCCESS && OthersMayUse(p, true);
#else
    std::error_code ec;
    std::filesystem::permissions(p, std::filesystem::perms::all, ec);
    return !ec;
#endif
}

/// Lowers the limit of the size of the files this process writes to bytes while it lives, a
/// write beyond it failing (with EFBIG) instead of ending the process; !set() where the
/// system has no such limit.
class ScopedFileSizeLimit {
  public:
    explicit ScopedFileSizeLimit(std::uint64_t bytes) {
#ifdef _WIN32
        (void)bytes;
#else
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(bytes);
        set_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
#endif
    }
    ~ScopedFileSizeLimit() {
#ifndef _WIN32
        if (!set_) return;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
#endif
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    [[nodiscard]] bool set() const {
        return set_;
    }

  private:
    bool set_ = false;
#ifndef _WIN32
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
#endif
};

/// A socket bound to a name in the file system while it lives; !bound() where the system
/// has none (or the name is too long).
class BoundSocket {
  public:
    explicit BoundSocket(const std::filesystem::path& p) {
#ifdef _WIN32
        (void)p;
#else
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = p.string();
        if (fd_ < 0 || name.size() >= sizeof address.sun_path) return;
        name.copy(address.sun_path, name.size());
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
#endif
    }
    ~BoundSocket() {
#ifndef _WIN32
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    [[nodiscard]] bool bound() const {
        return bound_;
    }

  private:
    int fd_ = -1;
    bool bound_ = false;
};

/// A pseudo terminal of the size given while it lives, its stream() written to as a program's
/// output would be; a null stream() where the system has none.
class PseudoTerminal {
  public:
    PseudoTerminal(int columns, int rows) {
#ifdef _WIN32
        (void)columns;
        (void)rows;
#else
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        int slave = -1;
        if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
        stream_ = ::fdopen(slave, "w");
        if (stream_ == nullptr) ::close(slave);
#endif
    }
    ~PseudoTerminal() {
        if (stream_ != nullptr) std::fclose(stream_);
#ifndef _WIN32
        if (master_ >= 0) ::close(master_);
#endif
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    [[nodiscard]] std::FILE* stream() const {
        return stream_;
    }

  private:
    std::FILE* stream_ = nullptr;
    int master_ = -1;
};

/// A character device every process may open that is neither a file nor a terminal.
#ifdef _WIN32
inline constexpr const char* kNullDevice = "NUL";
#else
inline constexpr const char* kNullDevice = "/dev/null";
#endif

/// The interrupts a test can send this process (SendInterrupt), each as the number
/// InterruptCatcher::wait() gives: Ctrl-C only on Windows (wine generates no Ctrl-Break).
#ifdef _WIN32
inline constexpr int kInterrupts[] = {SIGINT};
#else
inline constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
#endif

/// Sends this process the interrupt (one of kInterrupts) as the system would: raise() on
/// POSIX; a Ctrl-C event of the console on Windows, on a console of the process's own (made
/// when it has none).  False when it cannot be sent without reaching other programs too
/// (a console that others share) or the system refuses.
inline bool SendInterrupt(int interrupt) {
#ifdef _WIN32
    if (interrupt != SIGINT) return false;
    DWORD attached[2];
    if (GetConsoleProcessList(attached, 2) == 0) {
        // No console (wine without a terminal, a detached program): a hidden one of our own,
        // which does not take the standard handles of a redirected output.
        FreeConsole();
        if (!AllocConsole()) return false;
    }
    if (GetConsoleProcessList(attached, 2) != 1) return false;
    return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
#else
    return std::raise(interrupt) == 0;
#endif
}

/// Sends interrupt (caught by then) to a thread blocked reading an empty pipe and tells
/// whether its read gave up with EINTR rather than going on; nullopt where the system has no
/// signals that break into a call.
inline std::optional<bool> ABlockedReadGivesUp(int interrupt) {
#ifdef _WIN32
    (void)interrupt;
    return std::nullopt;
#else
    int ends[2];
    if (::pipe(ends) != 0) return std::nullopt;
    std::atomic<int> outcome{0};  // 1: gave up, 2: read a byte
    std::thread reader([&] {
        char c = 0;
        const ssize_t n = ::read(ends[0], &c, 1);
        outcome = n < 0 && errno == EINTR ? 1 : 2;
    });
    // Time to reach the read; the signal then stops the reader's thread and no other.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::pthread_kill(reader.native_handle(), interrupt);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool gaveUp = outcome == 1;
    if (!gaveUp) {
        [[maybe_unused]] const ssize_t n = ::write(ends[1], "x", 1);  // ends the read
    }
    reader.join();
    ::close(ends[0]);
    ::close(ends[1]);
    return gaveUp;
#endif
}

/// A handler of the interrupts installed before the code under test: it records the last
/// interrupt that reached it, so that a test can tell whether the code under test caught
/// one or gave it back.  Removed again at destruction.
class EarlierInterruptHandler {
  public:
    EarlierInterruptHandler() {
        last_ = 0;
#ifdef _WIN32
        SetConsoleCtrlHandler(&OnControl, TRUE);
#else
        for (const int s : kInterrupts) std::signal(s, &OnSignal);
#endif
    }
    ~EarlierInterruptHandler() {
#ifdef _WIN32
        SetConsoleCtrlHandler(&OnControl, FALSE);
#else
        for (const int s : kInterrupts) std::signal(s, SIG_DFL);
#endif
    }
    EarlierInterruptHandler(const EarlierInterruptHandler&) = delete;
    EarlierInterruptHandler& operator=(const EarlierInterruptHandler&) = delete;

    /// The last interrupt that reached this handler (0: none), waiting up to timeout for one
    /// (Windows calls its handlers on a thread of their own, a little later).
    int last(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (last_ == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return last_;
    }
    void forget() {
        last_ = 0;
    }

  private:
#ifdef _WIN32
    static BOOL WINAPI OnControl(DWORD event) {
        last_ = event == CTRL_C_EVENT ? SIGINT : SIGBREAK;
        return TRUE;
    }
#else
    static void OnSignal(int signal) {
        last_ = signal;
    }
#endif
    static inline std::atomic<int> last_{0};
};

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

/// Skips the rest of a test where what it checks (named by what) exists on Windows only.
#define TQ_SKIP_UNLESS_WINDOWS(what) \
    if (::tq::test::kPosixSystem) GTEST_SKIP() << what << " exist only on Windows"
