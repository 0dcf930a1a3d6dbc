#pragma once
// The production record of a run of one board (and of each board of a gang): built from the
// board's outcome and its whole log, kept where the options and settings say through the
// run's one RecordWriter, and what became of it noted in the outcome.  The front end tells
// it: a record that waits in the outbox in one line, one kept nowhere in red.

#include <optional>
#include <string>

#include "session/production_record.h"
#include "session/run_options.h"
#include "session/run_outcome.h"

namespace tq {

/// Why the records of a run cannot go where --records or the records setting says (the run
/// is refused with exit 2 before anything is done); "" when they can, or with --no-records.
std::string RecordsRefusal(const RunOptions& options);

/// What the front end tells of a board's record once it was kept (or not).
struct RecordNotice {
    /// Why the record settings were ignored (a settings file that cannot be read or is
    /// wrong, found again as the record is kept); "" when they were read.
    std::string settingsWarning;
    RecordOutcome outcome;
};

/// The end of a board's run: run.exitCode becomes code, and the record of run, with log as
/// its log text, is kept through writer; run's record fields say what became of it, and a run
/// that went well but whose record was kept nowhere exits with 4.  Wrong arguments (exit 2)
/// are no run, and a board that got no number was not touched: neither keeps a record, and
/// none is returned.
std::optional<RecordNotice> KeepBoardRecord(const RunOptions& options, RunOutcome& run, int code,
                                            const std::string& log, RecordWriter& writer);

}  // namespace tq
