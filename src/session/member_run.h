#pragma once
// One member's run on its thread, the same for the one board of a lone run and for each board
// of a gang: a session on the member's own pump, controller and the panel its front end gives,
// the board's run (RunBoard), what its end came to, the close asked for, the back end's
// finish and a log that could not be kept.  RunMembers runs every member of a run this way,
// through RunGangMembers (session/gang_run).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/operator_panel.h"
#include "session/board_run.h"
#include "session/gang_members.h"
#include "session/gang_run.h"
#include "session/run_options.h"
#include "session/run_summary.h"

namespace tq {

/// The panel of a member's session, as its front end makes it: an operator panel that also
/// shows the last words of the run and keeps the run's log text for its record.
class RunPanel : public OperatorPanel {
  public:
    /// Shows the status line's text in its colour, as the last word of a run.
    virtual void printStatus() = 0;
    /// Shows one line in a colour outside the log's own lines (the log file gets it too).
    virtual void printNote(const std::string& text, Colour colour) = 0;
    /// Ends a progress line, if one is drawn.
    virtual void endProgress() = 0;
    /// The errno of the first write to the log file that failed, 0 while none has.
    [[nodiscard]] virtual int logError() const = 0;
    /// Every line the log file got (or would have got), for the run's production record.
    [[nodiscard]] virtual const std::string& logText() const = 0;
};

/// What a front end does in each member's run, called on the member's thread.
struct MemberFrontEnd {
    /// The member's panel, writing its log to context.log and telling context.onProgress each
    /// pass's progress; it lives until RunMembers returns.
    std::function<RunPanel&(GangMemberContext& context)> panel;
    /// Where what stopped the member is told, and a back end or log that failed: given, on the
    /// front end's own output (a lone run's terminal, the device's path named where it was not
    /// opened); none: in red on the member's panel (a gang member's log).
    std::function<void(const std::string& text)> say;
    /// How the board's run goes.
    BoardEvents events;
    /// Runs once the command has returned, in the open session, with its result and exit
    /// status; returns the exit status (read -o saves its file there).
    std::function<int(Session&, const CommandResult&, int code)> after;
};

/// One member's run: the session on member's pump, controller and frontEnd's panel, the
/// board's run with run (the member's unlock key in it), what it came to in summary (its
/// mode, the calibration block to restore, 5 once a close was asked for, 4 when its back end
/// or its log could not be kept), the status line and the time on the panel; the member's log
/// closed.  Returns the member's whole log text, for its record.
std::string RunMember(GangMember& member, const RunOptions& options, BoardRun run,
                      const BoardCommand& command, GangMemberContext& context,
                      const MemberFrontEnd& frontEnd, RunSummary& summary);

/// Runs every member at once (RunGangMembers, each with RunMember); runs gets one summary per
/// member, each with the command, the file, its device and mode before it starts.  A log that
/// cannot be opened runs no member: every summary gets the refusal's message and exit status,
/// and it is returned.  events are told on the calling thread.
std::optional<RunRefusal> RunMembers(std::vector<GangMember>& members, const RunOptions& options,
                                     const BoardRun& run, const BoardCommand& command,
                                     const MemberFrontEnd& frontEnd, std::vector<RunSummary>& runs,
                                     const GangEvents& events);

}  // namespace tq
