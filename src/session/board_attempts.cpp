/*
 * Repeats RunBoard for one board while it fails for a transport reason and its device returns in
 * time. A job's serial number is taken here before the first attempt and marked as given, so
 * RunBoard leaves it alone, and it is settled here once after the last. Between attempts the
 * session is closed and the device waited for; the next RunBoard opens the session again.
 */
#include "session/board_attempts.h"

#include "app/reporting.h"
#include "session/device_choice.h"
#include "session/device_session.h"
#include "session/exit_status.h"
#include "session/station_loop.h"

namespace tq {

BoardEnd RunBoardAttempts(Session& session, BoardRun run, const BoardCommand& command,
                          RunOutcome& outcome, const BoardAttempts& attempts,
                          const BoardEvents& events) {
    // Here RunBoard takes and settles the number itself, and outcome.attempt is left as the caller
    // set it.
    if (attempts.retries <= 0) return RunBoard(session, run, command, outcome, events);
    const bool numbered = run.job && run.job->job.serial && !run.numberGiven;
    if (numbered) {
        // One number for every attempt at the board.
        JobProblem problem;
        run.command.serial = TakeSerialNumber(*run.job, &problem);
        if (!run.command.serial) {
            BoardEnd end;
            outcome.job = run.job->job.name;
            end.stop = BoardStop::NoSerialNumber;
            end.reason = "No serial number for this board: " + problem.text;
            end.exitCode = kExitFile;
            outcome.result = end.reason;
            // RunBoard is not reached on this path, so the Ended event has to be sent from here.
            if (events) events({BoardEvent::Kind::Ended, &end});
            return end;
        }
        run.numberGiven = true;
    }
    bool mayCarry = false;
    for (int attempt = 1;; ++attempt) {
        outcome.attempt = attempt;
        BoardEnd end = RunBoard(session, run, command, outcome, events);
        // A command that ran is judged by its result; a run stopped before its command left the
        // board untouched.
        const BoardOutcome how = end.result                    ? BoardOutcomeOf(&*end.result)
                                 : end.stop == BoardStop::None ? BoardOutcome::Failed
                                                               : BoardOutcome::Untouched;
        // Once set it stays set: a failed first attempt may have written the number, even if the
        // second never opens the device.
        mayCarry = mayCarry || how == BoardOutcome::Failed;
        // With retries at 2, attempts 1 and 2 may be followed by another and attempt 3 ends the
        // loop.
        if (attempt <= attempts.retries && IsTransportFailure(end) && !session.pump.terminating()) {
            if (attempts.retried) attempts.retried(outcome, end);
            CloseSession(session);
            // The same board once it is back on the bus (an interrupt ends the wait).
            const auto back = WaitForDevices(*session.hid, session.pump, run.setup.deviceTable,
                                             run.setup.mode, {}, attempts.waitMs);
            if (!back.empty()) {
                // Each attempt's record has a run id of its own; the number's note keeps the
                // first attempt's.
                if (run.command.serial) run.command.serial->runId.clear();
                continue;
            }
        }
        if (numbered) {
            // If attempt 1 fails in its command and attempt 2 is not opened, the number settles as
            // Failed, not Untouched. A final attempt that exits with kExitOk settles it as Passed
            // whatever came before.
            const BoardOutcome settled = end.exitCode == kExitOk ? BoardOutcome::Passed
                                         : mayCarry              ? BoardOutcome::Failed
                                                                 : how;
            std::string error;
            if (!SettleSerialNumber(*run.job, run.command.serial->number, settled, &error)) {
                LogLine(session.panel,
                        "Serial number " + std::to_string(run.command.serial->number) +
                            " stays given (the store was not told how the board went): " + error,
                        Colour::Red);
            }
        }
        return end;
    }
}

}  // namespace tq
