#pragma once
// What the station tells beside its tiles: the job's figures from the records store, and the
// summary the operator confirms once before the first board.

#include <optional>
#include <string>

#include "gui/station_tile_state.h"
#include "session/job_serials.h"
#include "session/production_record.h"

namespace tq::gui {

/// The job's boards in the store, every station's, as `report` counts them: the boards with
/// a passed run, the others, or none when the store cannot be read (*error says why).
std::optional<BoardCounts> JobCounts(const RecordTarget& records, const std::string& jobName,
                                     std::string* error);

/// The job's summary for the operator's one confirmation: what `job check` prints of it,
/// and the checksum of its firmware as the window shows it.
std::string JobSummaryText(const PreparedJob& job);

}  // namespace tq::gui
