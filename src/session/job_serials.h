#pragma once
// A production job's run, as the command line, a gang and the window start it: the job read
// and its firmware checked once, before any device work, and each board's serial number taken
// from the records store the line shares, so that no two stations ever give one number twice.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_options.h"
#include "app/job_file.h"
#include "flash/commands.h"
#include "records/record_store.h"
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
    /// What the look for ended runs found at the job's start: a line for each board whose
    /// run ended without a record (its number now interrupted), or why it could not look.
    /// The front end shows them.
    std::vector<std::string> notices;
    /// "Delivered N records from the outbox to STORE." when records that waited for the
    /// store were delivered first (so that the look settles their numbers), else "".
    std::string delivered;

    /// The options of a run of this job: its file (as checked), name and check boxes.
    [[nodiscard]] CommandOptions commandOptions() const;
};

/// Reads the job file, checks it and its firmware (read once), its name taken in one Unicode
/// form (NFC), and, when it gives serial numbers, finds its counter in target's store: a store
/// that cannot be reached (Store), that holds no counter of the job registered on purpose, or
/// another job of that name (Job), refuses the job here, before any device work; the refusal
/// names the store the job was registered in when this user's notes know it.  Then what waits
/// in the outbox for the store is delivered, and this host's numbers of ended runs are settled
/// (PreparedJob::notices): a run whose record waited is settled by it, never taken for one
/// that ended without a record.  A job with serial numbers
/// needs a store (records on).
std::optional<PreparedJob> PrepareJob(const std::string& jobFile, const RecordTarget& target,
                                      JobProblem* problem);

/// The counter of a job with serial numbers, as its store keeps it.
records::JobCounter JobCounterOf(const app::Job& job);

/// The refusal of a job with serial numbers that has no store to number from.
std::string NoStoreText(const app::Job& job);

/// Settles this host's numbers of runs that ended without settling them in store
/// (records::SettleEndedRuns): a line for each board found interrupted, or why it could not.
std::vector<std::string> EndedRunNotices(records::RecordStore& store);

/// The job file loaded and checked (its firmware too) for job register: its name in one
/// Unicode form, its counter's contents.  None with the problem (Job or Unreadable).
std::optional<app::Job> LoadJobToRegister(const std::string& jobFile, JobProblem* problem);

/// What registering a job did.
struct JobRegistration {
    std::string store;  ///< the store's name, a password masked
    std::string text;   ///< what to tell: registered now, confirmed, or registered already
};

/// job register: registers the job's counter in target's store on purpose.  Refused (Job)
/// for a job without serial numbers, a name the store holds with other contents or in
/// another Unicode form, and a new name whose boards another registered job numbers already
/// (the same firmware and serial field, numbers that overlap): that job is named.
std::optional<JobRegistration> RegisterJob(const app::Job& job, const RecordTarget& target,
                                           JobProblem* problem);

/// The next board's number, taken from the store in one transaction, and its bytes.  None,
/// with the problem, when the store cannot give one (a number is never guessed).
std::optional<CommandOptions::SerialNumber> TakeSerialNumber(const PreparedJob& job,
                                                             JobProblem* problem);

/// How a board's run went, for its number.
enum class BoardOutcome {
    Passed,      ///< it carries the number
    Failed,      ///< the device work failed or was stopped after a write of the number was sent
    NotWritten,  ///< the device work failed or was stopped before any write of the number
    Untouched,   ///< nothing was done to it: the question answered No, the run refused
};
/// The outcome of a command's result; none (the command threw) counts as failed.
BoardOutcome BoardOutcomeOf(const CommandResult* result);

/// After the board's run: a board that passed keeps its number; a failed board's number is
/// retired (it may carry it), and so is one that failed before the number was written unless
/// the job reuses numbers, which gives that one to the next board; an untouched board's goes
/// back to the counter for the next board.  false with *error when the store could not be
/// told (the number then stays given: never handed out twice, and settled later from the
/// board's record or marked interrupted).
bool SettleSerialNumber(const PreparedJob& job, std::uint64_t number, BoardOutcome outcome,
                        std::string* error);

}  // namespace tq
