#include <windows.h>

#include "platform/process.h"

namespace tq {

namespace {

/// The creation time of the process handle's process, in 100 ns units ("" when unknown).
std::string CreationTime(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return {};
    const unsigned long long time =
        (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return std::to_string(time);
}

}  // namespace

ProcessIdentity CurrentProcess() {
    return {static_cast<std::int64_t>(GetCurrentProcessId()), CreationTime(GetCurrentProcess())};
}

ProcessState StateOf(const ProcessIdentity& identity) {
    if (identity.pid <= 0) return ProcessState::Running;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                 static_cast<DWORD>(identity.pid));
    if (process == nullptr)
        return GetLastError() == ERROR_INVALID_PARAMETER ? ProcessState::Ended
                                                         : ProcessState::Running;
    // A handle stays valid after the process ended, until it is closed.
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    const std::string created = CreationTime(process);
    CloseHandle(process);
    if (ended) return ProcessState::Ended;
    if (!identity.mark.empty() && !created.empty() && created != identity.mark)
        return ProcessState::Ended;
    return ProcessState::Running;
}

}  // namespace tq
