#pragma once
// What the calibration guard and the calibration journal's checks share.

#include <filesystem>
#include <optional>

#include "flash/outcome.h"
#include "link/session.h"

namespace tq::flash_detail {

inline constexpr int kRestoreTries = 3;

/// The folder of the calibration backups and the journal.
std::filesystem::path BackupDir(const AppState& st);

/// Tries fn up to kRestoreTries times; true at the first success.
template <typename Fn>
bool Retried(Fn&& fn) {
    for (int i = 0; i < kRestoreTries; ++i)
        if (fn()) return true;
    return false;
}

/// Reads 0xFFC4..0xFFCF back and compares it with FileImage there; ReadBackImage keeps what
/// it held there.  A failed read's reason goes into restore (unless it has one).
bool BlockReadsBack(Session& s, Step& restore);

/// Writes the journal entry that guards the block about to be programmed (FileImage at
/// 0xFFC4): chipBlock is what the chip held (nullopt when its block was missing; the restored
/// backup's block then stands for it).  Nothing is written without a backup to name.  Failed,
/// with a red line, when the entry cannot be written: nothing may be erased then.
Step WriteJournal(Session& s, const std::optional<CpBlock>& chipBlock);

/// The block's erase was never sent: the entry of this command has nothing left to guard.
void ClearOwnJournal(Session& s);

/// The block is back and confirmed: the entry of this command goes, and so does the entry of
/// an earlier run whose missing block this command has programmed back.
void ClearJournal(Session& s);

/// The window's question when the journal names the backup of a chip whose block is missing:
/// "Restore the calibration block from FILE?" (No is the default).  Yes takes the backup's
/// block as the one to program; false for No or when the backup cannot be read.
bool AskRestoreFromJournal(Session& s);

/// The command line's red line on how to restore a block the journal knows to be missing.
void LogHowToRestore(Session& s);

}  // namespace tq::flash_detail
