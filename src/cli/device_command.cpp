#include "cli/device_command.h"

#include <cstdio>
#include <optional>

#include "app/reporting.h"
#include "cli/command.h"
#include "cli/run_events.h"
#include "cli/run_record.h"
#include "platform/timers.h"
#include "session/device_run.h"

namespace tq::cli {

namespace {

// A message on stderr: it may quote a device's strings, a path or a file's contents, which
// are shown, never acted on.
void Say(const std::string& message) {
    std::fprintf(stderr, "%s\n", ShownText(message, TextLines::Many).c_str());
}

// The summary on stdout (with --json), or the run's last event line (with --events: why it
// stopped when its board never ran).  A run refused before it started (wrong arguments, a
// job refused) is no run: it leaves no record.
int Finish(const DeviceOptions& options, RunSummary& summary, int code, bool ran = false) {
    summary.exitCode = code;
    if (options.json) {
        std::printf("%s\n", JsonSummary(summary).c_str());
        std::fflush(stdout);
    }
    if (options.events) {
        RunEventLines(stdout).ended(
            code, ran ? std::vector<RunSummary>{summary} : std::vector<RunSummary>{},
            ran ? std::string() : summary.result);
    }
    return summary.exitCode;
}

}  // namespace

int RefuseArguments(const DeviceOptions& options, const std::string& reason) {
    RunSummary summary;
    summary.command = options.command;
    summary.file = options.hexFile.value_or("");
    summary.result = reason;
    Say(reason);
    return Finish(options, summary, kExitUsage);
}

int StartJob(DeviceOptions& options) {
    std::vector<std::string> notices;
    if (auto refusal = StartRunJob(options, &notices)) {
        if (refusal->check == RunRefusal::Check::Records)
            return RefuseArguments(options, refusal->message);
        // A job refused is no run: like wrong arguments, it leaves no record.
        RunSummary summary;
        summary.command = options.command;
        summary.result = refusal->message;
        Say(refusal->message);
        return Finish(options, summary, refusal->exitCode);
    }
    // Boards whose runs ended without a record, found as the job starts.
    if (!options.job->delivered.empty() && !options.quiet) Say(options.job->delivered);
    for (const std::string& line : notices) Say(line);
    return kExitOk;
}

int RunDeviceCommand(const DeviceOptions& options, const DeviceOp& op, const AfterOp& after) {
    UsePreciseTimers();  // before the back end starts its threads
    std::optional<TerminalPanel> panel;
    LoneFrontEnd frontEnd;
    frontEnd.panel = [&](std::FILE* log,
                         std::function<void(const ProgressEvent&)> onProgress) -> RunPanel& {
        TerminalSettings settings = SettingsFor(options);
        settings.log = log;
        settings.onProgress = std::move(onProgress);
        return panel.emplace(settings);
    };
    frontEnd.keyIgnored = [](const std::string& why) {
        std::fprintf(stderr, "Unlock key ignored: %s\n", ShownText(why).c_str());
    };
    frontEnd.waiting = [](int seconds) {
        std::fprintf(stderr, "Waiting for a device%s...\n",
                     seconds < 0 ? "" : Format(" (at most %d s)", seconds).c_str());
    };
    frontEnd.stopped = [&](const RunRefusal& refusal, const BoardChoice* choice) {
        using Check = RunRefusal::Check;
        if (refusal.check == Check::Records) {
            std::fprintf(stderr, "%s\n", refusal.message.c_str());
        } else if (refusal.check == Check::DuplicateIds) {
            std::fprintf(stderr, "%s", ShownText(refusal.message, TextLines::Many).c_str());
        } else {
            // What the status line would show.
            if (choice && choice->stop == BoardChoice::Stop::NoDevice)
                panel->printNote("No Device.", Colour::Gray);
            Say(refusal.message);
        }
        if (!choice) return;
        if (choice->stop == BoardChoice::Stop::NoDevice && !choice->connected.empty())
            std::fprintf(stderr, "Connected devices:\n%s",
                         DescribeDevices(choice->connected).c_str());
        if (choice->stop == BoardChoice::Stop::Ambiguous)
            std::fprintf(stderr, "%s", DescribeDevices(choice->matching).c_str());
    };
    frontEnd.member.say = Say;
    if (after) {
        frontEnd.member.after = [&](Session& session, const CommandResult& result, int code) {
            return after(session, *panel, result, code);
        };
    }
    RunEventLines lines(options.events ? stdout : nullptr);
    bool ran = false;
    RunSummary summary = RunOneBoard(options, op, frontEnd, [&](const GangEvent& event) {
        if (event.kind == GangEvent::Kind::Started) ran = true;
        if (event.kind == GangEvent::Kind::Record) TellRecord(options, *event.record);
        lines.tell(event);
    });
    return Finish(options, summary, summary.exitCode, ran);
}

}  // namespace tq::cli
