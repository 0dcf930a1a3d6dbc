/*
 * Takes one board from an opened session to a finished result. The first scan must have been
 * handled before the active device is tested, and the number is taken after that test, so a device
 * that cannot be opened uses none up. The command then runs with its own copy of the options, and
 * its result is copied into the outcome, used to settle the number and finally moved into the
 * returned end.
 */
#include "session/board_run.h"

#include "app/reporting.h"
#include "session/exit_status.h"
#include "session/production_record.h"

namespace tq {

namespace {

// The event points at this function's own parameter, so a listener must copy what it wants to keep
// beyond the call.
BoardEnd Ended(BoardEnd end, const BoardEvents& events) {
    if (events) events({BoardEvent::Kind::Ended, &end});
    return end;
}

}  // namespace

BoardEnd RunBoard(Session& session, const BoardRun& run, const BoardCommand& command,
                  RunOutcome& outcome, const BoardEvents& events) {
    OpenSession(session, run.setup);
    ApplyCalibrationChoice(run.calibration, session.state);
    if (events) events({BoardEvent::Kind::Opened, nullptr});
    // The first scan; without a mode the first device found picks it.
    StartSession(session);
    // Handles the events the scan has queued; without this the test below could come before the
    // device is opened.
    session.pump.processEvents();
    BoardEnd end;
    // A device held by another program gets its own exit code and text; for other failures the
    // reason stays empty.
    if (!session.link.ActiveDevice) {
        const hid::CheckOutError why = session.hid->lastCheckOutError();
        if (why.kind == hid::CheckOutFailure::InUse) {
            end.stop = BoardStop::InUse;
            end.reason = why.text + ".";
            end.exitCode = kExitInUse;
        } else {
            end.stop = BoardStop::NotOpened;
            end.exitCode = kExitNoDevice;
        }
        return Ended(std::move(end), events);
    }

    // Unsigned subtraction keeps the elapsed time right when the tick count wraps: from 0xFFFFFFF0
    // to 0x10 is 32 ms.
    const std::uint32_t start = session.pump.tickMs();
    end.command = run.command;
    const bool numbered = run.job && run.job->job.serial && !run.numberGiven;
    if (numbered) {
        JobProblem problem;
        end.command.serial = TakeSerialNumber(*run.job, &problem);
        if (!end.command.serial) {
            outcome.job = run.job->job.name;
            end.stop = BoardStop::NoSerialNumber;
            end.reason = "No serial number for this board: " + problem.text;
            end.exitCode = kExitFile;
            outcome.result = end.reason;
            return Ended(std::move(end), events);
        }
    }
    CommandResult result = command(session, end.command);
    // Must come before result is moved into end, as must the settling and the exit code below.
    TakeCommandResult(outcome, result, end.command, session.state.Mode,
                      session.state.ReadBackImage);
    if (numbered) {
        std::string error;
        if (!SettleSerialNumber(*run.job, end.command.serial->number, BoardOutcomeOf(&result),
                                &error)) {
            // The number stays given: it is never handed out again.
            LogLine(session.panel,
                    "Serial number " + std::to_string(end.command.serial->number) +
                        " stays given (the store was not told how the board went): " + error,
                    Colour::Red);
        }
    }
    end.exitCode = ExitStatusOf(result.outcome);
    end.result = std::move(result);
    end.elapsedMs = session.pump.tickMs() - start;
    return Ended(std::move(end), events);
}

}  // namespace tq
