// The calibration journal and the private state folder: entries are written whole, private and
// never through a link; a chip's block is told apart as whole, missing or another chip's.

#include "image/calibration_journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "image/calibration_backup.h"
#include "platform/files.h"
#include "support/system_env.h"
#include "support/temp_file.h"

namespace tq::test {
namespace {

namespace fs = std::filesystem;

// Twelve distinct bytes, none of them 0xFF, so a shifted, swapped or erased byte shows up in a
// comparison. The tests that need a second valid block change byte 7 from 0x80 to 0x90.
const CpBlock kFactory = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x80, 0x99, 0xAA, 0xBB, 0xCC};

unsigned ModeOf(const fs::path& p) {
    return FileMode(p);
}

TEST(CalibrationJournalTest, EntriesArePrivateAndReadBackForTheirBurnerOnly) {
    TQ_SKIP_UNLESS_POSIX("file modes");
    TempFolder dir;
    const fs::path cal = dir.path() / "state" / "calibration";
    // Differs from the factory block in byte 7 only, so the checks on written and original below
    // would fail if the two were swapped on the way to disk or back.
    CpBlock trimmed = kFactory;
    trimmed[7] = 0x90;
    std::string error;
    // The entry takes its name from the backup's, with .hex turned into .journal, and goes into
    // the journal folder. The backup itself is never created here: an entry only records its path.
    const auto file =
        WriteJournalEntry(cal, "SIM 1", trimmed, kFactory, cal / "20261217-SIM_1.hex", &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->filename(), "20261217-SIM_1.journal");
    EXPECT_EQ(file->parent_path(), CalibrationJournalFolder(cal));
    // Neither folder existed before the call, so these modes are what the write itself gives to
    // the folders it makes.
    EXPECT_EQ(ModeOf(cal), 0700U);
    EXPECT_EQ(ModeOf(file->parent_path()), 0700U);
    EXPECT_EQ(ModeOf(*file), 0600U);

    const auto entries = JournalEntriesFor(cal, "SIM 1");
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].file, *file);
    EXPECT_EQ(entries[0].written, trimmed);
    EXPECT_EQ(entries[0].original, kFactory);
    EXPECT_EQ(entries[0].backup, cal / "20261217-SIM_1.hex");
    EXPECT_TRUE(JournalEntriesFor(cal, "SIM2").empty());
    // A folder that does not exist counts as one without entries.
    EXPECT_TRUE(JournalEntriesFor(dir.path() / "none", "SIM 1").empty());

    // A second entry for the same backup name gets a name of its own.
    const auto second =
        WriteJournalEntry(cal, "SIM 1", kFactory, kFactory, cal / "20261217-SIM_1.hex", &error);
    ASSERT_TRUE(second) << error;
    EXPECT_NE(*second, *file);
    EXPECT_EQ(JournalEntriesFor(cal, "SIM 1").size(), 2U);

    EXPECT_TRUE(RemoveJournalEntry(*file));
    EXPECT_TRUE(RemoveJournalEntry(*file)) << "an entry already gone is fine";
    // Removing the first entry must leave the second, which was made for the same burner and the
    // same backup name.
    EXPECT_EQ(JournalEntriesFor(cal, "SIM 1").size(), 1U);
}

TEST(CalibrationJournalTest, ADamagedEntryIsSkippedAndALinkIsNeverWrittenThrough) {
    TQ_SKIP_UNLESS_POSIX("file modes and symbolic links");
    TempFolder dir;
    const fs::path cal = dir.path() / "calibration";
    ASSERT_TRUE(EnsurePrivateFolder(cal, nullptr));
    // Only three of the twelve bytes are given, and the original and backup lines are absent. The
    // entry is for the serial asked for, so it can only be left out because it is incomplete.
    std::ofstream(cal / "a.journal") << "tq26b41-flash calibration journal 1\nserial SIM1\n"
                                        "written 11 22 33\n";
    EXPECT_TRUE(JournalEntriesFor(cal, "SIM1").empty());

    const fs::path victim = dir.path() / "victim.txt";
    std::ofstream(victim) << "keep me";
    // The folder has to exist before a link can be planted in it; no entry has been written yet
    // that would have made it.
    ASSERT_TRUE(EnsurePrivateFolder(CalibrationJournalFolder(cal), nullptr));
    // The link takes the very name that an entry for b.hex would get. The write has to treat the
    // name as taken and go on to b-2.journal; opening b.journal would overwrite the victim's text.
    fs::create_symlink(victim, CalibrationJournalFolder(cal) / "b.journal");
    std::string error;
    const auto file = WriteJournalEntry(cal, "SIM1", kFactory, kFactory, cal / "b.hex", &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->filename(), "b-2.journal");
    std::ifstream in(victim);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");

    // Backups refuse planted links the same way.
    const auto backup = WriteCalibrationBackup(cal, "SIM1", kFactory, &error);
    ASSERT_TRUE(backup) << error;
    EXPECT_EQ(ModeOf(*backup), 0600U);
    // Filed in the folder of its month, made like the backups' folder.
    const std::string name = backup->filename().string();
    // The month folder comes from the leading date digits of the file name: 20261217 gives "2026"
    // and "12", so the folder 2026-12.
    EXPECT_EQ(backup->parent_path(), cal / (name.substr(0, 4) + "-" + name.substr(4, 2)));
    EXPECT_EQ(ModeOf(backup->parent_path()), 0700U);
}

