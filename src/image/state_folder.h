#pragma once
// The program's private state folders (calibration backups and their journal): made for this
// user alone, and refused when someone else could have planted or changed what is in them.

#include <filesystem>
#include <string>

namespace tq {

/// Creates dir (and its parents) when missing, with mode 0700 for dir itself.  An existing dir
/// owned by this user loses any group and other access; one that another user owns, that is
/// not a folder, or that others may write (and that this user cannot make private) is refused.
/// False with the reason, naming the folder, in *error.
bool EnsurePrivateFolder(const std::filesystem::path& dir, std::string* error);

/// Opens a new file dir/name for writing with mode 0600: never an existing file, and never
/// through a symbolic link planted under that name.  The descriptor, or -1 with errno set.
int CreatePrivateFile(const std::filesystem::path& path);

/// Makes the folder's entries (a file just created, renamed or removed) durable.
bool SyncFolder(const std::filesystem::path& dir);

}  // namespace tq
