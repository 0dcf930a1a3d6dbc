#pragma once
// A board left without its calibration block, as the run reports it: the backup that
// holds the block and the one command that programs it back on that very board, for an
// operator to copy into a shell.

#include <string>
#include <string_view>
#include <vector>

#include "app/state.h"
#include "session/run_options.h"
#include "session/run_summary.h"
#include "session/shell_word.h"

namespace tq {

/// The parts of the download that programs backup's calibration block on the run's device,
/// each option with its value: the program, download, the run's file (or --job JOB; FILE when
/// the run had none), its simulation, --serial SERIAL of the device (--device PATH when it has
/// no serial), the run's download options and production record options,
/// --restore-calibration BACKUP.  Values are ShellWords; a password in --records is masked.
std::vector<std::string> RestoreCommandWords(const RunOptions& options,
                                             const AcceptedDevice& device,
                                             const std::string& backup);

/// Fills summary.calibrationRestore from the state a run left and its failure: the run
/// stopped because the chip's block was missing (the journal named its backup), or the block
/// this run erased was not confirmed back (its journal entry is kept).  Leaves it empty
/// otherwise.
void NoteCalibrationRestore(const RunOptions& options, const AppState& state, RunSummary& summary);

}  // namespace tq
