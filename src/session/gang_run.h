#pragma once
// A gang's run as the engine runs it: every member on its own thread with its own session,
// each member's log opened, an interrupt signal fanned out to every member's session (the
// program ended by force only while no member has its calibration block exposed), each
// board's record kept through the run's one RecordWriter, and what the members do told to
// the front end's thread as typed events.  Each member's board is run by the GangMemberRun
// given (RunMember, session/member_run: a lone run's one board too), on the panel its front
// end makes; the front end draws from the events.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/operator_panel.h"
#include "link/session.h"
#include "session/gang_members.h"
#include "session/run_checks.h"
#include "session/run_options.h"
#include "session/run_outcome.h"
#include "session/run_record.h"

namespace tq {

/// What a run starts with, told with its Started event (by RunMembers).
struct RunStart {
    std::string command;
    std::string mode;    ///< --mode's name of the mode, or of the first member's device
    std::string file;    ///< the HEX file, "" when the command takes none
    std::string sha256;  ///< of the file's bytes as the run read them ("" when it read none)
    std::string job;     ///< the job's name, "" without one
    std::vector<AcceptedDevice> members;  ///< in order: member i is members[i]
};

/// What a member of a gang did, told on the front end's thread.
struct GangEvent {
    enum class Kind {
        Started,       ///< every member's log is open: the members start (start says how)
        BoardStarted,  ///< the member's device is checked out: its command starts
        Pass,          ///< a pass's progress changed (its percent, or it started, ended or failed)
        Record,        ///< the member's record was kept, or not: record says how
        Ended,         ///< the member's run ended: outcome says how (its record settled)
    };
    Kind kind = Kind::Started;
    std::size_t member = 0;
    std::string phase;  ///< Pass: the pass, its bytes done of total, and what happened
    int done = 0;
    int total = 0;
    ProgressKind pass = ProgressKind::Step;
    const RecordNotice* record = nullptr;  ///< Record
    const RunOutcome* outcome = nullptr;   ///< Ended
    const RunStart* start = nullptr;       ///< Started (none when RunGangMembers is called alone)
    std::optional<std::uint64_t> boardNumber;  ///< BoardStarted: the board's number from the job
};
using GangEvents = std::function<void(const GangEvent&)>;

/// What a member's thread is given by the engine.
struct GangMemberContext {
    std::size_t index = 0;
    std::FILE* log = nullptr;  ///< the member's log file; none without --log
    /// Each pass's progress, passed on to the front end's thread as Pass events.
    std::function<void(const ProgressEvent&)> onProgress;
    /// The session the interrupts reach (nullptr once it is closed): set before the first
    /// event is handled, so that an interrupt posted early finds it.
    std::function<void(Session*)> attach;
    /// Tells an event of this member (its member set here) on the front end's thread, after
    /// the ones told before it.
    std::function<void(GangEvent)> tell;
};

/// A member's run on its thread, from its session to its exit status in outcome: returns
/// the member's whole log text, for its record.
using GangMemberRun = std::function<std::string(GangMemberContext&, RunOutcome& outcome)>;

/// Runs every member at once: each one's log (GangLogFile of options.logFile) is opened
/// first, and when one cannot be, no member runs and the refusal says why (no Started).  outcomes
/// holds one outcome per member, in order; each member's record is kept (KeepBoardRecord) once its
/// run returns.  events are called on the calling thread; the call returns once every member
/// has ended and its thread is joined.
std::optional<RunRefusal> RunGangMembers(std::vector<GangMember>& members,
                                         const RunOptions& options,
                                         const std::vector<RunOutcome*>& outcomes,
                                         const GangMemberRun& run, const GangEvents& events);

}  // namespace tq
