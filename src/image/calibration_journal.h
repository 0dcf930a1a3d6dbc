#pragma once
// The calibration journal: a note on disk, written before the erase that takes a chip's
// calibration block (0xFFC4..0xFFCF) with it and removed once the block is back and
// confirmed.  A program that dies in between (killed, a crash, a power cut) leaves the note,
// so the next program on that burner knows that the block it reads is not a calibration and
// which backup holds the real one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_types.h"

namespace tq {

/// One entry: a burner's chip whose calibration block is (or was about to be) exposed.
struct JournalEntry {
    std::filesystem::path file;    ///< the entry's own file
    std::string serial;            ///< the burner's serial, as in file names
    CpBlock written{};             ///< the block the run programs back
    CpBlock original{};            ///< the block the chip held before (the backup's)
    std::filesystem::path backup;  ///< the backup file of the original block
};

/// The folder of the entries in the folder of the calibration backups dir: dir/journal, so
/// that an init reads the few live entries and never lists the backups.
std::filesystem::path CalibrationJournalFolder(const std::filesystem::path& dir);

/// Writes a new entry (mode 0600, never through a link, synced with its folder) in the
/// journal's folder of dir (made like the backups' folders), named after backup
/// ("NAME.journal").  The entry's path, or nullopt with the reason in *error.
std::optional<std::filesystem::path> WriteJournalEntry(
    const std::filesystem::path& dir, std::string_view serial, const CpBlock& written,
    const CpBlock& original, const std::filesystem::path& backup, std::string* error);

/// The entries in dir's journal folder for the burner with this serial, oldest first.
/// Entries that cannot be read whole are skipped (an entry is written whole before the erase
/// it guards is sent).  Entries that older versions left in dir itself, beside the backups,
/// are moved into the journal's folder first; dir is listed for them only when it has changed
/// since it was last listed (this version adds only a month's folder to it).
std::vector<JournalEntry> JournalEntriesFor(const std::filesystem::path& dir,
                                            std::string_view serial);

/// Removes an entry and syncs its folder.  False when it could not be removed.
bool RemoveJournalEntry(const std::filesystem::path& file);

/// What a chip's block says about an entry.
enum class JournalMatch {
    Whole,    ///< the chip holds the entry's block (written or original): nothing was lost
    Missing,  ///< blank, or part of the entry's block with the rest erased: the block is lost
    Other,    ///< another whole block: another chip is on the burner
};
JournalMatch MatchJournal(const CpBlock& chip, const JournalEntry& entry);

}  // namespace tq
