#pragma once
// --events: what the engine tells of a run, one JSON object a line on standard output, each
// written and flushed as it happens, for a line's controller to follow the boards live.  Every
// line has "event" and "schema" (1); the README's table lists the events and their fields.

#include <cstdio>
#include <string>
#include <vector>

#include "session/gang_run.h"
#include "session/run_summary.h"

namespace tq::cli {

/// The schema of the lines; a field added keeps it, a field changed or taken away raises it.
inline constexpr int kEventSchema = 1;

class RunEventLines {
  public:
    /// Lines go to out (nullptr: nowhere, the run has no --events).
    explicit RunEventLines(std::FILE* out) : out_(out) {}

    /// One of the engine's events: run_started, board_started, progress or board_ended (a
    /// record told is in its board's board_ended).
    void tell(const GangEvent& event);
    /// run_ended: the run's exit status, how many boards passed (exit status 0) and failed,
    /// and why it stopped before any board ran ("" when its boards ran).
    void ended(int exitCode, const std::vector<RunSummary>& runs, const std::string& reason = {});
    /// The device member's lines name from now on: a station's slot gets a board after
    /// another, and its run_started names none.
    void seat(std::size_t member, const AcceptedDevice& device);

  private:
    void write(const std::string& line);

    std::FILE* out_;
    std::vector<AcceptedDevice> members_;
    std::vector<long long> percents_;  ///< each member's last percent written of its pass
};

}  // namespace tq::cli
