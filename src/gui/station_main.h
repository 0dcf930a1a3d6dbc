#pragma once
// The program with a job: the station window instead of the single-board form.

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/gui_options.h"
#include "link/device_table.h"
#include "session/job_serials.h"
#include "session/production_record.h"
#include "session/station_loop.h"

namespace tq::gui {

class QtEventPump;
class WindowSignals;

/// Shows the station of job and runs it until its window closes; returns the exit status
/// (5 when an interrupt closed it, else 0).  The boards show up where options say (the real
/// back end, or --simulate's --count simulated devices).
int RunStationWindow(QtEventPump& pump, WindowSignals& signalWatch, const GuiOptions& options,
                     std::vector<DeviceEntry> table, std::vector<std::uint8_t> unlockKey,
                     RecordTarget records, std::shared_ptr<const PreparedJob> job);

/// What a station of job runs: each board a Download with the job's options and number,
/// its record kept in records' store.
StationSetup StationSetupFor(std::shared_ptr<const PreparedJob> job, const RecordTarget& records,
                             std::vector<DeviceEntry> table, std::vector<std::uint8_t> unlockKey);

}  // namespace tq::gui
