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
#include "cli/command.h"
#include "cli/gang_progress.h"
#include "cli/progress.h"
#include "cli/run_events.h"
#include "cli/run_record.h"
#include "flash/confirm.h"
#include "flash/init.h"
#include "link/discovery.h"
#include "platform/arguments.h"
#include "platform/terminal.h"
#include "platform/timers.h"
#include "session/device_run.h"
#include "session/device_session.h"
#include "session/gang_run.h"
#include "session/member_run.h"
#include "session/production_record.h"
#include "session/run_checks.h"

namespace tq::cli {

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

int RefuseGang(const DeviceOptions& options, const std::vector<RunSummary>& runs, int code,
               const std::string& message) {
    std::fprintf(stderr, "%s\n", ShownText(message, TextLines::Many).c_str());
    if (options.json)
        std::printf("%s\n", JsonGangSummary(options.command, runs, code, message).c_str());
    if (options.events) RunEventLines(stdout).ended(code, runs, message);
    return code;
}

std::optional<std::string> AllOptionsProblem(const DeviceOptions& options) {
    if (!options.device.empty() || !options.serial.empty())
        return "--all takes every device of the mode: no --device or --serial";
    if (!options.yes && !IsTerminal(stdin))
        return "download --all needs --yes when standard input is not a terminal";
    if (options.restoreCalibration)
        return "--restore-calibration restores one chip's block: not with --all";
    return std::nullopt;
}

bool ConfirmedOnTerminal() {
    std::fprintf(stderr, "[y/N] ");
    char answer[64];
    return std::fgets(answer, sizeof answer, stdin) != nullptr &&
           (answer[0] == 'y' || answer[0] == 'Y');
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
                                const RunFirmware& firmware, std::FILE* events) {
    // RunGangCommand has refused a backup to restore: it belongs to one chip, not to a gang.
    const BoardRun run =
        BoardRunOf(options, table,
                   ChooseCalibration(options, nullptr).value_or(CalibrationChoice{}), firmware);
    // Each member's panel, made on its thread: members share no terminal, each has its log.
    std::vector<std::unique_ptr<TerminalPanel>> panels(members.size());
    MemberFrontEnd frontEnd;
    frontEnd.panel = [&](GangMemberContext& context) -> RunPanel& {
        TerminalSettings settings;
        settings.out = nullptr;
        settings.assumeYes = true;  // the gang was confirmed once, for all members
        // A job's members load the bytes the gang's question showed: their questions differ
        // from it only by the board's number, so its warnings were answered there.
        settings.forceWarnings =
            options.force || options.verifyOnly || (options.job && confirmedText);
        settings.confirmedText = confirmedText;
        settings.log = context.log;
        settings.onProgress = context.onProgress;
        panels[context.index] = std::make_unique<TerminalPanel>(settings);
        return *panels[context.index];
    };
    std::vector<std::string> labels;
    for (const GangMember& m : members)
        labels.push_back(ShownText(m.device.path) +
                         (m.device.serial.empty() ? "" : " " + ShownText(m.device.serial)));
    std::optional<GangProgress> progress;
    std::vector<RunSummary> runs;
    RunEventLines lines(events);
    const auto refusal =
        RunMembers(members, options, run, op, frontEnd, runs, [&](const GangEvent& event) {
            lines.tell(event);
            switch (event.kind) {
                case GangEvent::Kind::Started:
                    progress.emplace(out, labels);
                    break;
                case GangEvent::Kind::BoardStarted:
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
    if (!refusal) progress->finish();
    return runs;
}

int RunGangCommand(const DeviceOptions& options, const DeviceOp& op) {
    UsePreciseTimers();
    std::vector<RunSummary> runs;
    auto fail = [&](int code, const std::string& message) {
        return RefuseGang(options, runs, code, message);
    };
    if (const auto problem = AllOptionsProblem(options)) return fail(kExitUsage, *problem);
    RunRefusal refusal;
    std::string keyIgnored;
    auto gang = PrepareGang(options, &refusal, &keyIgnored);
    if (!keyIgnored.empty())
        std::fprintf(stderr, "Unlock key ignored: %s\n", ShownText(keyIgnored).c_str());
    if (!gang) return fail(refusal.exitCode, refusal.message);
    auto& members = gang->members;
    const RunFirmware& firmware = gang->firmware;
    std::string error;

    // stdout carries the --json summary or the --events lines alone.
    std::FILE* out = options.json || options.events ? (options.quiet ? nullptr : stderr) : stdout;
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
        if (!ConfirmedOnTerminal()) return fail(kExitFailed, "Not confirmed.");
    }
    if (out != nullptr && !options.quiet) {
        std::fprintf(out, "Programming %zu devices of mode %s...\n", members.size(),
                     ModeName(members.front().device.mode).c_str());
        std::fflush(out);
    }
    runs = RunGang(members, options, gang->table, op, options.quiet ? nullptr : out, summary->text,
                   firmware, options.events ? stdout : nullptr);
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
    if (options.events) RunEventLines(stdout).ended(code, runs);
    return code;
}

}  // namespace tq::cli
