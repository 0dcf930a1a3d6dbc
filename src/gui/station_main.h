#pragma once
// The program as a station: with a job (or with --station and a file) the station window
// instead of the single-board form.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gui/gui_options.h"
#include "gui/station_window.h"
#include "link/device_table.h"
#include "session/job_serials.h"
#include "session/production_record.h"
#include "session/run_checks.h"
#include "session/station_loop.h"

namespace tq::gui {

class QtEventPump;
class WindowSignals;

/// Shows the station and runs it until its window closes; returns the exit status (5 when an
/// interrupt closed it, else 0).  The boards show up where options say (the real back end,
/// or --simulate's --count simulated devices, each taken out and a new one seated a moment
/// after its board ended).
int RunStationWindow(QtEventPump& pump, WindowSignals& signalWatch, const GuiOptions& options,
                     StationWindowOptions station);

/// What a station of job runs: each board a Download with the job's options and number,
/// its record kept in records' store.
StationSetup StationSetupFor(std::shared_ptr<const PreparedJob> job, const RecordTarget& records,
                             std::vector<DeviceEntry> table, std::vector<std::uint8_t> unlockKey);

/// The station of job.
StationWindowOptions JobStation(std::shared_ptr<const PreparedJob> job, RecordTarget records,
                                std::vector<DeviceEntry> table,
                                std::vector<std::uint8_t> unlockKey);

/// The station of the file options name (--station FILE): each board a Download of it with
/// Verify, in the mode of the device seated; the file read and its summary built once, before
/// any device work.  None, with why in *refusal (as the command line refuses the file), when
/// the file or the records cannot be used.
std::optional<StationWindowOptions> FileStation(const GuiOptions& options, RecordTarget records,
                                                std::vector<DeviceEntry> table,
                                                std::vector<std::uint8_t> unlockKey,
                                                RunRefusal* refusal);

}  // namespace tq::gui
