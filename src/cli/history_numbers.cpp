/*
 * Works on the serial numbers a job has given out rather than on its records.
 * PrintInterruptedBoards() fetches the job's entries and filters them here, while SyncEndedRuns()
 * first has this host's ended runs settled in the store and then reports those found interrupted.
 * Both return true when there is simply nothing to report, and false when the store fails.
 */
#include "cli/history_numbers.h"

#include <cstdio>
#include <filesystem>

#include "image/text_format.h"
#include "platform/arguments.h"
#include "records/ended_runs.h"

namespace tq::cli {

namespace {

/// Whether the filter asks only what an interrupted board has: its job, number, station, time.
bool FitsInterrupted(const records::RecordFilter& f) {
    return !f.job.empty() && f.serial.empty() && f.file.empty() && f.checksum.empty() &&
           f.result.empty() && f.command.empty();
}

bool Matches(const records::SerialEntry& e, const records::RecordFilter& f) {
    if (e.state != records::SerialState::Interrupted) return false;
    if (!f.station.empty() && e.station != f.station) return false;
    if (!f.number.empty() && std::to_string(e.number) != f.number) return false;
    const auto since =
        f.since.empty() ? std::nullopt : records::ParseTimeBound(f.since, false, nullptr);
    const auto until =
        f.until.empty() ? std::nullopt : records::ParseTimeBound(f.until, true, nullptr);
    // Both bounds are inclusive, and an empty one leaves its side open.
    return (!since || e.timeUtc >= *since) && (!until || e.timeUtc <= *until);
}

}  // namespace

bool PrintInterruptedBoards(records::RecordStore& store, const records::RecordFilter& filter,
                            bool machineOutput, std::string* error) {
    if (!FitsInterrupted(filter)) return true;
    const std::string job = records::NormalizedName(filter.job);
    const auto entries = store.serials(job, error);
    if (!entries) return false;
    std::string text;
    for (const records::SerialEntry& e : *entries) {
        if (!Matches(e, filter)) continue;
        if (machineOutput) {
            // On stderr, so that the CSV or JSON on stdout stays parseable.
            std::fprintf(stderr, "%s\n", ShownText(records::InterruptedLine(e)).c_str());
            continue;
        }
        // The heading waits for the first match; without one, text stays empty and nothing is
        // written.
        if (text.empty())
            text = "Interrupted boards of the job " + ShownText(job) +
                   " (their runs ended without a record; the board may carry its number, which "
                   "is never given again):\n";
        text += "  #" + std::to_string(e.number) + "  station " + ShownText(e.station) +
                "  given " + ShownText(e.timeUtc) + "\n";
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return true;
}

bool SyncEndedRuns(const std::string& location, std::string* error) {
    if (!records::IsPostgresUrl(location)) {
        std::error_code ec;
        // With an error_code, exists() reports a failed check as false instead of throwing, so
        // that too ends in success without opening a store.
        if (!std::filesystem::exists(PathOfUtf8(location), ec)) return true;
    }
    const auto store = records::OpenRecordStore(location, error);
    if (!store) return false;
    const auto ended = records::SettleEndedRuns(*store, error);
    if (!ended) return false;
    // These lines may still sit in stdout's buffer on return; RunHistorySync() flushes it and
    // checks the result.
    for (const records::SerialEntry& e : ended->interrupted)
        std::printf("%s\n", ShownText(records::InterruptedLine(e)).c_str());
    return true;
}

}  // namespace tq::cli
