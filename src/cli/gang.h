#pragma once
// Gang programming: one download on every accepted device of the mode at once.
//
// The core is single-threaded per session and keeps no globals, so a gang run is N ordinary
// sessions side by side.  Each member owns everything its session touches: its own event pump
// (a QueuePump), its own back-end instance (a hidapi controller, or a simulator with its one
// device) seen through a FilteredController that shows only the member's device, its own
// AppState, its own operator panel writing its own log file, and its own thread.  Controller
// handlers are per controller instance, so device data and device changes of one member never
// reach another.  The only things crossing threads are posts to pumps (which are thread-safe)
// and each session's atomic calibration-exposure flag: an interrupt signal (Ctrl-C, SIGTERM,
// SIGHUP) reaches the main thread and is posted to every member's pump, where
// tq::HandleInterrupt runs on the member's session; the watcher only reads the flags, to keep
// the program from being ended by force while a member's calibration block is exposed.  Each
// member posts its result to the main pump when it ends.  The main thread joins every member
// before it reads the results.  The threads, the logs, the interrupt fan-out, each member's
// run and the records are the engine's (session/member_run: RunMembers, telling GangEvents);
// here are the question, each member's panel, the drawing of the progress and the table.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/queue_pump.h"
#include "cli/device_command.h"
#include "cli/json_summary.h"
#include "flash/confirm.h"
#include "session/back_end.h"
#include "session/device_choice.h"
#include "session/gang_members.h"

namespace tq::cli {

/// The closing table: number, device path, serial, result and time, one row per member,
/// fitted into width (0: every column whole and every line whole).  Under the row of a member
/// that failed, its failure line ("Erase failed at F000: No Response!"), or its result whole
/// when the row shows it shortened and it has no failure line; under a member left
/// without its calibration block, "The calibration block is missing. Its backup: FILE" (or
/// "...was not restored...") and "Restore it with: COMMAND", the command broken into lines
/// that end in " \" where it does not fit.  A backup's name is never cut.
std::string GangTable(const std::vector<RunSummary>& runs, int width = 0);

/// Runs op on every member at once, each on its own thread with its own session; each
/// member's log goes to GangLogFile(options.logFile, ...) when --log is given (when one cannot
/// be created, no member runs and each summary says why).  A line per member goes to out as it
/// ends (nullptr: none).  The members answer Yes to their question; one with warnings only
/// with --force, or when its text is confirmedText (the question confirmed for the gang).
/// Every member loads firmware, the file as the run read it (none: each reads the file).
/// The run's events go to events as JSON lines (RunEventLines; nullptr: none).  Returns one
/// summary per member, in order.
std::vector<RunSummary> RunGang(std::vector<GangMember>& members, const DeviceOptions& options,
                                const std::vector<DeviceEntry>& table, const DeviceOp& op,
                                std::FILE* out,
                                const std::optional<std::string>& confirmedText = std::nullopt,
                                const RunFirmware& firmware = {}, std::FILE* events = nullptr);

/// The download summary of the file for the gang's mode (the members' question, as a single
/// download shows it; a station's too), from the bytes the run read; nullopt with the reason
/// when the file cannot be used.
std::optional<DownloadSummary> GangSummary(const DeviceOptions& options, DownloadMode mode,
                                           const RunFirmware& firmware, std::string* error);

/// A gang's or station's refusal: the message on stderr, and with --json the summary (runs
/// so far) or with --events the last event line on stdout.  Returns code.
int RefuseGang(const DeviceOptions& options, const std::vector<RunSummary>& runs, int code,
               const std::string& message);

/// Why --all cannot take these options (--device, --serial, --restore-calibration, no --yes
/// without a terminal), or none.
std::optional<std::string> AllOptionsProblem(const DeviceOptions& options);

/// The "[y/N] " question on the terminal: true when answered yes.
bool ConfirmedOnTerminal();

/// The exit status of a gang's members: 0 when every member succeeded, 1 when any failed,
/// else 5 (aborted), else 4 when a member's record was kept nowhere.  RunGangCommand gives 5
/// whenever a close was asked for.
int GangExitCode(const std::vector<RunSummary>& runs);

/// download FILE --all: confirmation once (--yes, or the question on the terminal), the
/// members, the run, the table (and the --json summary); returns the exit status.  A backup
/// to restore (--restore-calibration) is refused: it belongs to one chip.
int RunGangCommand(const DeviceOptions& options, const DeviceOp& op);

}  // namespace tq::cli
