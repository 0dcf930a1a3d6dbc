// A station's board as the station runs it without a front end's panel, and which failures
// are worth another attempt at the same board.

#include "app/null_panel.h"
#include "session/device_session.h"
#include "session/exit_status.h"
#include "session/station_loop.h"

namespace tq {

namespace {

// Keeps the log for the record and passes each pass's progress on; the station's job was
// confirmed once for every board, so each board's question is answered Yes.
class StationPanel final : public NullPanel {
  public:
    explicit StationPanel(StationBoard& board) : board_(board) {}
    void appendLog(std::string_view text, Colour, bool) override {
        log_.append(text);
        log_ += '\n';
    }
    void progress(const ProgressEvent& event) override {
        if (board_.onProgress) board_.onProgress(event);
    }
    bool askYesNo(const std::string&, const std::string&, MessageIcon, bool) override {
        return true;
    }
    [[nodiscard]] const std::string& log() const { return log_; }

  private:
    StationBoard& board_;
    std::string log_;
};

}  // namespace

std::string RunStationBoardQuietly(StationBoard& board, RunOutcome& outcome, const BoardCommand&) {
    StationPanel panel(board);
    {
        Session session(panel, *board.pump, board.controller);
        board.attach(&session);
        const BoardEnd end = board.runBoard(session, outcome);
        outcome.exitCode = end.exitCode;
        outcome.noNumber = end.stop == BoardStop::NoSerialNumber;
        if (end.stop == BoardStop::InUse) outcome.result = end.reason;
        if (end.stop == BoardStop::NotOpened) outcome.result = "The device could not be opened.";
        // A close asked for (and held until the calibration block was safe) is an abort.
        if (end.stop == BoardStop::None && board.pump->terminating())
            outcome.exitCode = kExitAborted;
        board.attach(nullptr);
        CloseSession(session);
    }
    if (board.log != nullptr) {
        std::fputs(panel.log().c_str(), board.log);
        std::fflush(board.log);
    }
    return panel.log();
}

bool IsTransportFailure(const BoardEnd& end) {
    if (end.stop == BoardStop::NotOpened) return true;
    if (end.stop != BoardStop::None || !end.result) return false;
    const CommandResult& result = *end.result;
    if (result.outcome != CommandOutcome::Failed) return false;
    const std::string reason = result.failureReason();
    return reason == "No Response!" || reason == "device removed" || reason == "no device";
}

}  // namespace tq
