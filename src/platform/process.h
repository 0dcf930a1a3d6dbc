#pragma once
// Whether a program that took something on this machine is still running: its process id,
// and a mark that tells it from a later process given the same id (on Linux the boot and the
// process's start time, on Windows the process's creation time).

#include <cstdint>
#include <string>

namespace tq {

/// This process as another process can tell later whether it still runs.
struct ProcessIdentity {
    std::int64_t pid = 0;
    std::string mark;  ///< "" when the system does not give one
};

/// The running process.
ProcessIdentity CurrentProcess();

enum class ProcessState {
    Running,  ///< the process runs (or the system does not say otherwise)
    Ended,    ///< no process of that id and mark runs on this machine
};

/// Whether the process that identity names still runs on this machine.  A process that
/// cannot be looked at (another user's, a mark that cannot be read) counts as running; only
/// one surely gone is Ended: no process of that id, another process under it, or an
/// identity made before the machine last started.
ProcessState StateOf(const ProcessIdentity& identity);

}  // namespace tq