// What an older version wrote: the entry beside its backup, in the backups' folder itself.
void WriteFlatEntry(const fs::path& cal, const std::string& name) {
    // Written by hand because WriteJournalEntry would put the entry in the journal folder. The
    // bytes are those of kFactory, as both the written and the original block.
    std::ofstream(cal / (name + ".journal"))
        << "tq26b41-flash calibration journal 1\nserial SIM1\nwritten 11 22 33 44 55 66 77 80 "
           "99 AA BB CC\noriginal 11 22 33 44 55 66 77 80 99 AA BB CC\nbackup "
        << (cal / (name + ".hex")).string() << "\n";
    // The record holds 12 bytes from 0xFFC4 to 0xFFCF. Its bytes before the checksum add up to
    // 0x6F5, and 0x100 - 0xF5 gives the closing 0B.
    std::ofstream(cal / (name + ".hex")) << ":0CFFC400112233445566778099AABBCC0B\n:00000001FF\n";
}

TEST(CalibrationJournalTest, EntriesAnOlderVersionLeftBesideTheBackupsAreMovedIntoTheJournal) {
    TempFolder dir;
    const fs::path cal = dir.path() / "calibration";
    ASSERT_TRUE(EnsurePrivateFolder(cal, nullptr));
    WriteFlatEntry(cal, "20261201-080000-SIM1");
    std::ofstream(cal / "20261130-080000-SIM1.hex") << "an older backup\n";

    // Looking up entries is what moves them: no separate step is called. The checks below want the
    // entry in its new place and gone from the old one, with its backup path unchanged.
    auto entries = JournalEntriesFor(cal, "SIM1");
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].file, CalibrationJournalFolder(cal) / "20261201-080000-SIM1.journal");
    EXPECT_EQ(entries[0].backup, cal / "20261201-080000-SIM1.hex") << "the backup stays";
    EXPECT_FALSE(fs::exists(cal / "20261201-080000-SIM1.journal"));
    EXPECT_TRUE(fs::exists(cal / "20261201-080000-SIM1.hex"));
    EXPECT_TRUE(fs::exists(cal / "20261130-080000-SIM1.hex")) << "no backup is touched";

    // An older version still at work on the station writes into the folder, even within the
    // same second: the change is seen.
    WriteFlatEntry(cal, "20261202-080000-SIM1");
    EXPECT_EQ(JournalEntriesFor(cal, "SIM1").size(), 2U);
    // Asked again with nothing new, the count must stay at 2: a moved entry is neither lost nor
    // found twice.
    EXPECT_EQ(JournalEntriesFor(cal, "SIM1").size(), 2U);
}

TEST(CalibrationJournalTest, AFolderOfBackupsUnchangedSinceItWasLookedThroughIsNotListedAgain) {
    TQ_SKIP_UNLESS_POSIX("setting a folder's time");
    TempFolder dir;
    const fs::path cal = dir.path() / "calibration";
    ASSERT_TRUE(EnsurePrivateFolder(cal, nullptr));
    WriteFlatEntry(cal, "20261201-080000-SIM1");
    ASSERT_EQ(JournalEntriesFor(cal, "SIM1").size(), 1U);
    // Last changed a while ago: looked through once more, and noted.
    const auto settled = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    fs::last_write_time(cal, settled);
    EXPECT_EQ(JournalEntriesFor(cal, "SIM1").size(), 1U);

    WriteFlatEntry(cal, "20261203-080000-SIM1");
    // Adding the files changed the folder's time; putting back the noted value makes the folder
    // look untouched. The new entry is there, yet the lookup must still return 1, which shows that
    // the folder was not listed.
    fs::last_write_time(cal, settled);
    EXPECT_EQ(JournalEntriesFor(cal, "SIM1").size(), 1U) << "listed again, unchanged";
    // One second's difference from the noted time is enough for the folder to be listed again, and
    // the entry left waiting there is then moved and returned.
    fs::last_write_time(cal, settled + std::chrono::seconds(1));
    const auto entries = JournalEntriesFor(cal, "SIM1");
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[1].file.filename(), "20261203-080000-SIM1.journal") << "oldest first";
}

