#pragma once
// The operator commands, one per button of the window.  The front ends wire their buttons to
// the *Click handlers; the Run* forms return how the command ended, for the command line.
// Only one command runs at a time: while state.CommandRunning is set every command refuses
// to start (the Restart that ends an On Board download is the one nested call).

#include "app/session.h"

namespace tq {

/// How a command ended, beyond what it showed on the status line.
enum class CommandOutcome {
    Succeeded,
    Failed,
    Aborted,    ///< the operator pressed Abort (or Ctrl-C) during the device work
    Cancelled,  ///< no file chosen, or the operator answered No
    Refused,    ///< On Board mode without exactly one product device ("Find multiple devices!")
    Busy,       ///< another command was running; nothing was done
    BadFile,    ///< the file could not be read or holds no data; nothing was done
};

/// Download: file, summary and confirmation, init, erase, write, optional verify, and in On
/// Board mode the restart.
CommandOutcome RunDownload(Session& s);
/// Read: init, read the region back, show its information texts and checksum.
CommandOutcome RunRead(Session& s);
/// Flash Test: a counting pattern over the region, erased, written and verified.
CommandOutcome RunFlashTest(Session& s);
/// Restart ("Reset -> Run"): lets the device's firmware run.
CommandOutcome RunRestart(Session& s);
/// Connect: initialises the device and shows the calibration block (EXT-Download).
CommandOutcome RunConnect(Session& s);

void ButtonDownloadClick(Session& s);
void BitBtnReadClick(Session& s);
void BitBtnFlashTestClick(Session& s);
void BitBtnRestartClick(Session& s);
void BitBtnConnectClick(Session& s);
/// Abort: sets AbortRequested; the running pass stops after its current request.
void BitBtn1Click(Session& s);
/// Clear Result: empties the log (also in the middle of a command).
void ButtonClearResultClick(Session& s);

/// The restart request itself, without the one-command guard (the Download command runs it
/// while it holds the guard).  True when it succeeded.
bool RestartDevice(Session& s);

/// A command that did not succeed ends its log with the line that names where it failed
/// first (phase, address, reason), when it knows.
void LogFirstFailure(Session& s);

/// Holds state.CommandRunning for one command.
class CommandScope {
  public:
    explicit CommandScope(AppState& state) : state_(state) {
        state_.CommandRunning = true;
        state_.Phase.clear();
        state_.FirstFailure.reset();
        state_.Tally = {};
    }
    ~CommandScope() { state_.CommandRunning = false; }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

  private:
    AppState& state_;
};

}  // namespace tq
