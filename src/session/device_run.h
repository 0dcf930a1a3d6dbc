#pragma once
// The run engine's entries for a device command, the one way every run goes: the checks
// before any device work, the back end, the device choice, the members (one board, or every
// board of the mode), each member's run (RunMembers), its record and what it came to.  A lone
// run (RunOneBoard) does all of it; a gang is prepared (PrepareGang), asked its one question
// by its front end, then run by RunMembers.  The front ends show the run from the hooks and
// the GangEvents they are told.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/board_run.h"
#include "session/device_choice.h"
#include "session/gang_members.h"
#include "session/gang_run.h"
#include "session/member_run.h"
#include "session/run_checks.h"
#include "session/run_options.h"
#include "session/run_summary.h"

namespace tq {

/// What a lone run's front end does besides its member's part.
struct LoneFrontEnd {
    /// The run's panel, made once the checks passed, writing the log to log (none without
    /// --log) and telling onProgress each pass's progress; it lives until RunOneBoard returns.
    std::function<RunPanel&(std::FILE* log, std::function<void(const ProgressEvent&)> onProgress)>
        panel;
    /// The member's part (its panel is the one above).
    MemberFrontEnd member;
    /// The unlock key of the settings could not be read: why (the run goes on without it).
    std::function<void(const std::string& why)> keyIgnored;
    /// The wait for a device begins (--wait SECONDS; -1 without a limit).
    std::function<void(int seconds)> waiting;
    /// The run stopped before its board's run: the refusal (a check, the back end, the device
    /// list, the device choice: summary.result words it) and, when the choice stopped it, the
    /// choice.  Told before the run's record is kept.
    std::function<void(const RunRefusal& refusal, const BoardChoice* choice)> stopped;
};

/// A run of one board: CheckBoardRun, the unlock key, the back end (MakeBackEnd), the device
/// list, the one device (ChooseBoard: --device, --serial or the only one of the mode, waiting
/// with --wait), then that device as the run's one member through RunMembers with command.
/// A run stopped before its board keeps its record too (wrong arguments do not), with the
/// log kept so far; each record is told as a GangEvent Record of member 0.  Returns what the
/// run came to, its exit status in it (5 once a close was asked for).
RunSummary RunOneBoard(const RunOptions& options, const BoardCommand& command,
                       const LoneFrontEnd& frontEnd, const GangEvents& events);

/// A gang ready to run: the firmware as read once, the device list and the members.
struct PreparedGang {
    RunFirmware firmware;
    std::vector<DeviceEntry> table;
    std::vector<GangMember> members;
};

/// The checks of a gang before any device work (CheckRun), the device list, the unlock key
/// (why it was ignored in *keyIgnored), the members (MakeGangMembers, waiting with --wait)
/// and their logs (CheckGangLogs).  None, with why in *refusal (Check::Device when no member
/// could be made, 5 when the wait was interrupted), when the gang cannot run.
std::optional<PreparedGang> PrepareGang(const RunOptions& options, RunRefusal* refusal,
                                        std::string* keyIgnored);

/// A station ready to start: the firmware as read once, the device list and the unlock key
/// its slots' sessions use.
struct PreparedStation {
    RunFirmware firmware;
    std::vector<DeviceEntry> table;
    std::vector<std::uint8_t> unlockKey;
};

/// The checks of a station before any device work (CheckRun), the device list and the unlock
/// key (why it was ignored in *keyIgnored).  Its boards are found as they are seated
/// (session/station_loop).  None, with why in *refusal, when the station cannot start.
std::optional<PreparedStation> PrepareStation(const RunOptions& options, RunRefusal* refusal,
                                              std::string* keyIgnored);

/// What every member of a run is given: the device list and mode, the calibration choice (a
/// gang has none: a backup belongs to one chip), the job and the command's options.
BoardRun BoardRunOf(const RunOptions& options, const std::vector<DeviceEntry>& table,
                    const CalibrationChoice& calibration, const RunFirmware& firmware);

}  // namespace tq
