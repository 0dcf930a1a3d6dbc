#include "session/job_serials.h"

#include "flash/init.h"
#include "image/text_format.h"
#include "platform/arguments.h"
#include "records/ended_runs.h"
#include "records/outbox.h"
#include "records/record_keeping.h"
#include "records/record_store.h"
#include "records/redaction.h"
#include "session/job_store_notes.h"

namespace tq {

records::JobCounter JobCounterOf(const app::Job& job) {
    records::JobCounter counter;
    counter.job = job.name;
    counter.digest = app::JobContentDigest(job);
    counter.start = job.serial->start;
    counter.step = job.serial->step;
    counter.last = job.serial->last;
    counter.reuseFailed = job.serial->onFailure == app::OnFailure::Reuse;
    counter.firmwareSha256 = job.sha256;
    counter.serialField =
        Format("%04X %d ", static_cast<unsigned>(job.serial->address), job.serial->size) +
        image::SerialFormatName(job.serial->format);
    return counter;
}

namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

/// What a job says when the store its numbers come from cannot be opened: one line, "The job
/// NAME takes its numbers from STORE, which cannot be reached: why".
JobProblem StoreProblem(const std::string& job, const std::string& location,
                        const std::string& error) {
    const std::string store = records::RedactedStoreName(location);
    std::string why = error;
    for (const std::string& name : {store, records::MaskPasswords(location)}) {
        const std::string prefix = "Cannot open the records database " + name + ": ";
        if (why.starts_with(prefix)) why.erase(0, prefix.size());
    }
    return {JobProblem::Kind::Store, "The job " + job + " takes its numbers from " + store +
                                         ", which cannot be reached: " + why};
}

/// How to register the job in the store at location, as a command to type.
std::string RegisterCommand(const app::Job& job, const std::string& location) {
    // Each word in single quotes, a ' in it as '\'', so that the line can be pasted as it is.
    const auto quoted = [](const std::string& text) {
        std::string word = "'";
        for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return word + "'";
    };
    return "tq26b41-flash-cli job register " + quoted(job.path.string()) + " --records " +
           quoted(records::RedactedStoreName(location));
}

/// Why the job numbers nowhere in the store at location: its counter is missing, or was made
/// on first use by an older version.
std::string UnregisteredText(const app::Job& job, const std::string& location,
                             const records::RegisteredJob* unconfirmed) {
    const std::string store = records::RedactedStoreName(location);
    if (unconfirmed != nullptr) {
        return "The job " + job.name + " has a counter in " + store +
               " that a job's first use made, but it was never registered on purpose, so it "
               "gives no number.  If " +
               store + " is the line's store, register the job once (its numbers go on from " +
               (unconfirmed->next ? std::to_string(*unconfirmed->next) : std::string("its last")) +
               "): " + RegisterCommand(job, location);
    }
    std::string text = "The job " + job.name + " is not registered in " + store +
                       ": a job numbers boards only in a store where it was registered on purpose.";
    const auto noted = NotedJobStore(job.name);
    if (noted && *noted != store) {
        text += "  It was registered in " + *noted +
                ": give that store (--records, or the line's records setting).";
    } else {
        text += "  If " + store +
                " is the line's store, register the job once: " + RegisterCommand(job, location);
    }
    return text;
}

/// Loads and checks the job and its firmware (*bytes when given); its name in NFC.
std::optional<app::Job> LoadCheckedJob(const std::string& jobFile, std::string* bytes,
                                       JobProblem* problem) {
    std::vector<std::string> problems;
    bool unreadable = false;
    auto job = app::LoadJob(PathOfUtf8(jobFile), &problems, &unreadable);
    if (!job) {
        *problem = {unreadable ? JobProblem::Kind::Unreadable : JobProblem::Kind::Job,
                    Joined(problems)};
        return std::nullopt;
    }
    // One name in whatever Unicode form it was typed: the counter, the records and history
    // --job all use the composed form.
    job->name = records::NormalizedName(job->name);
    bool firmwareUnreadable = false;
    problems = app::CheckJob(*job, bytes, &firmwareUnreadable);
    if (!problems.empty()) {
        *problem = {firmwareUnreadable ? JobProblem::Kind::Unreadable : JobProblem::Kind::Job,
                    Joined(problems)};
        return std::nullopt;
    }
    return job;
}

}  // namespace

std::string NoStoreText(const app::Job& job) {
    return "The job " + job.name + " gives serial numbers, which come from the records store: " +
           (records::StoreBuiltIn() ? std::string("not with --no-records.")
                                    : std::string(records::kNotInThisBuild) + ".");
}

std::vector<std::string> EndedRunNotices(records::RecordStore& store) {
    std::string error;
    const auto ended = records::SettleEndedRuns(store, &error);
    if (!ended) return {"Cannot look for runs that ended without a record: " + error};
    std::vector<std::string> lines;
    for (const records::SerialEntry& entry : ended->interrupted)
        lines.push_back(records::InterruptedLine(entry));
    return lines;
}

std::optional<app::Job> LoadJobToRegister(const std::string& jobFile, JobProblem* problem) {
    return LoadCheckedJob(jobFile, nullptr, problem);
}

