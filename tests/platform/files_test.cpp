#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_file.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(OpenRegularFile, ReadsRegularFilesAndLinksToThemAndNamesEverythingElse) {
    test::TempFolder folder;
    const auto file = folder.write("plain.hex", "0123456789");
    fs::create_symlink("plain.hex", folder.path() / "link.hex");
    fs::create_directories(folder.path() / "folder");
    ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);  // no writer: never blocks
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (folder.path() / "sock").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const struct {
        std::string path;
        std::string why;  // empty: opened
    } cases[] = {
        {file, ""},
        {(folder.path() / "link.hex").string(), ""},
        {(folder.path() / "missing.hex").string(), "No such file or directory"},
        {(folder.path() / "folder").string(), "it is a directory"},
        {(folder.path() / "fifo").string(), "it is a FIFO, not a regular file"},
        {"/dev/zero", "it is a device, not a regular file"},
        {socketPath, "No such device or address"},  // a socket cannot be opened at all
    };
    for (const auto& c : cases) {
        std::uint64_t size = 0;
        std::string why;
        const InputFile opened = OpenRegularFile(c.path, &size, &why);
        EXPECT_EQ(opened.isOpen(), c.why.empty()) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
        if (!opened.isOpen()) continue;
        EXPECT_EQ(size, 10U) << c.path;
        char chunk[16];
        EXPECT_EQ(opened.readSome(chunk, sizeof chunk, &why), 10) << c.path;
        EXPECT_EQ(std::string(chunk, 10), "0123456789");
        EXPECT_EQ(opened.readSome(chunk, sizeof chunk, &why), 0) << c.path;
    }
    ::close(sock);
}

TEST(InputFile, PermissionsAreThoseOfTheOpenFile) {
    test::TempFolder folder;
    const auto file = folder.write("settings.toml", "x");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    std::uint64_t size = 0;
    const InputFile opened = OpenRegularFile(file, &size, nullptr);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);  // changed after the open: the same file
    EXPECT_EQ(opened.permissions(), 0600U);
    EXPECT_EQ(InputFile().permissions(), std::nullopt);
}

TEST(WriteNewPrivateFile, WritesOnlyANewFileOfThisUsersAlone) {
    test::TempFolder folder;
    const auto path = folder.path() / "backup.hex";
    ASSERT_EQ(WriteNewPrivateFile(path, "block"), 0);
    EXPECT_EQ(ReadAll(path), "block");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);

    // An earlier file is never replaced, and a link planted under the name is not followed.
    EXPECT_EQ(WriteNewPrivateFile(path, "other"), EEXIST);
    EXPECT_EQ(ReadAll(path), "block");
    fs::create_symlink("elsewhere.hex", folder.path() / "planted.hex");
    EXPECT_EQ(WriteNewPrivateFile(folder.path() / "planted.hex", "x"), EEXIST);
    EXPECT_FALSE(fs::exists(folder.path() / "elsewhere.hex"));

    EXPECT_EQ(WriteNewPrivateFile(folder.path() / "none" / "x.hex", "x"), ENOENT);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 2);
}

TEST(WriteFileAtomically, AFailedWriteKeepsTheOldFileWhole) {
    test::TempFolder folder;
    const auto old = folder.write("report.html", "old page");
    std::string error;

    // The write fails half way (a file size limit, as a full disk would): EFBIG, not a signal.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = WriteFileAtomically(old, "a new page, longer than the limit", &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "Cannot write " + old + ": " + std::strerror(EFBIG));
    EXPECT_EQ(ReadAll(old), "old page");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);  // no temporary

    // No temporary file can be made beside it (root writes into a read-only folder anyway).
    if (::geteuid() == 0) return;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0500), 0);
    EXPECT_FALSE(WriteFileAtomically(old, "new page", &error));
    ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
    EXPECT_EQ(error, "Cannot write " + old + ": Permission denied");
    EXPECT_EQ(ReadAll(old), "old page");
}

}  // namespace
}  // namespace tq
