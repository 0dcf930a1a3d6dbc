#pragma once
// The tool's shared state, in one object.  The window owns one; each test and each device of
// a gang run makes its own.  The operations receive it through an AppContext (a Session
// for those that talk to devices).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/calibration_journal.h"
#include "image/image_types.h"

namespace tq {

/// The flash area a pass works on.
struct Region {
    std::int32_t length = 0x8000;
    std::int32_t startAddress = 0x8000;
    std::int32_t eraseBlockSize = 4096;
    std::string passTitle = "(EXT) Write to Flash...";
};

struct AppState {
    AppState() {
        FileImage.fill(0xFF);
        ReadBackImage.fill(0);
        WriteEchoImage.fill(0);
        CpInfo.fill(0xFF);
    }

    // Images
    Image FileImage{};
    Image ReadBackImage{};
    Image WriteEchoImage{};
    CpBlock CpInfo{};
    /// Whether the current (or last) command's EXT-Download init read the calibration block
    /// into CpInfo (RunAsCommand clears it as a command starts); a Download or Flash Test
    /// erases nothing in EXT-Download mode without it.
    bool CpInfoValid = false;

    // Calibration safety (EXT-Download)
    /// True from the moment the erase of the block holding 0xFFC4..0xFFCF is sent until the
    /// block is written back and confirmed (or restored).  While it is set a request to close
    /// is held (CloseHeld) instead of stopping the transactions.  Atomic: a signal watcher
    /// thread reads it to decide whether a further signal may end the program at once.
    std::atomic<bool> CalibrationExposed{false};
    /// A request to close that arrived while the calibration block was exposed; it is passed
    /// on to the pump as soon as the block is safe.
    bool CloseHeld = false;
    /// What a Download or Flash Test does when the calibration block reads blank (FF x 12).
    enum class BlankPolicy { Ask, Refuse, Allow };
    BlankPolicy BlankCalibration = BlankPolicy::Ask;
    /// The block to program instead of the one read (a calibration backup being restored),
    /// and the file it came from; used only when the chip's block reads blank or with
    /// BlankCalibration Allow.
    std::optional<CpBlock> RestoredCalibration;
    std::string RestoredCalibrationFile;
    /// Where the calibration backups go; empty: $XDG_STATE_HOME/tq26b41-flash/calibration.
    std::string CalibrationBackupDir;
    /// The backup file written for the current command (empty when none was written), and
    /// the serial of the device it was read from.
    std::string CalibrationBackupFile;
    std::string CalibrationSerial;
    /// The journal entry the current command wrote before the block's erase (empty when none);
    /// removed once the block is back and confirmed.
    std::string CalibrationJournalFile;
    /// The entry of an earlier run whose chip the last EXT-Download init found without its
    /// calibration (blank, or part of the entry's block): what to restore and from where.
    std::optional<JournalEntry> MissingCalibration;
    /// Restore a missing block from MissingCalibration's backup (--restore-calibration with no
    /// file, or "journal").
    bool RestoreFromJournal = false;

    // Application shell
    /// The mode the tool works in: the operator's pick, or the first device found when none
    /// was picked.  A command works in the mode it started in.
    DownloadMode Mode = NoMode;
    Region FlashRegion;
    bool AbortRequested = false;
    /// Set once the front end has started up: device changes are handled from then on.
    bool Started = false;
    std::string DefaultFileName;
    /// The warnings of the summary the operator accepted DefaultFileName with at start-up.
    std::vector<std::string> DefaultFileWarnings;
    std::uint16_t BootLoaderLimit = kDefaultBootLoaderLimit;

    /// True while Download, Read, Flash Test, Connect or Restart runs: no second command and
    /// no mode change may start then.
    bool CommandRunning = false;
};

}  // namespace tq