TEST(CalibrationJournalTest, TellsWholeMissingAndAnotherChip) {
    JournalEntry entry;
    entry.written = kFactory;
    // Written and original must differ, or the first two cases would test the same match twice.
    entry.written[7] = 0x90;
    entry.original = kFactory;
    CpBlock blank;
    blank.fill(0xFF);
    CpBlock firstWriteOnly = entry.written;  // FFCE..FFCF never written
    // The block starts at 0xFFC4, so indexes 10 and 11 are 0xFFCE and 0xFFCF. Ten good bytes do
    // not make the block whole: an unwritten tail still counts as missing.
    firstWriteOnly[10] = firstWriteOnly[11] = 0xFF;
    CpBlock other = kFactory;
    // One byte that fits neither written nor original and is not 0xFF is enough for another chip,
    // even with the other eleven equal to the factory block.
    other[0] = 0x10;
    const struct {
        const char* name;
        CpBlock chip;
        JournalMatch match;
    } cases[] = {
        {"written back", entry.written, JournalMatch::Whole},
        {"never erased", entry.original, JournalMatch::Whole},
        {"blank", blank, JournalMatch::Missing},
        {"first write only", firstWriteOnly, JournalMatch::Missing},
        {"another chip", other, JournalMatch::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchJournal(c.chip, entry), c.match) << c.name;
}

TEST(StateFolderTest, IsMadePrivateOrRefused) {
    TQ_SKIP_UNLESS_POSIX("file modes and symbolic links");
    TempFolder dir;
    const fs::path open = dir.path() / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all);
    std::string error;
    EXPECT_TRUE(EnsurePrivateFolder(open, &error)) << error;
    EXPECT_EQ(ModeOf(open), 0700U) << "an own folder loses group and other access";

    std::ofstream(dir.path() / "file") << "x";
    EXPECT_FALSE(EnsurePrivateFolder(dir.path() / "file", &error));
    EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;

    // The link leads to the folder that was accepted just above, so the refusal can only come from
    // its being a link.
    fs::create_directory_symlink(open, dir.path() / "link");
    EXPECT_FALSE(EnsurePrivateFolder(dir.path() / "link", &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;

    // The checks above have already run for every user; only the ones that change a folder's owner
    // are left out.
    if (!RunsAsRoot()) GTEST_SKIP() << "giving a folder to another user needs root";
    const fs::path theirs = dir.path() / "theirs";
    fs::create_directories(theirs);
    ASSERT_TRUE(GiveToAnotherUser(theirs));
    // Root could write into this folder regardless of its mode, so the refusal has to come from
    // comparing the owner, not from a failed write.
    EXPECT_FALSE(EnsurePrivateFolder(theirs, &error));
    EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
    EXPECT_FALSE(WriteCalibrationBackup(theirs, "SIM1", kFactory, &error));

    // The folders within the backups' folder are held to the same.
    const fs::path cal = dir.path() / "cal";
    // This first write succeeds and creates the month folder, which is then given away. The
    // backups' folder above it still belongs to this user, so the next refusal comes from the
    // inner folder alone.
    const auto backup = WriteCalibrationBackup(cal, "SIM1", kFactory, &error);
    ASSERT_TRUE(backup) << error;
    ASSERT_TRUE(GiveToAnotherUser(backup->parent_path()));
    EXPECT_FALSE(WriteCalibrationBackup(cal, "SIM1", kFactory, &error));
    EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
    // Made beforehand so that there is a journal folder to give away; the entry's write must then
    // refuse it instead of using it as it stands.
    ASSERT_TRUE(EnsurePrivateFolder(CalibrationJournalFolder(cal), &error)) << error;
    ASSERT_TRUE(GiveToAnotherUser(CalibrationJournalFolder(cal)));
    EXPECT_FALSE(WriteJournalEntry(cal, "SIM1", kFactory, kFactory, *backup, &error));
    EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
}

}  // namespace
}  // namespace tq::test
