#include "session/job_serials.h"

#include "flash/init.h"
#include "image/text_format.h"
#include "platform/arguments.h"
#include "records/record_store.h"
#include "records/redaction.h"

namespace tq {

namespace {

records::JobCounter CounterOf(const app::Job& job) {
    records::JobCounter counter;
    counter.job = job.name;
    counter.digest = app::JobContentDigest(job);
    counter.start = job.serial->start;
    counter.step = job.serial->step;
    counter.last = job.serial->last;
    counter.reuseFailed = job.serial->onFailure == app::OnFailure::Reuse;
    return counter;
}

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

}  // namespace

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
    std::vector<std::string> problems;
    bool unreadable = false;
    auto job = app::LoadJob(PathOfUtf8(jobFile), &problems, &unreadable);
    if (!job) {
        *problem = {unreadable ? JobProblem::Kind::Unreadable : JobProblem::Kind::Job,
                    Joined(problems)};
        return std::nullopt;
    }
    auto bytes = std::make_shared<std::string>();
    bool firmwareUnreadable = false;
    problems = app::CheckJob(*job, bytes.get(), &firmwareUnreadable);
    if (!problems.empty()) {
        *problem = {firmwareUnreadable ? JobProblem::Kind::Unreadable : JobProblem::Kind::Job,
                    Joined(problems)};
        return std::nullopt;
    }
    PreparedJob prepared{std::move(*job), std::move(bytes), {}, target.station};
    if (!prepared.job.serial) return prepared;
    if (target.location.empty()) {
        *problem = {JobProblem::Kind::Job,
                    "The job " + prepared.job.name +
                        " gives serial numbers, which come from the records store: " +
                        (records::StoreBuiltIn() ? std::string("not with --no-records.")
                                                 : std::string(records::kNotInThisBuild) + ".")};
        return std::nullopt;
    }
    std::string error;
    const auto store = records::OpenRecordStore(target.location, &error);
    if (!store) {
        *problem = StoreProblem(prepared.job.name, target.location, error);
        return std::nullopt;
    }
    bool otherContents = false;
    if (!store->registerJob(CounterOf(prepared.job), &error, &otherContents)) {
        *problem = {otherContents ? JobProblem::Kind::Job : JobProblem::Kind::Store, error};
        return std::nullopt;
    }
    prepared.store = target.location;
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
    const auto number = store->allocateSerial(job.job.name, job.station, &error, &exhausted);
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
    return CommandOptions::SerialNumber{*number, field.address, std::move(*bytes)};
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
    return BoardOutcome::Failed;
}

bool SettleSerialNumber(const PreparedJob& job, std::uint64_t number, BoardOutcome outcome,
                        std::string* error) {
    const auto store = records::OpenRecordStore(job.store, error);
    if (!store) return false;
    if (outcome == BoardOutcome::Untouched)
        return store->releaseSerial(job.job.name, number, error);
    return store->settleSerial(job.job.name, number, outcome == BoardOutcome::Passed, error);
}

}  // namespace tq
