/*
 * Creates or vets a folder for the current user alone, opens new files with access for that user
 * only, and flushes a folder's entries to disk. EnsurePrivateFolder makes missing folders and then
 * puts new and existing ones through the same checks of type, owner and mode.
 */
#include "image/state_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image/text_format.h"

namespace tq {

namespace {

bool Fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

}  // namespace

bool EnsurePrivateFolder(const std::filesystem::path& dir, std::string* error) {
    const std::string name = dir.string();
    struct stat st {};
    // lstat does not follow a link in the last component, so a symbolic link is seen as such and
    // refused below instead of being judged by its target.
    if (::lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return Fail(error, Format("cannot create %s: %s", name.c_str(), std::strerror(errno)));
        // Every folder made here is private, whatever the umask: the state folder above the
        // calibration folder holds the records' outbox as well.
        std::filesystem::path made;
        // made grows by one component at a time: for /a/b it is /, then /a, then /a/b. Parents
        // that exist answer EEXIST and keep their mode.
        for (const auto& part : dir) {
            made /= part;
            if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
                return Fail(error,
                            Format("cannot create %s: %s", made.c_str(), std::strerror(errno)));
        }
        // EEXIST does not tell what stands under the name or who made it, so dir is looked at
        // afresh and must still pass the checks below.
        if (::lstat(dir.c_str(), &st) != 0)
            return Fail(error, Format("cannot use %s: %s", name.c_str(), std::strerror(errno)));
    }
    if (S_ISLNK(st.st_mode))
        return Fail(error, Format("%s is a symbolic link, not a folder of this user's: refused",
                                  name.c_str()));
    if (!S_ISDIR(st.st_mode))
        return Fail(error, Format("%s is not a folder: refused", name.c_str()));
    if (st.st_uid != ::geteuid())
        return Fail(error, Format("%s belongs to another user (uid %u): refused", name.c_str(),
                                  static_cast<unsigned>(st.st_uid)));
    // Mode 0755 is cut to 0700. If chmod fails, 0755 is still accepted because others can only
    // read there, while 0775 is refused for its group write bit (mask 022).
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 0700) != 0 &&
        (st.st_mode & 022) != 0)
        return Fail(error, Format("%s can be written by other users and cannot be made private "
                                  "(%s): refused",
                                  name.c_str(), std::strerror(errno)));
    return true;
}

int CreatePrivateFile(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool SyncFolder(const std::filesystem::path& dir) {
    // Syncing a file does not by itself make its directory entry durable, so the folder gets a
    // descriptor and an fsync of its own.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace tq
