#include "session/member_run.h"

#include <cerrno>
#include <cstring>

#include "app/reporting.h"
#include "session/board_attempts.h"
#include "session/calibration_restore.h"
#include "session/device_session.h"
#include "session/exit_status.h"
#include "session/run_record.h"

namespace tq {

std::string RunMember(GangMember& member, const RunOptions& options, BoardRun run,
                      const BoardCommand& command, GangMemberContext& context,
                      const MemberFrontEnd& frontEnd, RunSummary& summary) {
    RunPanel& panel = frontEnd.panel(context);
    auto say = [&](const std::string& text) {
        if (frontEnd.say) {
            frontEnd.say(text);
        } else {
            panel.printNote(text, Colour::Red);
        }
    };
    run.setup.unlockKey = member.unlockKey;
    {
        Session session(panel, *member.pump, member.controller.get());
        // Before the first event is handled: an interrupt posted early finds the session.
        context.attach(&session);
        // A job's retries: each attempt tried again is a run on record of its own, kept from
        // the member's thread.
        BoardAttempts attempts;
        attempts.retries = run.job ? run.job->job.retries : 0;
        attempts.retried = [&](const RunOutcome& attempt, const BoardEnd& ended) {
            RunOutcome kept = attempt;
            RecordWriter writer;
            const auto notice =
                KeepBoardRecord(options, kept, ended.exitCode, panel.logText(), writer);
            if (notice && !RecordOutcomeLine(notice->outcome).empty())
                LogLine(panel, RecordOutcomeLine(notice->outcome), Colour::Red);
            LogLine(panel, Format("Trying the board again (attempt %d).", attempt.attempt + 1),
                    Colour::Blue);
        };
        const auto onEvent = [&](const BoardEvent& e) {
            if (e.kind == BoardEvent::Kind::Opened && !member.backend.generatedKey.empty()) {
                LogLine(panel,
                        "Simulated On Board product: no unlock key is configured, so it and this "
                        "run use a key made up for the run.",
                        Colour::Blue);
            }
            if (e.kind == BoardEvent::Kind::Started && context.tell) {
                GangEvent started;
                started.kind = GangEvent::Kind::BoardStarted;
                if (e.command->serial) started.boardNumber = e.command->serial->number;
                context.tell(started);
            }
            if (frontEnd.events) frontEnd.events(e);
        };
        const BoardEnd end = RunBoardAttempts(session, run, command, summary, attempts, onEvent);
        summary.exitCode = end.exitCode;
        // A board that got no number was not touched: no run of it to keep.
        summary.noNumber = end.stop == BoardStop::NoSerialNumber;
        switch (end.stop) {
            case BoardStop::None: {
                const CommandResult& result = *end.result;
                summary.mode = ModeName(session.state.Mode);
                NoteCalibrationRestore(options, session.state, summary);
                panel.endProgress();
                // A question answered No leaves the status line as it was ("Ready."): the run
                // says it did nothing instead.
                if (result.outcome == CommandOutcome::Cancelled) {
                    panel.printNote(summary.result, Colour::Red);
                } else {
                    panel.printStatus();
                }
                // The long commands time their device work themselves; the others are timed
                // here.
                panel.printNote("Time: " + FormatElapsed(result.timedMs.value_or(end.elapsedMs)),
                                Colour::Black);
                if (frontEnd.after)
                    summary.exitCode = frontEnd.after(session, result, summary.exitCode);
                break;
            }
            case BoardStop::InUse:
                // A device held by another program: its path and what to do, in one line.
                summary.result = end.reason;
                say(summary.result);
                break;
            case BoardStop::NotOpened:
                if (frontEnd.say) {
                    // The terminal shows no device column: the line names the device.
                    panel.printStatus();
                    summary.result = "The device could not be opened (" + member.device.path + ").";
                } else {
                    summary.result = "The device could not be opened.";
                }
                say(summary.result);
                break;
            case BoardStop::NoSerialNumber:
                say(summary.result);
                break;
        }
        context.attach(nullptr);
        CloseSession(session);
    }
    // Ctrl-C twice, SIGTERM twice, a close held until the calibration block was safe: the
    // operator stopped the run, whatever the command got to.
    if (member.pump->terminating()) summary.exitCode = kExitAborted;
    std::string error;
    if (!member.backend.finish(&error)) {
        say(error);
        if (summary.exitCode == kExitOk) summary.exitCode = kExitFile;
    }
    // A log that could not be kept never stops the run (a chip is never left half done for
    // it), but a run that went well says so in its exit status: its record is incomplete.
    int logErrno = panel.logError();
    if (member.log && std::fclose(member.log.release()) != 0 && logErrno == 0) logErrno = errno;
    context.log = nullptr;
    if (logErrno != 0) {
        if (frontEnd.say) {
            say(Format("Cannot write the log file %s: %s", member.logName.c_str(),
                       std::strerror(logErrno)));
        } else if (summary.exitCode == kExitOk) {
            summary.result += Format(" (log not written: %s)", std::strerror(logErrno));
        }
        if (summary.exitCode == kExitOk) summary.exitCode = kExitFile;
    }
    return panel.logText();
}

std::optional<RunRefusal> RunMembers(std::vector<GangMember>& members, const RunOptions& options,
                                     const BoardRun& run, const BoardCommand& command,
                                     const MemberFrontEnd& frontEnd, std::vector<RunSummary>& runs,
                                     const GangEvents& events) {
    runs.assign(members.size(), RunSummary{});
    std::vector<RunOutcome*> outcomes;
    for (std::size_t i = 0; i < members.size(); ++i) {
        runs[i].command = options.command;
        runs[i].file = options.hexFile.value_or("");
        runs[i].device = members[i].device;
        runs[i].board = members[i].device;
        runs[i].mode = ModeName(members[i].device.mode);
        outcomes.push_back(&runs[i]);
    }
    RunStart start;
    start.command = options.command;
    start.mode = options.mode.empty() && !members.empty() ? ModeName(members.front().device.mode)
                                                          : options.mode;
    start.file = options.hexFile.value_or("");
    start.sha256 = run.command.fileSha256;
    start.job = run.job ? run.job->job.name : "";
    for (const GangMember& m : members) start.members.push_back(m.device);
    auto refusal = RunGangMembers(
        members, options, outcomes,
        [&](GangMemberContext& context, RunOutcome&) {
            return RunMember(members[context.index], options, run, command, context, frontEnd,
                             runs[context.index]);
        },
        [&](GangEvent event) {
            if (event.kind == GangEvent::Kind::Started) event.start = &start;
            events(event);
        });
    if (refusal) {
        for (RunSummary& summary : runs) {
            summary.result = refusal->message;
            summary.exitCode = refusal->exitCode;
        }
    }
    return refusal;
}

}  // namespace tq
