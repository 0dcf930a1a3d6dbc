#include "cli/device_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/close_request.h"
#include "app/queue_pump.h"
#include "app/reporting.h"
#include "app/settings.h"
#include "cli/calibration_restore.h"
#include "cli/command.h"
#include "cli/run_record.h"
#include "flash/init.h"
#include "image/image.h"
#include "link/discovery.h"
#include "platform/arguments.h"
#include "platform/timers.h"
#include "session/back_end.h"
#include "session/board_attempts.h"
#include "session/device_choice.h"
#include "session/device_session.h"
#include "session/interrupt.h"
#include "session/production_record.h"
#include "session/run_checks.h"

namespace tq::cli {

namespace {

// A message on stderr: it may quote a device's strings, a path or a file's contents, which
// are shown, never acted on.
void Say(const std::string& message) {
    std::fprintf(stderr, "%s\n", ShownText(message, TextLines::Many).c_str());
}

// The one device the run uses (ChooseBoard: --device, --serial or the only accepted device of
// the mode, waiting for it with --wait), and the command line's words when there is none or
// the choice is ambiguous: nullopt then, with the exit status in *code.
std::optional<AcceptedDevice> ChooseDevice(const DeviceOptions& options,
                                           const std::vector<DeviceEntry>& table, Session& session,
                                           TerminalPanel& panel, RunSummary& summary, int* code) {
    const DeviceChoice choice{options.device, options.serial};
    const BoardChoice chosen =
        ChooseBoard(*session.hid, session.pump, table, ModeIndex(options.mode), choice,
                    options.waitSeconds, [](int seconds) {
                        std::fprintf(stderr, "Waiting for a device%s...\n",
                                     seconds < 0 ? "" : Format(" (at most %d s)", seconds).c_str());
                    });
    switch (chosen.stop) {
        case BoardChoice::Stop::None:
            return chosen.device;
        case BoardChoice::Stop::Aborted:
            summary.result = "Waiting for a device aborted.";
            Say(summary.result);
            *code = kExitAborted;
            return std::nullopt;
        case BoardChoice::Stop::NoDevice: {
            panel.printNote("No Device.", Colour::Gray);  // what the status line would show
            std::string what = "No supported device";
            if (!options.mode.empty()) what += " for --mode " + options.mode;
            if (!choice.path.empty()) what += " at " + choice.path;
            if (!choice.serial.empty()) what += " with serial " + choice.serial;
            summary.result = what + (options.waitSeconds ? " arrived in time." : " found.");
            Say(summary.result);
            if (!chosen.connected.empty())
                std::fprintf(stderr, "Connected devices:\n%s",
                             DescribeDevices(chosen.connected).c_str());
            *code = kExitNoDevice;
            return std::nullopt;
        }
        case BoardChoice::Stop::Ambiguous:
            summary.result = Format(
                "%zu devices of mode %s are connected: choose one with --device "
                "PATH or --serial S (or program all of them with download --all).",
                chosen.matching.size(), ModeName(chosen.matching.front().mode).c_str());
            Say(summary.result);
            std::fprintf(stderr, "%s", DescribeDevices(chosen.matching).c_str());
            *code = kExitUsage;
            return std::nullopt;
    }
    return std::nullopt;
}

// The part of a run that needs the session: the device list, the scan, the command.
int RunInSession(const DeviceOptions& options, Session& session, TerminalPanel& panel,
                 BackEnd& backend, const std::vector<std::uint8_t>& configuredKey,
                 const CalibrationChoice& calibration, const RunFirmware& firmware,
                 const DeviceOp& op, const AfterOp& after, RunSummary& summary) {
    RunRefusal refusal;
    const auto table = LoadRunDeviceTable(&refusal);
    if (!table) {
        summary.result = std::move(refusal.message);
        if (refusal.check == RunRefusal::Check::DuplicateIds)
            std::fprintf(stderr, "%s", ShownText(summary.result, TextLines::Many).c_str());
        else
            Say(summary.result);
        return refusal.exitCode;
    }
    // The session sees only the chosen device, so the core's scan finds just that one.
    int code = kExitOk;
    const auto chosen = ChooseDevice(options, *table, session, panel, summary, &code);
    if (!chosen) return code;
    summary.device = chosen;
    summary.board = *chosen;
    summary.mode = ModeName(chosen->mode);
    summary.modeIndex = chosen->mode;
    hid::Controller* const inner = session.hid;
    FilteredController filtered(*inner, SameDevice(*chosen, ListAcceptedDevices(*inner, *table)));
    struct Restore {
        Session& s;
        hid::Controller* c;
        ~Restore() { s.hid = c; }
    } restore{session, inner};
    session.hid = &filtered;

    BoardRun run{{*table, backend.sessionKey(configuredKey), ModeIndex(options.mode)},
                 calibration,
                 options.job,
                 CommandOptionsFor(options, firmware)};
    // A job's retries: each attempt that is tried again is a run on record of its own.
    BoardAttempts attempts;
    attempts.retries = options.job ? options.job->job.retries : 0;
    attempts.retried = [&](const RunOutcome& attempt, const BoardEnd& end) {
        RunOutcome kept = attempt;
        RecordWriter writer;
        if (const auto notice =
                KeepBoardRecord(options, kept, end.exitCode, panel.logText(), writer))
            TellRecord(options, *notice);
        LogLine(panel, Format("Trying the board again (attempt %d).", attempt.attempt + 1),
                Colour::Blue);
    };
    const BoardEnd end =
        RunBoardAttempts(session, run, op, summary, attempts, [&](const BoardEvent& event) {
            if (event.kind == BoardEvent::Kind::Opened && !backend.generatedKey.empty()) {
                LogLine(
                    panel,
                    "Simulated On Board product: no unlock key is configured, so it and this run "
                    "use a key made up for the run.",
                    Colour::Blue);
            }
        });
    switch (end.stop) {
        case BoardStop::InUse:
            // A device held by another program: its path and what to do, in one line (the status
            // line would only say the same without the path).
            summary.result = end.reason;
            Say(summary.result);
            return end.exitCode;
        case BoardStop::NotOpened:
            panel.printStatus();
            summary.result = "The device could not be opened (" + chosen->path + ").";
            Say(summary.result);
            return end.exitCode;
        case BoardStop::NoSerialNumber:
            // A board that got no number was not touched: no run of it to keep.
            summary.noNumber = true;
            Say(summary.result);
            return end.exitCode;
        case BoardStop::None:
            break;
    }
    const CommandResult& result = *end.result;
    summary.mode = ModeName(session.state.Mode);
    NoteCalibrationRestore(options, session.state, summary);
    panel.endProgress();
    // A question answered No leaves the status line as it was ("Ready."): the run says it
    // did nothing instead.
    if (result.outcome == CommandOutcome::Cancelled)
        panel.printNote(summary.result, Colour::Red);
    else
        panel.printStatus();
    // The long commands time their device work themselves; the others are timed here.
    panel.printNote("Time: " + FormatElapsed(result.timedMs.value_or(end.elapsedMs)),
                    Colour::Black);
    return after ? after(session, panel, result, end.exitCode) : end.exitCode;
}

// The run's production record (kept by the engine, told here), the summary on stdout once
// everything is done (with --json), and the exit status.  Wrong arguments are no run: they
// leave no record.
int Finish(const DeviceOptions& options, RunSummary& summary, int code,
           const std::string& log = {}) {
    RecordWriter records;
    if (const auto notice = KeepBoardRecord(options, summary, code, log, records))
        TellRecord(options, *notice);
    if (options.json) {
        std::printf("%s\n", JsonSummary(summary).c_str());
        std::fflush(stdout);
    }
    return summary.exitCode;
}

}  // namespace

int RefuseArguments(const DeviceOptions& options, const std::string& reason, int code) {
    RunSummary summary;
    summary.command = options.command;
    summary.file = options.hexFile.value_or("");
    summary.result = reason;
    Say(reason);
    return Finish(options, summary, code);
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
        summary.exitCode = refusal->exitCode;
        if (options.json) {
            std::printf("%s\n", JsonSummary(summary).c_str());
            std::fflush(stdout);
        }
        return summary.exitCode;
    }
    // Boards whose runs ended without a record, found as the job starts.
    if (!options.job->delivered.empty() && !options.quiet) Say(options.job->delivered);
    for (const std::string& line : notices) Say(line);
    return kExitOk;
}

