#include "cli/gang.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/close_request.h"
#include "app/reporting.h"
#include "app/settings.h"
#include "cli/calibration_options.h"
#include "cli/calibration_restore.h"
#include "cli/command.h"
#include "cli/gang_progress.h"
#include "cli/progress.h"
#include "cli/run_record.h"
#include "flash/confirm.h"
#include "flash/init.h"
#include "link/discovery.h"
#include "platform/arguments.h"
#include "platform/terminal.h"
#include "platform/timers.h"
#include "session/board_attempts.h"
#include "session/device_session.h"
#include "session/gang_run.h"
#include "session/production_record.h"
#include "session/run_checks.h"

namespace tq::cli {

namespace {

// What one member thread does: an ordinary session on the member's own pump, controller and
// panel, from the first scan to the command's end; returns the member's log text.
std::string RunMember(GangMember& m, const DeviceOptions& options,
                      const std::vector<DeviceEntry>& table, const CalibrationChoice& calibration,
                      const DeviceOp& op, GangMemberContext& context,
                      const std::optional<std::string>& confirmedText, const RunFirmware& firmware,
                      RunSummary& summary) {
    TerminalSettings settings;
    settings.out = nullptr;     // members share no terminal: each has its log file
    settings.assumeYes = true;  // the gang was confirmed once, for all members
    // A job's members load the bytes the gang's question showed: their questions differ from
    // it only by the board's number, so its warnings were answered there.
    settings.forceWarnings = options.force || options.verifyOnly || (options.job && confirmedText);
    settings.confirmedText = confirmedText;
    settings.log = context.log;
    settings.onProgress = context.onProgress;
    TerminalPanel panel(settings);
    {
        Session session(panel, *m.pump, m.controller.get());
        // Before the first event is handled: an interrupt posted early finds the session.
        context.attach(&session);
        const BoardRun run{{table, m.unlockKey, ModeIndex(options.mode)},
                           calibration,
                           options.job,
                           CommandOptionsFor(options, firmware)};
        // A job's retries: each attempt tried again is kept on record from the member's thread.
        BoardAttempts attempts;
        attempts.retries = options.job ? options.job->job.retries : 0;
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
        const BoardEnd end = RunBoardAttempts(session, run, op, summary, attempts);
        summary.exitCode = end.exitCode;
        // A board that got no number was not touched: no run of it to keep.
        summary.noNumber = end.stop == BoardStop::NoSerialNumber;
        if (end.stop == BoardStop::None) {
            const CommandResult& result = *end.result;
            summary.mode = ModeName(session.state.Mode);
            NoteCalibrationRestore(options, session.state, summary);
            // A close asked for (and held until the calibration block was safe) is an abort.
            if (m.pump->terminating()) summary.exitCode = kExitAborted;
            panel.printStatus();
            panel.printNote("Time: " + FormatElapsed(result.timedMs.value_or(result.elapsedMs)),
                            Colour::Black);
        } else {
            if (end.stop == BoardStop::InUse)
                summary.result = end.reason;
            else if (end.stop == BoardStop::NotOpened)
                summary.result = "The device could not be opened.";
            panel.printNote(summary.result, Colour::Red);
        }
        context.attach(nullptr);
        CloseSession(session);
    }
    std::string error;
    if (!m.backend.finish(&error)) {
        panel.printNote(error, Colour::Red);
        if (summary.exitCode == kExitOk) summary.exitCode = kExitFile;
    }
    // A member whose log could not be kept ran, but its record is incomplete.
    if (panel.logError() != 0 && summary.exitCode == kExitOk) {
        summary.result += Format(" (log not written: %s)", std::strerror(panel.logError()));
        summary.exitCode = kExitFile;
    }
    return panel.logText();
}

}  // namespace

// The download summary of the file for the gang's mode (the members' question, as a single
// download shows it), from the bytes the run read; nullopt with the reason when the file
// cannot be used.
std::optional<DownloadSummary> GangSummary(const DeviceOptions& options, DownloadMode mode,
                                           const RunFirmware& firmware, std::string* error) {
    TerminalSettings silent;
    silent.out = nullptr;
    TerminalPanel panel(silent);
    QueuePump pump;
    Session session(panel, pump);
    session.state.Mode = mode;
    FileRefusal refusal;
    const CommandOptions command = CommandOptionsFor(options, firmware);
    auto summary = BuildDownloadSummary(session, options.hexFile.value_or(""), true, &refusal,
                                        JobInputOf(command));
    if (!summary) *error = refusal.problem;
    if (summary && options.job && options.job->job.serial)
        summary->text += "\nSerial numbers: one for each board, from the records store";
    return summary;
}

int GangExitCode(const std::vector<RunSummary>& runs) {
    // A member whose board went well but whose record was kept nowhere (exit 4) counts as
    // done here; the gang says 4 for it when nothing else went wrong.
    auto device = [](const RunSummary& r) {
        return r.recordLost && r.exitCode == kExitFile ? kExitOk : r.exitCode;
    };
    const bool lost =
        std::any_of(runs.begin(), runs.end(), [](const RunSummary& r) { return r.recordLost; });
    // One reason that stopped every member (a log that cannot be written) is that reason's
    // status.
    if (!runs.empty() && device(runs.front()) != kExitOk &&
        std::all_of(runs.begin(), runs.end(),
                    [&](const RunSummary& r) { return device(r) == device(runs.front()); }))
        return device(runs.front());
    bool aborted = false;
    for (const auto& r : runs) {
        if (device(r) == kExitAborted) {
            aborted = true;
        } else if (device(r) != kExitOk) {
            return kExitFailed;
        }
    }
    return aborted ? kExitAborted : lost ? kExitFile : kExitOk;
}

std::vector<RunSummary> RunGang(std::vector<GangMember>& members, const DeviceOptions& options,
                                const std::vector<DeviceEntry>& table, const DeviceOp& op,
                                std::FILE* out, const std::optional<std::string>& confirmedText,
                                const RunFirmware& firmware) {
    const std::size_t n = members.size();
    std::vector<RunSummary> runs(n);
    // RunGangCommand has refused a backup to restore: it belongs to one chip, not to a gang.
    const CalibrationChoice calibration =
        ChooseCalibration(options, nullptr).value_or(CalibrationChoice{});
    std::vector<RunOutcome*> outcomes;
    for (std::size_t i = 0; i < n; ++i) {
        runs[i].command = options.command;
        runs[i].file = options.hexFile.value_or("");
        runs[i].device = members[i].device;
        runs[i].board = members[i].device;
        runs[i].mode = ModeName(members[i].device.mode);
        outcomes.push_back(&runs[i]);
    }
    std::vector<std::string> labels;
    for (const GangMember& m : members)
        labels.push_back(ShownText(m.device.path) +
                         (m.device.serial.empty() ? "" : " " + ShownText(m.device.serial)));
    std::optional<GangProgress> progress;
    const auto refusal = RunGangMembers(
        members, options, outcomes,
        [&](GangMemberContext& context, RunOutcome&) {
            return RunMember(members[context.index], options, table, calibration, op, context,
                             confirmedText, firmware, runs[context.index]);
        },
        [&](const GangEvent& event) {
            switch (event.kind) {
                case GangEvent::Kind::Started:
                    progress.emplace(out, labels);
                    break;
                case GangEvent::Kind::Pass:
                    progress->pass(event.member, event.phase, event.done, event.total, event.pass);
                    break;
                case GangEvent::Kind::Record:
                    TellRecord(options, *event.record);
                    break;
                case GangEvent::Kind::Ended: {
                    const RunOutcome& ended = *event.outcome;
                    progress->ended(
                        event.member,
                        ShownText(ended.result) + " (" + FormatElapsed(ended.elapsedMs) + ")",
                        ended.exitCode != kExitOk);
                    break;
                }
            }
        });
    if (refusal) {
        for (RunSummary& run : runs) {
            run.result = refusal->message;
            run.exitCode = refusal->exitCode;
        }
        return runs;
    }
    progress->finish();
    return runs;
}

int RunGangCommand(const DeviceOptions& options, const DeviceOp& op) {
    UsePreciseTimers();
    std::vector<RunSummary> runs;
    auto fail = [&](int code, const std::string& message) {
        std::fprintf(stderr, "%s\n", ShownText(message, TextLines::Many).c_str());
        if (options.json)
            std::printf("%s\n", JsonGangSummary(options.command, runs, code, message).c_str());
        return code;
    };
    if (!options.device.empty() || !options.serial.empty())
        return fail(kExitUsage, "--all takes every device of the mode: no --device or --serial");
    if (!options.yes && !IsTerminal(stdin))
        return fail(kExitUsage, "download --all needs --yes when standard input is not a terminal");
    if (options.restoreCalibration)
        return fail(kExitUsage, "--restore-calibration restores one chip's block: not with --all");
    RunFirmware firmware;
    if (const auto refusal = CheckRun(options, &firmware))
        return fail(refusal->exitCode, refusal->message);
    std::string error;
    RunRefusal refusal;
    const auto table = LoadRunDeviceTable(&refusal);
    if (!table) return fail(refusal.exitCode, refusal.message);
    const std::vector<std::uint8_t> key = LoadUnlockKey(&error);
    if (!error.empty()) std::fprintf(stderr, "Unlock key ignored: %s\n", ShownText(error).c_str());
    error.clear();

    bool aborted = false;
    auto members = MakeGangMembers(options, *table, key, &error, &aborted);
    if (members.empty())
        return fail(aborted ? kExitAborted : options.simulate ? kExitFile : kExitNoDevice, error);

    if (const auto refusal = CheckGangLogs(options, members))
        return fail(refusal->exitCode, refusal->message);

    std::FILE* out = options.json ? (options.quiet ? nullptr : stderr) : stdout;
    // One question for the whole gang, with the summary and warnings a single download shows.
    const DownloadMode mode = members.front().device.mode;
    const auto summary = GangSummary(options, mode, firmware, &error);
    if (!summary) return fail(kExitFile, error);
    std::vector<AcceptedDevice> devices;
    for (const auto& m : members) devices.push_back(m.device);
    const bool warned = !summary->warnings.empty() && !options.force && !options.verifyOnly;
    if (!options.quiet || !options.yes || warned) {
        std::fprintf(stderr, "Download?\n%s\n\nto these %zu devices:\n%s",
                     ShownText(summary->text, TextLines::Many).c_str(), members.size(),
                     DescribeDevices(devices).c_str());
    }
    if (options.yes && warned) {
        return fail(kExitFailed, kWarningsNeedForce);
    }
    if (!options.yes) {
        std::fprintf(stderr, "[y/N] ");
        char answer[64];
        if (std::fgets(answer, sizeof answer, stdin) == nullptr ||
            (answer[0] != 'y' && answer[0] != 'Y'))
            return fail(kExitFailed, "Not confirmed.");
    }
    if (out != nullptr && !options.quiet) {
        std::fprintf(out, "Programming %zu devices of mode %s...\n", members.size(),
                     ModeName(members.front().device.mode).c_str());
        std::fflush(out);
    }
    runs = RunGang(members, options, *table, op, options.quiet ? nullptr : out, summary->text,
                   firmware);
    // A close asked for stops the gang as a whole, whatever each member got to.
    const bool closed = std::any_of(members.begin(), members.end(),
                                    [](const GangMember& m) { return m.pump->terminating(); });
    int code = closed ? kExitAborted : GangExitCode(runs);
    if (out != nullptr) {
        const std::string shown = GangTable(runs, options.wide ? 0 : TerminalColumns(out));
        std::fprintf(out, "%s", shown.c_str());
    }
    if (!options.logFile.empty()) {
        std::ofstream log(PathOfUtf8(options.logFile));
        log << GangTable(runs, 0);
        log.flush();
        if (!log) {
            std::fprintf(stderr, "Cannot write the log file %s: %s\n", options.logFile.c_str(),
                         std::strerror(errno));
            if (code == kExitOk) code = kExitFile;
        }
    }
    if (options.json) std::printf("%s\n", JsonGangSummary(options.command, runs, code).c_str());
    return code;
}

}  // namespace tq::cli
