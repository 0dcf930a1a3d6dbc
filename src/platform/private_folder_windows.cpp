// EnsurePrivateFolder (platform/files.h) on Windows: what a folder's mode and owner are on
// POSIX, its owner and its access list are here.
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <memory>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/windows_text.h"

namespace tq {

namespace {

namespace fs = std::filesystem;
using windows::Narrow;

bool Fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};
template <typename T>
using LocalPtr = std::unique_ptr<T, LocalFreer>;

// The user this process runs as, and the owner it gives what it creates (the same user,
// or the Administrators group for an elevated administrator); empty when the token cannot
// be read.
struct Token {
    std::vector<BYTE> user;
    std::vector<BYTE> owner;
    [[nodiscard]] PSID userSid() const {
        return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    }
    [[nodiscard]] PSID ownerSid() const {
        return reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner;
    }
};

std::vector<BYTE> TokenPart(HANDLE token, TOKEN_INFORMATION_CLASS part) {
    DWORD size = 0;
    GetTokenInformation(token, part, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token, part, buffer.data(), size, &size)) return {};
    return buffer;
}

bool ReadToken(Token* token) {
    HANDLE handle = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &handle)) return false;
    token->user = TokenPart(handle, TokenUser);
    token->owner = TokenPart(handle, TokenOwner);
    CloseHandle(handle);
    return !token->user.empty() && !token->owner.empty();
}

std::string SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return "unknown";
    const LocalPtr<wchar_t> freed(text);
    return Narrow(text);
}

// An access list of one entry: everything for the user, passed on to what the folder holds.
LocalPtr<ACL> PrivateAcl(PSID user, DWORD* failure) {
    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = FILE_ALL_ACCESS;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(user);
    ACL* acl = nullptr;
    *failure = SetEntriesInAclW(1, &entry, nullptr, &acl);
    return LocalPtr<ACL>(*failure == ERROR_SUCCESS ? acl : nullptr);
}

// Those whose write access to a folder of this user's is no danger: the user, the owner the
// process gives its files, the system and the administrators (who may take any folder anyway,
// as root may on POSIX).
bool Trusted(PSID sid, const Token& token) {
    return EqualSid(sid, token.userSid()) || EqualSid(sid, token.ownerSid()) ||
           IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Whether acl lets anyone but the trusted put, remove or rename entries of the folder, or
// change who may: no list at all lets everyone.
bool OthersMayWrite(const ACL* acl, const Token& token) {
    if (acl == nullptr) return true;
    constexpr DWORD kWrite = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE |
                             WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(acl), i, &entry)) return true;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        auto* sid = reinterpret_cast<PSID>(const_cast<DWORD*>(&allowed->SidStart));
        if ((allowed->Mask & kWrite) != 0 && !Trusted(sid, token)) return true;
    }
    return false;
}

// The owner and access list of an existing dir; the system's error code.
struct Security {
    PSID owner = nullptr;
    ACL* acl = nullptr;
    LocalPtr<void> descriptor;
};
DWORD ReadSecurity(const fs::path& dir, Security* security) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD result = GetNamedSecurityInfoW(
        dir.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &security->owner, nullptr, &security->acl, nullptr, &descriptor);
    security->descriptor.reset(descriptor);
    return result;
}

// Creates dir and the folders above it that are missing, each with the private list alone
// (not the one its parent would pass on).
bool CreatePrivate(const fs::path& dir, const Token& token, std::string* error) {
    DWORD failure = ERROR_SUCCESS;
    const LocalPtr<ACL> acl = PrivateAcl(token.userSid(), &failure);
    SECURITY_DESCRIPTOR descriptor{};
    if (!acl || !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl.get(), FALSE) ||
        !SetSecurityDescriptorOwner(&descriptor, token.userSid(), FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return Fail(error, "cannot create " + Narrow(dir.wstring()) + ": " +
                               windows::ReasonOf(acl ? GetLastError() : failure));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    fs::path made;
    for (const auto& part : dir) {
        made /= part;
        // A drive's root or a share refuses to be made: it is there.
        if (!CreateDirectoryW(made.c_str(), &attributes) &&
            GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_ACCESS_DENIED)
            return Fail(error, "cannot create " + Narrow(made.wstring()) + ": " +
                                   windows::ReasonOf(GetLastError()));
    }
    return true;
}

}  // namespace

bool EnsurePrivateFolder(const fs::path& dir, std::string* error) {
    const std::string name = Narrow(dir.wstring());
    Token token;
    if (!ReadToken(&token))
        return Fail(error, "cannot use " + name + ": " + windows::ReasonOf(GetLastError()));
    std::error_code ec;
    fs::file_status st = fs::symlink_status(dir, ec);
    if (!fs::exists(st)) {
        if (!CreatePrivate(dir, token, error)) return false;
        st = fs::symlink_status(dir, ec);
        if (ec) return Fail(error, "cannot use " + name + ": " + ec.message());
    }
    if (fs::is_symlink(st))
        return Fail(error, name + " is a symbolic link, not a folder of this user's: refused");
    if (!fs::is_directory(st)) return Fail(error, name + " is not a folder: refused");

    Security security;
    if (const DWORD failure = ReadSecurity(dir, &security); failure != ERROR_SUCCESS)
        return Fail(error, "cannot use " + name + ": " + windows::ReasonOf(failure));
    if (security.owner == nullptr ||
        (!EqualSid(security.owner, token.userSid()) && !EqualSid(security.owner, token.ownerSid())))
        return Fail(error, name + " belongs to another user (" +
                               (security.owner != nullptr ? SidText(security.owner) : "none") +
                               "): refused");
    if (!OthersMayWrite(security.acl, token)) return true;

    // This user's, but open to others: given the private list, as a mode loses group and other
    // access on POSIX.
    DWORD failure = ERROR_SUCCESS;
    const LocalPtr<ACL> acl = PrivateAcl(token.userSid(), &failure);
    if (acl) {
        std::wstring path = dir.wstring();
        failure =
            SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, acl.get(), nullptr);
    }
    if (failure == ERROR_SUCCESS) failure = ReadSecurity(dir, &security);
    if (failure == ERROR_SUCCESS && !OthersMayWrite(security.acl, token)) return true;
    return Fail(error, name + " can be written by other users and cannot be made private (" +
                           (failure != ERROR_SUCCESS ? windows::ReasonOf(failure)
                                                     : std::string("its access list stays open")) +
                           "): refused");
}

std::string PrivacyProblem(const fs::path& path, const char* kind, const char*) {
    const std::string what = std::string("the ") + kind + " " + Narrow(path.wstring());
    Token token;
    if (!ReadToken(&token)) return windows::ReasonOf(GetLastError());
    Security security;
    if (const DWORD result = ReadSecurity(path, &security); result != ERROR_SUCCESS)
        return windows::ReasonOf(result);
    if (!EqualSid(security.owner, token.userSid())) return what + " belongs to another user";
    if (OthersMayWrite(security.acl, token))
        return "others can write to " + what + ": its access list lets them";
    return {};
}

}  // namespace tq
