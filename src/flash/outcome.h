#pragma once
// What a pass or a step of a command did: it went well or not, and the first failure it met,
// with the phase it was in, the request's flash address, the device's status code and the
// reason.  A command builds its result from the steps it ran.

#include <optional>
#include <string>
#include <string_view>

#include "link/link_state.h"

namespace tq {

/// What a command was doing when it failed.
enum class Phase {
    Command,
    Init,
    CpRead,
    Calibration,
    Erase,
    Write,
    Verify,
    Read,
    Restart,
    Restore
};

/// The phase as the failure line and the records name it: "Init", "CP read", "Erase"...
const char* PhaseName(Phase phase);

struct Failure {
    Phase phase = Phase::Command;
    int address = -1;  ///< the request's flash address; -1 when none applies
    int status = -1;   ///< the status code the device answered with; -1 when it gave none
    std::string reason;
};

/// The line that names where a command failed: "Erase failed at F000: No Response!".
std::string DescribeFailure(const Failure& failure);

/// The outcome of a step.  A step that went well may still have met a failure on its way (a
/// calibration read that failed does not fail the init): the command reports the first one
/// when it ends badly.  A failed step need not name a failure (nothing to name but the stop).
struct Step {
    bool ok = true;
    std::optional<Failure> failure;

    static Step Failed(Phase phase, int address, std::string_view reason, int status = -1) {
        return {false, Failure{phase, address, status, std::string(reason)}};
    }
    /// Keeps other's failure when this step has none yet; returns whether other went well.
    bool take(const Step& other) {
        if (!failure) failure = other.failure;
        return other.ok;
    }
    /// This step ends badly, keeping its first failure.
    Step& fail() {
        ok = false;
        return *this;
    }
};

/// The failure a transaction left, in phase (none when it went well).
std::optional<Failure> TransferFailureIn(const LinkState& link, Phase phase);

}  // namespace tq
