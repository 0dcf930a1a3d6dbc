#pragma once
// A production job's run, as the command line, a gang and the window start it: the job read
// and its firmware checked once, before any device work, and each board's serial number taken
// from the records store the line shares, so that no two stations ever give one number twice.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/command_options.h"
#include "app/job_file.h"
#include "flash/commands.h"
#include "session/production_record.h"

namespace tq {

/// What went wrong starting a job or taking a number, and the kind of trouble it was.
struct JobProblem {
    enum class Kind {
        None,
        Job,         ///< the job is wrong: its contents, its firmware, a name taken by another job
        Unreadable,  ///< the job file or its firmware cannot be read
        Store,       ///< the records store cannot be reached or written
        Exhausted,   ///< the job's numbers are all given
    };
    Kind kind = Kind::None;
    std::string text;  ///< every problem, a line each
};

/// A loaded and checked job, ready for its boards.
struct PreparedJob {
    app::Job job;
    /// The firmware's bytes as checked against the job's SHA-256: the ones every board gets.
    std::shared_ptr<const std::string> fileText;
    /// Where the numbers come from: the run's records store (empty without serial numbers).
    std::string store;
    std::string station;

    /// The options of a run of this job: its file (as checked), name and check boxes.
    [[nodiscard]] CommandOptions commandOptions() const;
};

/// Reads the job file, checks it and its firmware (read once), and, when it gives serial
/// numbers, registers it in target's store: a store that cannot be reached, or that holds
/// another job of that name, refuses the job here, before any device work.  A job with serial
/// numbers needs a store (records on).
std::optional<PreparedJob> PrepareJob(const std::string& jobFile, const RecordTarget& target,
                                      JobProblem* problem);

/// The next board's number, taken from the store in one transaction, and its bytes.  None,
/// with the problem, when the store cannot give one (a number is never guessed).
std::optional<CommandOptions::SerialNumber> TakeSerialNumber(const PreparedJob& job,
                                                             JobProblem* problem);

/// How a board's run went, for its number.
enum class BoardOutcome {
    Passed,     ///< it carries the number
    Failed,     ///< the device work failed or was stopped
    Untouched,  ///< nothing was done to it: the question answered No, the run refused
};
/// The outcome of a command's result; none (the command threw) counts as failed.
BoardOutcome BoardOutcomeOf(const CommandResult* result);

/// After the board's run: a board that passed keeps its number; a failed board's number is
/// retired, or given to the next board, as the job says; an untouched board's goes back to
/// the counter for the next board.  false with *error when the store could not be told (the
/// number then stays given: never handed out twice).
bool SettleSerialNumber(const PreparedJob& job, std::uint64_t number, BoardOutcome outcome,
                        std::string* error);

}  // namespace tq
