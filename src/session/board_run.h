#pragma once
// The run of one board in its session, the same for a run of one board and for each member
// of a gang: the session set up for the chosen device, the first scan, the board's serial
// number from the job, the command, what it came to, and the number settled.  The front end
// has chosen the device and made the session; it hears how the run goes through BoardEvents
// and shows the end its own way.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/command_options.h"
#include "flash/commands.h"
#include "link/session.h"
#include "session/calibration_choice.h"
#include "session/device_session.h"
#include "session/job_serials.h"
#include "session/run_outcome.h"

namespace tq {

/// One of the core's commands, run with its options.
using BoardCommand = std::function<CommandResult(Session&, const CommandOptions&)>;

/// What a board's run is given.
struct BoardRun {
    SessionSetup setup;                      ///< the device table, the unlock key, the mode
    CalibrationChoice calibration;           ///< settled before any device work
    std::shared_ptr<const PreparedJob> job;  ///< none: no job; with serial numbers, one each
    CommandOptions command;                  ///< what the command is asked to do
    /// command.serial holds the board's number, taken and settled by the caller (a station,
    /// a board tried again keeps its number): RunBoard neither takes nor settles one.
    bool numberGiven = false;
};

/// How a board's run stopped short of its command, or that it ran it.
enum class BoardStop {
    None,            ///< the command ran
    InUse,           ///< another program holds the device
    NotOpened,       ///< the device could not be opened
    NoSerialNumber,  ///< the job's store gave no number: nothing was done to the board
};

/// How a board's run ended.
struct BoardEnd {
    BoardStop stop = BoardStop::None;
    int exitCode = 0;    ///< its exit status (a close asked for is the caller's to add)
    std::string reason;  ///< why it stopped short, as the run's result says it ("" NotOpened)
    std::optional<CommandResult> result;  ///< the command's, when it ran
    CommandOptions command;               ///< what it ran with (the board's number in it)
    std::uint32_t elapsedMs = 0;          ///< from the end of the first scan to the end
};

/// What a front end hears while a board's run goes on (each pass's progress goes through
/// the session's OperatorPanel).
struct BoardEvent {
    enum class Kind {
        Opened,  ///< the session holds the table, key and mode; the first scan comes next
        Ended,   ///< the run ended, end says how
    };
    Kind kind = Kind::Opened;
    const BoardEnd* end = nullptr;  ///< with Ended
};
using BoardEvents = std::function<void(const BoardEvent&)>;

/// Runs command on the one device the session's controller shows: opens and starts the
/// session (the calibration choice in its state), handles the first scan's events, takes the
/// board's number when the job gives them, runs the command, takes its result into outcome
/// (TakeCommandResult) and settles the number (a number the store was not told about stays
/// given, said in red on the panel).  Leaves the session open for the caller to close.
BoardEnd RunBoard(Session& session, const BoardRun& run, const BoardCommand& command,
                  RunOutcome& outcome, const BoardEvents& events = {});

}  // namespace tq
