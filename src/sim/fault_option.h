#pragma once
// The --fault option of the command line: one fault armed on every simulated device of a run,
// so that an operator can rehearse what the tool does when a device misbehaves.
//
// KIND[=VALUE]@[COMMAND:]N, for instance "lost-answer@erase:8" (no answer to the eighth erase),
// "slow=5000@3" (the third request of any command is answered 5 s late) or "crash@erase:8"
// (the program ends as if killed once the eighth erase is done).

#include <optional>
#include <string>
#include <string_view>

#include "sim/sim_config.h"

namespace tq::sim {

/// The text to show under a command's help: the grammar, the kinds and where the requests of
/// an EXT-Download fall.
std::string FaultOptionHelp();

/// Parses KIND[=VALUE]@[COMMAND:]N into a Fault that hits the N-th request of COMMAND (init,
/// erase, write, read or restart) counted from the start of the run, or the N-th request of
/// any command when COMMAND is left out.  The kinds and their VALUE (with its default):
/// lost-answer, bad-checksum, wrong-address, wrong-length, wrong-command[=CMD, a byte or a
/// command name; default the command ^ 1], wrong-status[=V, 3], corrupt-data[=BYTE index, 0]
/// (wrong-echo is the same on write answers, and counts writes without a COMMAND),
/// refused[=COUNT, 1], stale-answer[=POLLS, 1; -1 forever], unplug[=MS, 0],
/// unplug-after[=MS, 0], slow[=MS, 3500], crash (no VALUE: the program ends with
/// kCrashExitStatus once the request is carried out).
/// nullopt, with the reason in *error naming the part that is wrong, for anything else.
std::optional<Fault> ParseFaultOption(std::string_view text, std::string* error);

/// Why the fault parsed from text can never hit a device of this model (the reason to refuse
/// the option with), or empty when it can.  Refused: refused and stale-answer on an external
/// burner, which has no feature reports; on the boot loader and the product, a fault on the
/// answer to a restart (lost-answer, bad-checksum, wrong-address, wrong-length,
/// wrong-command, wrong-status, corrupt-data, stale-answer, slow), which they never answer.
/// A fault on a restart of an external burner, or on a command that a mode never sends, is
/// allowed: the restart command sends one, and any count may simply not be reached.
std::string InapplicableFault(std::string_view text, const Fault& fault, SimModel model);

}  // namespace tq::sim