int RunDeviceCommand(const DeviceOptions& options, const DeviceOp& op, const AfterOp& after) {
    UsePreciseTimers();  // before the back end starts its threads
    RunSummary summary;
    summary.command = options.command;
    summary.file = options.hexFile.value_or("");
    RunRefusal refusal;
    auto checked = CheckBoardRun(options, &refusal);
    if (!checked) {
        summary.result = std::move(refusal.message);
        if (refusal.check == RunRefusal::Check::Records)
            std::fprintf(stderr, "%s\n", summary.result.c_str());
        else
            Say(summary.result);
        return Finish(options, summary, refusal.exitCode);
    }
    auto& log = checked->log;
    TerminalSettings settings = SettingsFor(options);
    settings.log = log.get();
    TerminalPanel panel(settings);
    QueuePump pump;
    std::string error;
    const std::vector<std::uint8_t> key = LoadUnlockKey(&error);
    if (!error.empty()) std::fprintf(stderr, "Unlock key ignored: %s\n", ShownText(error).c_str());

    error.clear();
    SimulationSettings simulation = SimulationSettingsOf(options, key);
    simulation.count = options.count;
    const auto simulate = SimulationOf(options, &error);
    BackEnd backend;
    if (error.empty()) backend = MakeBackEnd(pump, simulate, simulation, &error);
    if (!backend.controller) {
        summary.result = error;
        Say(error);
        return Finish(options, summary, options.simulate ? kExitFile : kExitNoDevice);
    }
    int code;
    {
        Session session(panel, pump, backend.controller.get());
        // From the wait for a device to the command's end; the watcher thread reads only the
        // atomic exposure flag, everything else happens on the pump's thread.
        InterruptWatch watch(
            pump, [&session](int count) { HandleInterrupt(session, count); },
            [&session] { return session.state.CalibrationExposed.load(); });
        const SessionCloser closer(session);
        code = RunInSession(options, session, panel, backend, key, checked->calibration,
                            checked->firmware, op, after, summary);
    }
    // Ctrl-C twice, SIGTERM twice, a close held until the calibration block was safe: the
    // operator stopped the run, whatever the command got to.
    if (pump.terminating()) code = kExitAborted;
    if (!backend.finish(&error)) {
        Say(error);
        if (code == kExitOk) code = kExitFile;
    }
    // A log that could not be kept never stops the run (a chip is never left half done for
    // it), but a run that went well says so in its exit status.
    int logErrno = panel.logError();
    if (log && std::fclose(log.release()) != 0 && logErrno == 0) logErrno = errno;
    if (logErrno != 0) {
        std::fprintf(stderr, "Cannot write the log file %s: %s\n", options.logFile.c_str(),
                     std::strerror(logErrno));
        if (code == kExitOk) code = kExitFile;
    }
    return Finish(options, summary, code, panel.logText());
}

}  // namespace tq::cli