CommandOptions PreparedJob::commandOptions() const {
    CommandOptions options;
    options.file = job.firmware.string();
    options.fileText = fileText;
    options.jobName = job.name;
    options.verify = job.verify;
    options.verifyOnly = job.verifyOnly;
    options.i2cMode = !job.noI2c;
    options.clearParameter = job.clearParameter;
    // The voltage as --set-ldo would read it: every digit kept, so the same trim code comes out.
    if (job.setLdo) options.ldoTrimCode = LdoTrimCode(Format("%.17g", *job.setLdo)).value_or(255);
    return options;
}

std::optional<PreparedJob> PrepareJob(const std::string& jobFile, const RecordTarget& target,
                                      JobProblem* problem) {
    auto bytes = std::make_shared<std::string>();
    auto job = LoadCheckedJob(jobFile, bytes.get(), problem);
    if (!job) return std::nullopt;
    PreparedJob prepared{std::move(*job), std::move(bytes), {}, target.station, {}, {}};
    if (!prepared.job.serial) return prepared;
    if (target.location.empty()) {
        *problem = {JobProblem::Kind::Job, NoStoreText(prepared.job)};
        return std::nullopt;
    }
    std::string error;
    const auto store = records::OpenRecordStore(target.location, &error);
    if (!store) {
        *problem = StoreProblem(prepared.job.name, target.location, error);
        return std::nullopt;
    }
    const auto jobs = store->jobs(&error);
    if (!jobs) {
        *problem = {JobProblem::Kind::Store, error};
        return std::nullopt;
    }
    // The job's counter, made on purpose: a counter that would start again at the job's
    // start in another store, or under another name, is never made here.
    const records::JobCounter counter = JobCounterOf(prepared.job);
    const records::RegisteredJob* found = nullptr;
    for (const records::RegisteredJob& r : *jobs)
        if (r.counter.job == counter.job) found = &r;
    if (found == nullptr || !found->confirmed) {
        *problem = {JobProblem::Kind::Job, UnregisteredText(prepared.job, target.location, found)};
        return std::nullopt;
    }
    if (!records::SameContents(found->counter, counter)) {
        *problem = {JobProblem::Kind::Job,
                    "The job " + counter.job + " in " + store->name() +
                        " has other contents (a job's name stands for one content)"};
        return std::nullopt;
    }
    prepared.store = target.location;
    NoteJobStore(prepared.job.name, store->name());
    // The records that wait for this store first, as history --sync does: a number whose
    // board's record waits in the outbox belongs to a run that ended with a record.  While
    // any still waits, the numbers stay given for a later look.
    const records::Delivery delivery =
        records::SyncOutbox(target.location, records::DefaultOutboxPath());
    if (delivery.delivered > 0)
        prepared.delivered = "Delivered " + std::to_string(delivery.delivered) +
                             (delivery.delivered == 1 ? " record" : " records") +
                             " from the outbox to " + store->name() + ".";
    if (delivery.error.empty())
        prepared.notices = EndedRunNotices(*store);
    else
        prepared.notices = {"Cannot look for runs that ended without a record: " + delivery.error};
    return prepared;
}

std::optional<CommandOptions::SerialNumber> TakeSerialNumber(const PreparedJob& job,
                                                             JobProblem* problem) {
    std::string error;
    const auto store = records::OpenRecordStore(job.store, &error);
    if (!store) {
        *problem = StoreProblem(job.job.name, job.store, error);
        return std::nullopt;
    }
    bool exhausted = false;
    // The run id of the board's record goes with the number, with this host and process: a
    // run that ends without a word is told from one that still runs.
    const std::string runId = records::NewRunId();
    const auto number = store->allocateSerial(
        job.job.name, records::ClaimOfThisProcess(job.station, runId), &error, &exhausted);
    if (!number) {
        *problem = {exhausted ? JobProblem::Kind::Exhausted : JobProblem::Kind::Store, error};
        return std::nullopt;
    }
    const app::SerialSpec& field = *job.job.serial;
    auto bytes = image::EncodeSerial(*number, field.size, field.format, &error);
    if (!bytes) {
        // The job's check makes sure its last number fits: a store that gives a larger one
        // holds another counter than this job's.
        *problem = {JobProblem::Kind::Store, error};
        std::string ignored;
        store->settleSerial(job.job.name, *number, false, &ignored);
        return std::nullopt;
    }
    return CommandOptions::SerialNumber{*number, field.address, std::move(*bytes), runId};
}

BoardOutcome BoardOutcomeOf(const CommandResult* result) {
    if (result == nullptr) return BoardOutcome::Failed;
    switch (result->outcome) {
        case CommandOutcome::Succeeded:
            return BoardOutcome::Passed;
        case CommandOutcome::Cancelled:
        case CommandOutcome::Refused:
        case CommandOutcome::Busy:
        case CommandOutcome::BadFile:
            return BoardOutcome::Untouched;
        case CommandOutcome::Failed:
        case CommandOutcome::Aborted:
            break;
    }
    return result->serialWriteSent ? BoardOutcome::Failed : BoardOutcome::NotWritten;
}

bool SettleSerialNumber(const PreparedJob& job, std::uint64_t number, BoardOutcome outcome,
                        std::string* error) {
    const auto store = records::OpenRecordStore(job.store, error);
    if (!store) return false;
    const bool reuse = job.job.serial && job.job.serial->onFailure == app::OnFailure::Reuse;
    if (outcome == BoardOutcome::Untouched || (outcome == BoardOutcome::NotWritten && reuse))
        return store->releaseSerial(job.job.name, number, error);
    return store->settleSerial(job.job.name, number, outcome == BoardOutcome::Passed, error);
}

}  // namespace tq
