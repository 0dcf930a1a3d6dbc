// job register: a job's counter made in a store on purpose, once for the line.  A new name
// whose boards another registered job numbers already (a job renamed, even by one character)
// is refused, naming that job: its counter would start again and give the same numbers to
// other boards.

#include <numeric>

#include "image/text_format.h"
#include "records/record_store.h"
#include "session/job_serials.h"
#include "session/job_store_notes.h"

namespace tq {

namespace {

/// The last number a counter gives.
std::uint64_t LastGiven(const records::JobCounter& c) {
    const std::uint64_t bound = c.last.value_or(records::kLargestSerialNumber);
    return bound < c.start ? c.start : c.start + (bound - c.start) / c.step * c.step;
}

/// Whether two counters can give one number: their ranges overlap and their steps meet (a
/// common number of start + k * step may lie past the overlap: counted as meeting).
bool NumbersOverlap(const records::JobCounter& a, const records::JobCounter& b) {
    if (std::max(a.start, b.start) > std::min(LastGiven(a), LastGiven(b))) return false;
    const std::uint64_t g = std::gcd(a.step, b.step);
    const std::uint64_t apart = a.start > b.start ? a.start - b.start : b.start - a.start;
    return apart % g == 0;
}

std::string RangeText(const records::JobCounter& c) {
    return std::to_string(c.start) + ".." + std::to_string(LastGiven(c));
}

/// Why a new job's counter would give numbers another registered job gives ("" when none
/// would): a name of the same job in another Unicode form, or the same firmware and serial
/// field with numbers that overlap.
std::string ClashWith(const records::JobCounter& counter,
                      const std::vector<records::RegisteredJob>& jobs, const std::string& store) {
    for (const records::RegisteredJob& r : jobs) {
        if (r.counter.job == counter.job) return {};  // the same name: registerJob compares
    }
    for (const records::RegisteredJob& r : jobs) {
        const records::JobCounter& other = r.counter;
        if (records::NormalizedName(other.job) == counter.job)
            return "The job " + counter.job + " is registered in " + store +
                   " already, its name written in another Unicode form ('" + other.job +
                   "'): a second counter would give its numbers again.";
        if (!other.firmwareSha256.empty() && other.firmwareSha256 == counter.firmwareSha256 &&
            other.serialField == counter.serialField && NumbersOverlap(other, counter))
            return "The job " + other.job + " in " + store +
                   " numbers the same boards: the same firmware and serial field (" +
                   other.serialField + "), with numbers " + RangeText(other) +
                   " that overlap this job's " + RangeText(counter) +
                   ".  A counter under the new name " + counter.job +
                   " would give those numbers again: run the job under the name " + other.job +
                   ", or give it numbers of its own (start and last).";
    }
    return {};
}

}  // namespace

std::optional<JobRegistration> RegisterJob(const app::Job& job, const RecordTarget& target,
                                           JobProblem* problem) {
    if (!job.serial) {
        *problem = {
            JobProblem::Kind::Job,
            "The job " + job.name + " gives no serial numbers: it has no counter to register."};
        return std::nullopt;
    }
    if (target.location.empty()) {
        *problem = {JobProblem::Kind::Job, NoStoreText(job)};
        return std::nullopt;
    }
    std::string error;
    const auto store = records::OpenRecordStore(target.location, &error);
    const auto jobs = store ? store->jobs(&error) : std::nullopt;
    if (!jobs) {
        *problem = {JobProblem::Kind::Store, error};
        return std::nullopt;
    }
    const records::JobCounter counter = JobCounterOf(job);
    if (const std::string clash = ClashWith(counter, *jobs, store->name()); !clash.empty()) {
        *problem = {JobProblem::Kind::Job, clash};
        return std::nullopt;
    }
    bool otherContents = false;
    records::Registration how = records::Registration::New;
    if (!store->registerJob(counter, &error, &otherContents, &how)) {
        *problem = {otherContents ? JobProblem::Kind::Job : JobProblem::Kind::Store, error};
        return std::nullopt;
    }
    NoteJobStore(job.name, store->name());
    std::optional<std::uint64_t> next;
    for (const records::RegisteredJob& r : *jobs)
        if (r.counter.job == counter.job) next = r.next;
    JobRegistration done{store->name(), {}};
    const std::string nextText = next ? std::to_string(*next) : "none (it is exhausted)";
    switch (how) {
        case records::Registration::New:
            done.text = "Registered the job " + job.name + " in " + done.store +
                        ": its numbers start at " + std::to_string(counter.start) + ".";
            break;
        case records::Registration::Confirmed:
            done.text = "Registered the job " + job.name + " in " + done.store +
                        ": its counter, made on its first use, goes on from " + nextText + ".";
            break;
        case records::Registration::Already:
            done.text = "The job " + job.name + " is registered in " + done.store +
                        " already; its next number is " + nextText + ".";
            break;
    }
    return done;
}

}  // namespace tq
