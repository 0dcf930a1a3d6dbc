#pragma once
// The members of a gang: one per board, each with its own event pump, its own back-end
// instance seen through a filter that shows only its board, the board itself and the unlock
// key its session uses (session/gang_run runs them side by side; a lone run has one).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/queue_pump.h"
#include "session/back_end.h"
#include "session/device_choice.h"
#include "session/run_checks.h"
#include "session/run_options.h"

namespace tq {

struct GangMember {
    std::unique_ptr<QueuePump> pump;
    BackEnd backend;                                 ///< this member's own back-end instance
    std::unique_ptr<FilteredController> controller;  ///< backend seen through a filter
    AcceptedDevice device;
    std::vector<std::uint8_t> unlockKey;
    /// The member's log file (none without --log) and its name: opened as the run starts
    /// (RunGangMembers), or already by the checks of a lone run (its --log itself).
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log{nullptr, &std::fclose};
    std::string logName;
};

/// The members for options: with --simulate, --count simulators of one device each (serials
/// SIM1..SIMn, the --fault faults armed on each); else one hidapi controller per accepted
/// device of the mode, waiting for one with --wait.  Empty, with the reason in *error, when
/// none can be made; *aborted (when given) tells an interrupted wait.
std::vector<GangMember> MakeGangMembers(const RunOptions& options,
                                        const std::vector<DeviceEntry>& table,
                                        const std::vector<std::uint8_t>& configuredKey,
                                        std::string* error, bool* aborted = nullptr);

/// "run.log" -> "run.<n>-<serial or n>.log" next to it (n counts from 1).
std::string GangLogFile(const std::string& logFile, std::size_t n, const AcceptedDevice& device);

/// With --log, each member's log (GangLogFile) is an output too: the check of the run's files
/// (CheckRunFiles) with them.  None when the gang may go on.
std::optional<RunRefusal> CheckGangLogs(const RunOptions& options,
                                        const std::vector<GangMember>& members);

}  // namespace tq
