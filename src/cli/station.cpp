#include "cli/station.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "app/reporting.h"
#include "app/settings.h"
#include "cli/command.h"
#include "cli/gang.h"
#include "cli/progress.h"
#include "cli/run_events.h"
#include "cli/run_record.h"
#include "link/discovery.h"
#include "platform/arguments.h"
#include "platform/terminal.h"
#include "platform/timers.h"
#include "session/calibration_restore.h"
#include "session/device_run.h"
#include "session/device_session.h"
#include "session/interrupt.h"
#include "session/run_checks.h"
#include "session/station_loop.h"

namespace tq::cli {

namespace {

// What the command line adds to a board's outcome, as the board's thread found it.
struct BoardExtras {
    std::string mode;
    std::optional<RunSummary::CalibrationRestore> calibrationRestore;
};

// One attempt at a board on its slot's thread: an ordinary session on the slot's pump and
// controller with a panel of its own writing the slot's log, as a gang's member has.
std::string RunStationBoard(StationBoard& board, RunOutcome& outcome, const DeviceOptions& options,
                            const std::optional<std::string>& confirmedText, BoardExtras& extras) {
    TerminalSettings settings;
    settings.out = nullptr;     // the boards share no terminal: each slot has its log file
    settings.assumeYes = true;  // the station was confirmed once, for every board
    settings.forceWarnings = options.force || options.verifyOnly || (options.job && confirmedText);
    settings.confirmedText = confirmedText;
    settings.log = board.log;
    settings.onProgress = board.onProgress;
    TerminalPanel panel(settings);
    if (board.attempt > 1)
        LogLine(panel, Format("Attempt %d at the board of slot %d.", board.attempt, board.slot),
                Colour::Blue);
    RunSummary summary;
    static_cast<RunOutcome&>(summary) = outcome;
    // The device the restore command of a board left without its calibration block names.
    summary.device = board.device;
    {
        Session session(panel, *board.pump, board.controller);
        board.attach(&session);
        const BoardEnd end = board.runBoard(session, summary);
        summary.exitCode = end.exitCode;
        summary.noNumber = end.stop == BoardStop::NoSerialNumber;
        if (end.stop == BoardStop::None) {
            const CommandResult& result = *end.result;
            extras.mode = ModeName(session.state.Mode);
            NoteCalibrationRestore(options, session.state, summary);
            // A close asked for (and held until the calibration block was safe) is an abort.
            if (board.pump->terminating()) summary.exitCode = kExitAborted;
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
        board.attach(nullptr);
        CloseSession(session);
    }
    if (panel.logError() != 0 && summary.exitCode == kExitOk) {
        summary.result += Format(" (log not written: %s)", std::strerror(panel.logError()));
        summary.exitCode = kExitFile;
    }
    extras.calibrationRestore = summary.calibrationRestore;
    outcome = summary;
    return panel.logText();
}

// first and second on one line when it fits out's columns, else on two.
std::string Fitted(std::FILE* out, const std::string& first, const std::string& second) {
    const bool fits = static_cast<int>(first.size() + 1 + second.size()) <= TerminalColumns(out);
    return first + (fits ? " " : "\n") + second;
}

std::string CountLine(const StationCounts& counts) {
    return Format("Passed %d, failed %d.", counts.passed, counts.failed);
}

// "Slot 2 sim:2:1 SIM2, board 3, number 17: Download Success. (0.30 s)"
std::string BoardLine(const StationEvent& e) {
    std::string line = Format("Slot %d %s", e.slot, ShownText(e.device.path).c_str());
    if (!e.device.serial.empty()) line += " " + ShownText(e.device.serial);
    line += Format(", board %d", e.board);
    if (e.number) line += Format(", number %llu", static_cast<unsigned long long>(*e.number));
    if (e.attempt > 1) line += Format(", attempt %d", e.attempt);
    line += ": " + ShownText(e.reason);
    if (e.outcome != nullptr) line += " (" + FormatElapsed(e.outcome->elapsedMs) + ")";
    if (e.retry) line += " Trying again.";
    return line;
}

}  // namespace

int RunStationCommand(const DeviceOptions& options, const DeviceOp& op) {
    UsePreciseTimers();
    std::vector<RunSummary> runs;
    auto fail = [&](int code, const std::string& message) {
        return RefuseGang(options, runs, code, message);
    };
    if (const auto problem = AllOptionsProblem(options)) return fail(kExitUsage, *problem);
    RunRefusal refusal;
    std::string error;
    auto prepared = PrepareStation(options, &refusal, &error);
    if (!error.empty()) std::fprintf(stderr, "Unlock key ignored: %s\n", ShownText(error).c_str());
    error.clear();
    if (!prepared) return fail(refusal.exitCode, refusal.message);
    const RunFirmware& firmware = prepared->firmware;

    // One question for every board the station will program.
    const DownloadMode mode = ModeIndex(options.mode);
    const auto summary =
        GangSummary(options, mode == NoMode ? ExtDownload : mode, firmware, &error);
    if (!summary) return fail(kExitFile, error);
    const bool warned = !summary->warnings.empty() && !options.force && !options.verifyOnly;
    const std::string boardsOf = mode == NoMode ? "boards (the first one seated picks the mode)"
                                                : "boards of mode " + ModeName(mode);
    if (!options.quiet || !options.yes || warned) {
        std::fprintf(
            stderr, "Download?\n%s\n\n%s\n", ShownText(summary->text, TextLines::Many).c_str(),
            Fitted(stderr, "to each of the " + boardsOf, "as it is seated, until Ctrl-C").c_str());
    }
    if (options.yes && warned) return fail(kExitFailed, kWarningsNeedForce);
    if (!options.yes) {
        if (!ConfirmedOnTerminal()) return fail(kExitFailed, "Not confirmed.");
    }

    // stdout carries the --json summary or the --events lines alone.
    std::FILE* out = options.json || options.events ? (options.quiet ? nullptr : stderr) : stdout;
    RunEventLines lines(options.events ? stdout : nullptr);
    // A slot is the member its lines name, numbered as the station numbers it; each board
    // names its own device (run_started names none: no board is seated yet).
    auto told = [](const StationEvent& e, GangEvent::Kind kind) {
        GangEvent event;
        event.kind = kind;
        event.member = static_cast<std::size_t>(e.slot - 1);
        return event;
    };
    RunStart start;
    start.command = options.command;
    start.mode = options.mode;
    start.file = options.hexFile.value_or("");
    start.sha256 = firmware.sha256;
    start.job = options.job ? options.job->job.name : "";
    StationSetup setup;
    setup.options = options;
    setup.table = prepared->table;
    setup.unlockKey = prepared->unlockKey;
    // RunStationCommand has refused a backup to restore: it belongs to one chip.
    setup.calibration = ChooseCalibration(options, nullptr).value_or(CalibrationChoice{});
    setup.command = CommandOptionsFor(options, firmware);
    setup.op = op;
    setup.retries = options.job ? options.job->job.retries : 0;
    // A simulated station seats the next board a while after each board ended.
    if (options.simulate) setup.reseatMs = 300;
    std::mutex extrasLock;
    std::map<std::pair<int, int>, BoardExtras> extras;  // by board and attempt
    const std::optional<std::string> confirmed = summary->text;
    setup.run = [&](StationBoard& board, RunOutcome& outcome) {
        BoardExtras found;
        std::string log = RunStationBoard(board, outcome, options, confirmed, found);
        const std::lock_guard<std::mutex> hold(extrasLock);
        extras[{board.board, board.attempt}] = std::move(found);
        return log;
    };

    QueuePump pump;
    std::vector<int> finals;  // the runs of boards' last attempts, by place in runs
    std::string stopReason;
    StationLoop station(pump, std::move(setup), [&](const StationEvent& e) {
        switch (e.kind) {
            case StationEvent::Kind::Started: {
                GangEvent started;
                started.start = &start;
                lines.tell(started);
                if (out != nullptr && !options.quiet) {
                    std::fprintf(out, "%s\n",
                                 Fitted(out, "Waiting for " + boardsOf + ";",
                                        "Ctrl-C stops (the boards being programmed finish).")
                                     .c_str());
                    std::fflush(out);
                }
                break;
            }
            case StationEvent::Kind::BoardStarted: {
                lines.seat(static_cast<std::size_t>(e.slot - 1), e.device);
                GangEvent started = told(e, GangEvent::Kind::BoardStarted);
                started.boardNumber = e.number;
                lines.tell(started);
                break;
            }
            case StationEvent::Kind::Pass: {
                GangEvent pass = told(e, GangEvent::Kind::Pass);
                pass.phase = e.phase;
                pass.done = e.done;
                pass.total = e.total;
                pass.pass = e.pass;
                lines.tell(pass);
                break;
            }
            case StationEvent::Kind::Record:
                TellRecord(options, *e.record);
                break;
            case StationEvent::Kind::BoardEnded: {
                RunSummary run;
                static_cast<RunOutcome&>(run) = *e.outcome;
                run.device = e.device;
                {
                    const std::lock_guard<std::mutex> hold(extrasLock);
                    BoardExtras& found = extras[{e.board, e.attempt}];
                    run.mode = found.mode.empty() ? ModeName(e.device.mode) : found.mode;
                    run.calibrationRestore = found.calibrationRestore;
                }
                // Each attempt's end, its record with it.
                GangEvent ended = told(e, GangEvent::Kind::Ended);
                ended.outcome = &run;
                lines.tell(ended);
                runs.push_back(std::move(run));
                if (!e.retry) finals.push_back(static_cast<int>(runs.size()) - 1);
                if (out != nullptr) {
                    std::fprintf(out, "%s\n", BoardLine(e).c_str());
                    if (!e.retry) std::fprintf(out, "%s\n", CountLine(e.counts).c_str());
                    std::fflush(out);
                }
                break;
            }
            case StationEvent::Kind::Stopped:
                stopReason = e.reason;
                break;
            default:
                break;
        }
    });
    if (auto refused = station.start()) return fail(kExitFile, *refused);
    {
        // The first Ctrl-C stops the station, the next reach the boards being programmed; the
        // program is ended by force only while no board has its calibration block exposed.
        InterruptWatch watch(
            pump, [&station](int count) { station.interrupt(count); },
            [&station] { return station.calibrationExposed(); });
        while (!station.stopped()) pump.waitForEvents(pump.tickMs() + 1000);
    }
    if (!stopReason.empty())
        std::fprintf(stderr, "%s\n", ShownText(stopReason, TextLines::Many).c_str());

    std::vector<RunSummary> boards;
    for (int i : finals) boards.push_back(runs[static_cast<std::size_t>(i)]);
    int code = station.closeAsked() ? kExitAborted : GangExitCode(boards);
    // A station that stopped on its own (no number left, a log it cannot write) did not do
    // what it was asked.
    if (code == kExitOk && !stopReason.empty()) code = kExitFile;
    const StationCounts counts = station.counts();
    if (out != nullptr) {
        if (!runs.empty()) {
            const std::string shown = GangTable(runs, options.wide ? 0 : TerminalColumns(out));
            std::fprintf(out, "%s", shown.c_str());
        }
        std::fprintf(out, "Station stopped: %d board%s, passed %d, failed %d.\n", counts.total,
                     counts.total == 1 ? "" : "s", counts.passed, counts.failed);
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
    // Boards, as the count says: a board tried again counts once, by its last attempt; and why
    // the station stopped on its own (no number left, a log it cannot write).
    lines.ended(code, boards, stopReason);
    return code;
}

}  // namespace tq::cli
