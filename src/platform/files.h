#pragma once
// Files as the system gives them: reading only regular files, replacing a file whole, and the
// private files and folders of the program's state (this user's alone, made durable with
// their folder).  Reasons are the system's own words ("Permission denied").

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tq {

/// A file opened for reading that closes itself.
class InputFile {
  public:
    InputFile() = default;
    explicit InputFile(int fd) : fd_(fd) {}
    InputFile(InputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

    /// Reads up to size bytes into buffer (an interrupted read is retried): the count, 0 at the
    /// end of the file, or -1 with *why set to the system's reason.
    std::ptrdiff_t readSome(char* buffer, std::size_t size, std::string* why) const;

    /// The file's permission bits (07777), or nullopt when the system cannot tell.
    [[nodiscard]] std::optional<unsigned> permissions() const;

  private:
    friend InputFile OpenRegularFile(const std::string& path, std::uint64_t* size,
                                     std::string* why);
    int fd_ = -1;
};

InputFile OpenRegularFile(const std::string& path, std::uint64_t* size, std::string* why);

/// Opens path for reading when it is a regular file (a link is followed), without blocking on
/// a FIFO and without reading a byte of anything else; *size is its size.  Otherwise a closed
/// InputFile, and *why says what is wrong: the system's reason, "it is a directory", "it is a
/// FIFO, not a regular file", "it is a device, not a regular file", "it is a socket, not a
/// regular file" or "it is not a regular file".
InputFile OpenRegularFile(const std::string& path, std::uint64_t* size, std::string* why);

/// path with its symbolic links followed (relative links from the link's folder) as far as
/// they lead: the file a write through path would reach, existing or not.
std::string ResolveSymlinks(const std::string& path);

/// Writes text to path through a temporary file in the same folder that is then renamed over
/// path: a failed write never leaves a partial file, and an existing file is either kept whole
/// or replaced whole.  A symbolic link is written through: its target is replaced (the
/// temporary file lies in the target's folder) and the link stays.  An existing file that is
/// not a regular file (a device, FIFO, socket or folder) is never replaced: refused with "not
/// a regular file".  The new file gets the mode a newly created file would.  On failure
/// returns false with the reason, naming the file ("Cannot write PATH: ..."), in *error when
/// error is given.
bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* error);

/// What makes two names the same existing file: on POSIX its device and inode.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool regular = true;  ///< a regular file (not a folder, device, FIFO or socket)
};

/// The identity of the file path names (after symbolic links); nullopt when there is none.
std::optional<FileIdentity> IdentityOfFile(const std::string& path);

/// Creates dir (and its parents) when missing, each folder made this user's alone: mode 0700
/// on POSIX, on Windows owned by this user with an access list (not inherited) of this user's
/// only.  An existing dir owned by this user loses any group and other access (on Windows: an
/// access list that lets others than this user, the system and the administrators write is
/// replaced by the private one); one that another user owns, that is not a folder, or that
/// others may write (and that this user cannot make private) is refused.  False with the
/// reason, naming the folder, in *error.
bool EnsurePrivateFolder(const std::filesystem::path& dir, std::string* error);

/// Writes text into a new file path (mode 0600: this user's alone), synced with its folder:
/// never over an existing file, and never through a symbolic link planted under that name.
/// 0 when written; EEXIST when the name is taken (nothing is touched); otherwise the errno of
/// what failed, and no file is left behind.
int WriteNewPrivateFile(const std::filesystem::path& path, std::string_view text);

/// Why what path names (itself, not a link's target; kind "folder" or "file", for the text)
/// may not hold what its user alone may change, "" when it may: "the KIND PATH belongs to
/// another user", or others may write to it ("others can write to the KIND PATH (mode 0775):
/// run chmod FIX PATH" on POSIX, fix being the mode that mends it; on Windows its access list
/// lets others than this user, the system and the administrators write), or the system's
/// reason it cannot be read.
std::string PrivacyProblem(const std::filesystem::path& path, const char* kind, const char* fix);

/// Makes the folder's entries (a file just created, renamed or removed) durable.
bool SyncFolder(const std::filesystem::path& dir);

}  // namespace tq
