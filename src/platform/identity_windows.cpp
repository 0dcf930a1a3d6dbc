/*
 * Asks Windows for the host and login names in fixed wide buffers and converts them with Narrow;
 * LoginName falls back to USERNAME.
 */
#include <windows.h>

#include <cstdlib>

#include "platform/identity.h"
#include "platform/windows_text.h"

namespace tq {

std::string HostName() {
    wchar_t name[256] = {};
    DWORD size = sizeof name / sizeof name[0];
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
    // On success size leaves out the NUL, unlike GetUserNameW's count, so nothing is subtracted.
    return windows::Narrow(std::wstring_view(name, size));
}

std::string LoginName() {
    wchar_t name[257] = {};  // a user name is at most 256 characters
    DWORD size = sizeof name / sizeof name[0];
    if (GetUserNameW(name, &size) && size > 1)
        return windows::Narrow(std::wstring_view(name, size - 1));  // size counts the NUL
    const wchar_t* user = _wgetenv(L"USERNAME");
    return user != nullptr ? windows::Narrow(user) : "";
}

}  // namespace tq
