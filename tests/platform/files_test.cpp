/*
 * Runs the file helpers against real files in a temporary folder that each test makes for itself.
 * Tables pair a path with the exact error text expected, where an empty text stands for success.
 * After writes the tests also count the entries of the folder, so that a stray temporary file or a
 * half-made one fails them. Cases that need POSIX modes, links or limits are skipped elsewhere,
 * and those that need a second user are skipped where a folder cannot be given away.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "support/system_env.h"
#include "support/temp_file.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are on disk. A file that cannot be opened reads as an
// empty string, so only a comparison with non-empty text also proves that the file exists.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts from the first entry to the default-constructed end iterator, {}. Links and subfolders
// count as one each and subfolders are not entered: report.html, new.html and the folder pages
// give 3.
long EntriesOf(const fs::path& folder) {
    return static_cast<long>(std::distance(fs::directory_iterator(folder), {}));
}

struct OpenCase {
    std::string path;
    std::string why;  // empty: opened
};

// Opens c.path, which holds "0123456789" when it opens, and reads it whole.
void ExpectOpened(const OpenCase& c) {
    std::uint64_t size = 0;
    std::string why;
    const InputFile opened = OpenRegularFile(c.path, &size, &why);
    EXPECT_EQ(opened.isOpen(), c.why.empty()) << c.path;
    // A successful open must leave why empty, so this one comparison serves both outcomes.
    EXPECT_EQ(why, c.why) << c.path;
    if (!opened.isOpen()) return;
    EXPECT_EQ(size, 10U) << c.path;
    // Larger than the file, so the first read has to return the 10 bytes that are there and not
    // the 16 asked for.
    char chunk[16];
    EXPECT_EQ(opened.readSome(chunk, sizeof chunk, &why), 10) << c.path;
    EXPECT_EQ(std::string(chunk, 10), "0123456789");
    // The first read took everything, so at the end of the file the result is 0, not an error.
    EXPECT_EQ(opened.readSome(chunk, sizeof chunk, &why), 0) << c.path;
}

TEST(OpenRegularFile, ReadsRegularFilesAndRefusesFoldersAndDevices) {
    test::TempFolder folder;
    const auto file = folder.write("plain.hex", "0123456789");
    fs::create_directories(folder.path() / "folder");
    // Nothing here is skipped by platform, so these reasons are expected word for word wherever
    // the test runs.
    const OpenCase cases[] = {
        {file, ""},
        {(folder.path() / "missing.hex").string(), "No such file or directory"},
        {(folder.path() / "folder").string(), "it is a directory"},
        {test::kNullDevice, "it is a device, not a regular file"},
    };
    for (const auto& c : cases) ExpectOpened(c);
}

TEST(OpenRegularFile, FollowsLinksAndNamesFifosAndSockets) {
    TQ_SKIP_UNLESS_POSIX("FIFOs, sockets and symbolic links made by std::filesystem");
    test::TempFolder folder;
    folder.write("plain.hex", "0123456789");
    // The target is relative, so it is resolved against the folder that holds the link, not the
    // working directory.
    fs::create_symlink("plain.hex", folder.path() / "link.hex");
    // A plain blocking open of a FIFO for reading waits for a writer, so an open of that kind
    // would hang the test instead of failing it.
    ASSERT_TRUE(test::MakeFifo(folder.path() / "fifo"));  // no writer: never blocks
    const test::BoundSocket socket(folder.path() / "sock");
    ASSERT_TRUE(socket.bound());
    const OpenCase cases[] = {
        {(folder.path() / "link.hex").string(), ""},
        {(folder.path() / "fifo").string(), "it is a FIFO, not a regular file"},
        {"/dev/zero", "it is a device, not a regular file"},
        {(folder.path() / "sock").string(), "No such device or address"},  // never opened
    };
    for (const auto& c : cases) ExpectOpened(c);
}

TEST(InputFile, PermissionsAreThoseOfTheOpenFile) {
    test::TempFolder folder;
    const auto file = folder.write("settings.toml", "x");
    // Differs from the 0400 set after the open, so a mode remembered from the time of the open
    // would show.
    fs::permissions(file, fs::perms(0640));
    std::uint64_t size = 0;
    const InputFile opened = OpenRegularFile(file, &size, nullptr);
    ASSERT_TRUE(opened.isOpen());
    // Changed after the open: the same file.  Windows has the owner's bits only (read-only or
    // not), POSIX all of them.
    fs::permissions(file, fs::perms(0400));
    EXPECT_EQ(opened.permissions(), 0400U);
    fs::permissions(file, fs::perms(0600));  // a read-only file could not be removed on Windows
    // An InputFile without a file reports nullopt, not 0, which is a mode a real file can have.
    EXPECT_EQ(InputFile().permissions(), std::nullopt);
}

TEST(WriteNewPrivateFile, WritesOnlyANewFile) {
    test::TempFolder folder;
    const auto path = folder.path() / "backup.hex";
    // The result is 0 or an errno value, which tells a name already taken (EEXIST) from a missing
    // folder (ENOENT).
    ASSERT_EQ(WriteNewPrivateFile(path, "block"), 0);
    EXPECT_EQ(ReadAll(path), "block");

    // An earlier file is never replaced; a missing folder leaves nothing behind.
    EXPECT_EQ(WriteNewPrivateFile(path, "other"), EEXIST);
    // An open that truncated the file before the call was refused would show here.
    EXPECT_EQ(ReadAll(path), "block");
    EXPECT_EQ(WriteNewPrivateFile(folder.path() / "none" / "x.hex", "x"), ENOENT);
    // Only backup.hex is there: the folder none was not created on the way.
    EXPECT_EQ(EntriesOf(folder.path()), 1);
}

TEST(WriteNewPrivateFile, MakesTheFileThisUsersAloneAndNeverFollowsALink) {
    TQ_SKIP_UNLESS_POSIX("file modes and symbolic links made by std::filesystem");
    test::TempFolder folder;
    const auto path = folder.path() / "backup.hex";
    ASSERT_EQ(WriteNewPrivateFile(path, "block"), 0);
    EXPECT_EQ(test::FileMode(path), 0600U);
    // The link dangles. An open that followed it would create elsewhere.hex, so the link's own
    // name has to count as taken.
    fs::create_symlink("elsewhere.hex", folder.path() / "planted.hex");
    EXPECT_EQ(WriteNewPrivateFile(folder.path() / "planted.hex", "x"), EEXIST);
    EXPECT_FALSE(fs::exists(folder.path() / "elsewhere.hex"));
    // backup.hex and the link, which is an entry although its target does not exist.
    EXPECT_EQ(EntriesOf(folder.path()), 2);
}

TEST(WriteFileAtomically, ReplacesOrCreatesTheFileWholeAndNothingElse) {
    test::TempFolder folder;
    const auto old = folder.write("report.html", "old page");
    fs::create_directories(folder.path() / "pages");
    const std::string fresh = (folder.path() / "new.html").string();
    const std::string missing = (folder.path() / "none" / "x.html").string();
    const std::string pages = (folder.path() / "pages").string();
    const struct {
        std::string path;
        std::string error;  // empty: written
    } cases[] = {
        {old, ""},
        {fresh, ""},
        {pages, "Cannot write " + pages + ": not a regular file"},
        {missing, "Cannot write " + missing + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        // Starts empty for each case, so the comparison also shows that a success leaves no text
        // in it.
        std::string error;
        EXPECT_EQ(WriteFileAtomically(c.path, "the new page", &error), c.error.empty()) << c.path;
        EXPECT_EQ(error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(ReadAll(c.path), "the new page");
        }
    }
    // No temporary file left beside them, and the folder kept.
    EXPECT_EQ(EntriesOf(folder.path()), 3);
    EXPECT_TRUE(fs::is_directory(pages));
}

TEST(WriteFileAtomically, AFailedWriteKeepsTheOldFileWhole) {
    TQ_SKIP_UNLESS_POSIX("file size limits and folder modes");
    test::TempFolder folder;
    const auto old = folder.write("report.html", "old page");
    std::string error;

    // The write fails half way (a file size limit, as a full disk would): EFBIG, not a signal.
    bool written = true;
    {
        // The text has 33 characters, so a limit of 4 bytes stops the write after it has begun.
        // The block ends the limit before the checks, which read the files and may print.
        const test::ScopedFileSizeLimit limit(4);
        ASSERT_TRUE(limit.set());
        written = WriteFileAtomically(old, "a new page, longer than the limit", &error);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "Cannot write " + old + ": " + std::strerror(EFBIG));
    EXPECT_EQ(ReadAll(old), "old page");
    EXPECT_EQ(EntriesOf(folder.path()), 1);  // no temporary

    // No temporary file can be made beside it (root writes into a read-only folder anyway).
    if (test::RunsAsRoot()) return;
    // 0500 lets the owner list and enter the folder but not add or remove names. The mode of
    // report.html is not touched, so falling back to writing it in place could succeed and would
    // fail this test.
    fs::permissions(folder.path(), fs::perms(0500));
    EXPECT_FALSE(WriteFileAtomically(old, "new page", &error));
    // Given back before the checks, since report.html cannot be removed from a folder without
    // write permission.
    fs::permissions(folder.path(), fs::perms(0700));
    EXPECT_EQ(error, "Cannot write " + old + ": Permission denied");
    EXPECT_EQ(ReadAll(old), "old page");
}

TEST(EnsurePrivateFolder, MakesEveryMissingFolderThisUsersAlone) {
    test::TempFolder folder;
    const fs::path state = folder.path() / "state";
    const fs::path calibration = state / "calibration";
    std::string error;
    ASSERT_TRUE(EnsurePrivateFolder(calibration, &error)) << error;
    // Both levels were missing, so the parent made on the way must be as private as the folder
    // asked for.
    for (const auto& made : {state, calibration}) {
        EXPECT_TRUE(fs::is_directory(made)) << made;
        EXPECT_TRUE(test::OwnedByThisUser(made)) << made;
        EXPECT_FALSE(test::OthersMayUse(made, false)) << made;
    }
    EXPECT_TRUE(EnsurePrivateFolder(calibration, &error)) << error;  // as it is
}

TEST(EnsurePrivateFolder, AFolderOfThisUsersThatOthersMayWriteIsMadePrivate) {
    test::TempFolder folder;
    const fs::path open = folder.path() / "open";
    fs::create_directories(open);
    ASSERT_TRUE(test::LetEveryoneWrite(open));
    std::string error;
    // The folder exists already, so its access has to be narrowed; setting a mode only at creation
    // would not be enough.
    EXPECT_TRUE(EnsurePrivateFolder(open, &error)) << error;
    EXPECT_FALSE(test::OthersMayUse(open, true));
}

TEST(EnsurePrivateFolder, RefusesAFileAndAnotherUsersFolder) {
    test::TempFolder folder;
    const auto file = folder.write("state", "x");
    std::string error;
    EXPECT_FALSE(EnsurePrivateFolder(file, &error));
    EXPECT_EQ(error, fs::path(file).string() + " is not a folder: refused");

    const fs::path theirs = folder.path() / "theirs";
    fs::create_directories(theirs);
    // Changing an owner commonly needs privileges. The file case above has been checked by then,
    // so a skip loses only the rest.
    if (!test::GiveToAnotherUser(theirs))
        GTEST_SKIP() << "this system does not let the tests give a folder to another user";
    EXPECT_FALSE(EnsurePrivateFolder(theirs, &error));
    // rfind with position 0 matches only at the start, so 0 means that the text begins this way.
    // What stands in the parentheses is left open.
    EXPECT_EQ(error.rfind(theirs.string() + " belongs to another user (", 0), 0U) << error;
    EXPECT_NE(error.find("): refused"), std::string::npos) << error;
}

TEST(PrivacyProblem, NamesWhatOthersMayChangeAndWhoseItIs) {
    test::TempFolder folder;
    const fs::path mine = folder.path() / "mine";
    std::string error;
    ASSERT_TRUE(EnsurePrivateFolder(mine, &error)) << error;
    // An empty text means no problem. The last argument is the mode named in the advice: 700 leads
    // to "run chmod 700" below.
    EXPECT_EQ(PrivacyProblem(mine, "folder", "700"), "");

    const fs::path open = folder.path() / "open";
    fs::create_directories(open);
    ASSERT_TRUE(test::LetEveryoneWrite(open));
    const std::string why = PrivacyProblem(open, "folder", "700");
    EXPECT_EQ(why.rfind("others can write to the folder " + open.string(), 0), 0U) << why;
    if (test::kPosixSystem) {
        EXPECT_NE(why.find("(mode 0777): run chmod 700 "), std::string::npos) << why;
    }

    // A path that cannot be examined must give some text, because an empty one would pass it as
    // private.
    EXPECT_NE(PrivacyProblem(folder.path() / "missing", "file", "600"), "");
    const fs::path theirs = folder.path() / "theirs";
    fs::create_directories(theirs);
    if (!test::GiveToAnotherUser(theirs))
        GTEST_SKIP() << "this system does not let the tests give a folder to another user";
    // Compared whole, so no chmod advice may follow: a new mode would not change the owner.
    EXPECT_EQ(PrivacyProblem(theirs, "folder", "700"),
              "the folder " + theirs.string() + " belongs to another user");
}

TEST(SyncFolder, SyncsAFolderOnly) {
    test::TempFolder folder;
    const auto file = folder.write("journal", "x");
    EXPECT_TRUE(SyncFolder(folder.path()));
    // The file exists, so the refusal has to come from its not being a folder.
    EXPECT_FALSE(SyncFolder(file));
    EXPECT_FALSE(SyncFolder(folder.path() / "missing"));
}

TEST(IdentityOfFile, TellsTheSameFileUnderTwoNamesAndWhatIsNoRegularFile) {
    test::TempFolder folder;
    const auto file = folder.write("firmware.hex", "x");
    const auto other = folder.write("other.hex", "x");
    // A second name for the same file, while other.hex is a separate file with the same content.
    // An identity drawn from the content could not tell these apart.
    fs::create_hard_link(file, folder.path() / "again.hex");
    const auto identity = IdentityOfFile(file);
    const auto again = IdentityOfFile((folder.path() / "again.hex").string());
    const auto different = IdentityOfFile(other);
    const auto ofFolder = IdentityOfFile(folder.path().string());
    ASSERT_TRUE(identity && again && different && ofFolder);
    EXPECT_TRUE(identity->regular);
    // Compared as a pair, since an inode number is unique only within its own device.
    EXPECT_EQ(std::tie(identity->device, identity->inode), std::tie(again->device, again->inode));
    EXPECT_NE(std::tie(identity->device, identity->inode),
              std::tie(different->device, different->inode));
    EXPECT_FALSE(ofFolder->regular);
    // No identity at all, because a zeroed one would make two missing paths look like the same
    // file.
    EXPECT_FALSE(IdentityOfFile((folder.path() / "missing").string()).has_value());
}

}  // namespace
}  // namespace tq
