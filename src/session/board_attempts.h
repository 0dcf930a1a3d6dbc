#pragma once
// A board tried again: a job's retries give a board whose run failed for a transport reason
// (IsTransportFailure: no answer, the device left the bus or could not be opened) further
// attempts, each a run of its own on record, under the board's one number.  A run of one
// board and each member of a gang run their board through here; a station has its own loop
// (session/station_loop), as its slots wait for their boards anyway.

#include <functional>

#include "link/session.h"
#include "session/board_run.h"
#include "session/run_outcome.h"

namespace tq {

/// How a board is tried again.
struct BoardAttempts {
    int retries = 0;  ///< further attempts after a transport failure (the job's retries)
    /// How long the device may take to come back for the next attempt.
    int waitMs = 10000;
    /// After an attempt that is tried again, with its outcome complete but for its record
    /// (the caller keeps it: each attempt is a run on record) and how it ended.
    std::function<void(const RunOutcome& attempt, const BoardEnd& end)> retried;
};

/// RunBoard, again for each further attempt while the board's run fails for a transport
/// reason and its device comes back within attempts.waitMs: the session is closed and set up
/// anew, outcome.attempt counts the attempts.  A job's number is taken once for all attempts
/// and settled after the last (a board that may carry it after any attempt keeps it retired
/// unless a later attempt passes).  Without retries, RunBoard itself.
BoardEnd RunBoardAttempts(Session& session, BoardRun run, const BoardCommand& command,
                          RunOutcome& outcome, const BoardAttempts& attempts,
                          const BoardEvents& events = {});

}  // namespace tq
