/*
 * Turns a run's events into JSON lines. Head opens an object, the field helpers append members
 * with a leading comma, and write closes the object and flushes it. tell keeps the members of the
 * started run and the last percent of each, which later events look up by member index; seat
 * replaces one entry when another device takes its place, and ended writes the closing totals.
 */
#include "cli/run_events.h"

#include <algorithm>

#include "cli/json_summary.h"
#include "image/text_format.h"

namespace tq::cli {

namespace {

std::string Head(const char* event) {
    return Format("{\"event\": \"%s\", \"schema\": %d", event, kEventSchema);
}

std::string Text(const char* name, const std::string& value) {
    return Format(", \"%s\": %s", name, JsonString(value).c_str());
}

std::string Number(const char* name, long long value) {
    return Format(", \"%s\": %lld", name, value);
}

std::string BoardNumber(const std::optional<std::uint64_t>& number) {
    return number ? Format(", \"board_number\": %llu", static_cast<unsigned long long>(*number))
                  : std::string(", \"board_number\": null");
}

const char* PassState(ProgressKind kind) {
    switch (kind) {
        case ProgressKind::Start:
            return "start";
        case ProgressKind::Step:
            break;
        case ProgressKind::Finish:
            return "finish";
        case ProgressKind::Failure:
            return "failure";
    }
    return "step";
}

// What became of a board's record: stored (with its id), spooled in the outbox, lost (kept
// nowhere) or none (no record was to be kept).
std::string Record(const RunOutcome& run) {
    if (!run.recordAttempted) return ", \"record\": \"none\", \"record_id\": null";
    // Spooled is tested before the error, so a record waiting in the outbox is not told as lost
    // even when recordError is set too.
    if (run.recordSpooled) return ", \"record\": \"spooled\", \"record_id\": null";
    if (run.recordLost || !run.recordError.empty())
        return ", \"record\": \"lost\", \"record_id\": null";
    return ", \"record\": \"stored\"" + Number("record_id", run.recordId);
}

}  // namespace

void RunEventLines::write(const std::string& line) {
    if (out_ == nullptr) return;
    std::fprintf(out_, "%s}\n", line.c_str());
    // A flush per line lets a reader on a pipe see the event at once; stdio would otherwise hold
    // the text in its buffer.
    std::fflush(out_);
}

void RunEventLines::tell(const GangEvent& event) {
    // The member's slot counts from 1, as the gang's table and log files number them.
    const long long slot = static_cast<long long>(event.member) + 1;
    auto board = [&](const char* name) {
        std::string line = Head(name) + Number("slot", slot);
        // A member not known from a start or a seat gets a line with its slot alone, which also
        // keeps the lookup within bounds.
        if (event.member < members_.size()) {
            line += Text("path", members_[event.member].path);
            line += Text("serial", members_[event.member].serial);
        }
        return line;
    };
    switch (event.kind) {
        case GangEvent::Kind::Started: {
            if (event.start == nullptr) return;
            const RunStart& start = *event.start;
            members_ = start.members;
            // -1 differs from 0 percent, so a step at 0 that comes first is still written.
            percents_.assign(members_.size(), -1);
            std::string line = Head("run_started") + Text("command", start.command) +
                               Text("mode", start.mode) + Text("file", start.file) +
                               Text("sha256", start.sha256) + Text("job", start.job) +
                               ", \"members\": [";
            for (std::size_t i = 0; i < members_.size(); ++i) {
                line += Format("%s{\"slot\": %zu", i > 0 ? ", " : "", i + 1) +
                        Text("path", members_[i].path) + Text("serial", members_[i].serial) + "}";
            }
            write(line + "]");
            return;
        }
        case GangEvent::Kind::BoardStarted:
            write(board("board_started") + BoardNumber(event.boardNumber));
            return;
        case GangEvent::Kind::Pass: {
            // Rounded down, and 0 without a positive total: 127 of 256 gives 12700 / 256 = 49.
            // done is widened before it is multiplied.
            const long long percent =
                event.total > 0 ? static_cast<long long>(event.done) * 100 / event.total : 0;
            // A pass's steps only as its whole percent changes.
            if (event.member < percents_.size()) {
                // Start, Finish and Failure are written whatever the percent. With a total of
                // 1000, steps at 491 and 499 both give 49, so the second is dropped.
                if (event.pass == ProgressKind::Step && percents_[event.member] == percent) return;
                percents_[event.member] = percent;
            }
            write(board("progress") + Text("phase", event.phase) + Number("done", event.done) +
                  Number("total", event.total) + Number("percent", percent) +
                  Format(", \"state\": \"%s\"", PassState(event.pass)));
            return;
        }
        case GangEvent::Kind::Record:
            return;
        case GangEvent::Kind::Ended: {
            const RunOutcome& run = *event.outcome;
            write(board("board_ended") + Number("exit_status", run.exitCode) +
                  Text("result", run.result) + BoardNumber(run.serialNumber) +
                  Text("phase", run.failurePhase) + Text("reason", run.failureReason) +
                  Record(run));
            return;
        }
    }
}

void RunEventLines::seat(std::size_t member, const AcceptedDevice& device) {
    // With no members yet, seating member 2 grows both lists to 3 entries; they must stay the same
    // length, as one index serves both.
    if (member >= members_.size()) {
        members_.resize(member + 1);
        percents_.resize(member + 1, -1);
    }
    members_[member] = device;
    // The previous board's percent must not silence the first step of this one.
    percents_[member] = -1;
}

void RunEventLines::ended(int exitCode, const std::vector<RunSummary>& runs,
                          const std::string& reason) {
    const auto passed = std::count_if(runs.begin(), runs.end(),
                                      [](const RunSummary& r) { return r.exitCode == 0; });
    // Whatever did not pass counts as failed: statuses 0, 0 and 3 give passed 2 and failed 1.
    write(Head("run_ended") + Number("exit_status", exitCode) + Number("passed", passed) +
          Number("failed", static_cast<long long>(runs.size()) - passed) + Text("result", reason));
}

}  // namespace tq::cli
