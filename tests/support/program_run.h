#pragma once
// Runs one of the built programs as a user's shell would, on every system: standard input
// from the null device, standard output and standard error into one pipe, in the order
// written; optionally interrupted (Ctrl-C on a terminal) once a line has been written.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace tq::test {

struct ProgramRun {
    int status = -1;  ///< its exit status; -1 when it did not start or ended by a signal
    std::string out;  ///< standard output and standard error, in the order written, lines
                      ///< ending in LF (a Windows program's CR LF made LF)
};

struct RunOptions {
    /// "NAME=VALUE" sets a variable for the program, "NAME" alone takes it away.
    std::vector<std::string> env;
    /// Once a line starting with this has been written (empty: never)...
    std::string interruptAt;
    /// ...the program is interrupted this many times, 50 ms apart: SIGINT on POSIX, the
    /// console's Ctrl-C on Windows.
    int interrupts = 1;
};

/// The path of the built program name (TQ_BIN_DIR), with the system's suffix.
inline std::string ProgramPath(const std::string& name) {
#ifdef _WIN32
    return std::string(TQ_BIN_DIR) + "/" + name + ".exe";
#else
    return std::string(TQ_BIN_DIR) + "/" + name;
#endif
}

#ifdef _WIN32

namespace detail {

inline std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

/// arg quoted so that the program's C runtime splits it back into the same argument.
inline std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

/// This process's environment with changes applied, as CreateProcessW takes it.
inline std::wstring Environment(const std::vector<std::string>& changes) {
    std::vector<std::wstring> vars;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) vars.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    for (const auto& change : changes) {
        const std::wstring wide = Wide(change);
        const std::wstring name = wide.substr(0, wide.find(L'='));
        std::erase_if(vars, [&](const std::wstring& var) {
            return var.size() > name.size() && var[name.size()] == L'=' &&
                   _wcsnicmp(var.c_str(), name.c_str(), name.size()) == 0;
        });
        if (wide.find(L'=') != std::wstring::npos) vars.push_back(wide);
    }
    std::wstring block;
    for (const auto& var : vars) block += var + L'\0';
    return block + L'\0';
}

inline BOOL WINAPI LetCtrlCPass(DWORD event) {
    return event == CTRL_C_EVENT ? TRUE : FALSE;
}

}  // namespace detail

inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& options = {}) {
    ProgramRun run;
    if (!options.interruptAt.empty()) {
        // Ctrl-C reaches every program of a console, this one too, which lets it pass.  A
        // console of our own, which the program then shares with us alone: without one (wine
        // with its output redirected) there is nothing to send it on, and one shared with
        // others (ctest, a shell) would interrupt them as well.
        SetConsoleCtrlHandler(&detail::LetCtrlCPass, TRUE);
        DWORD attached[2];
        if (GetConsoleProcessList(attached, 2) != 1) {
            FreeConsole();
            AllocConsole();
        }
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    std::wstring commandLine = detail::Quoted(detail::Wide(program));
    for (const auto& arg : args) commandLine += L" " + detail::Quoted(detail::Wide(arg));
    std::wstring environment = detail::Environment(options.env);
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(detail::Wide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (!started) {
        CloseHandle(readEnd);
        return run;
    }
    bool interrupted = options.interruptAt.empty();
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        run.out.append(buffer, n);
        if (!interrupted && run.out.find("\n" + options.interruptAt) != std::string::npos) {
            for (int i = 0; i < options.interrupts; ++i) {
                if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            }
            interrupted = true;
        }
    }
    CloseHandle(readEnd);
    // A Windows program ends its lines in CR LF: the tests compare the lines themselves.
    std::string lines;
    for (std::size_t i = 0; i < run.out.size(); ++i)
        if (run.out[i] != '\r' || i + 1 >= run.out.size() || run.out[i + 1] != '\n')
            lines += run.out[i];
    run.out = std::move(lines);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) run.status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // A sanitiser's or the runtime's abort is no exit status a test expects.
    if (run.status < 0 || run.status > 255) run.status = -1;
    return run;
}

#else

inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& options = {}) {
    ProgramRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        for (const auto& change : options.env) {
            const std::size_t eq = change.find('=');
            if (eq == std::string::npos) {
                unsetenv(change.c_str());
            } else {
                setenv(change.substr(0, eq).c_str(), change.c_str() + eq + 1, 1);
            }
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return run;
    }
    bool interrupted = options.interruptAt.empty();
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        run.out.append(buffer, static_cast<std::size_t>(n));
        if (!interrupted && run.out.find("\n" + options.interruptAt) != std::string::npos) {
            for (int i = 0; i < options.interrupts; ++i) {
                if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                kill(pid, SIGINT);
            }
            interrupted = true;
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

#endif

}  // namespace tq::test
