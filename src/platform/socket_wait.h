#pragma once
// Waiting for a network socket that another library owns (libpq's connection) to be ready.

namespace tq {

/// What a wait for a socket came to.
enum class SocketWait {
    Ready,     ///< it can be read or written as asked (or has an error of its own to give)
    TimedOut,  ///< the time passed first
    Broken,    ///< a signal broke in: wait again
};

/// Waits at most timeoutMs for socket (a descriptor on POSIX, a SOCKET on Windows) to be
/// readable (forReading) or writable.
SocketWait WaitForSocket(long long socket, bool forReading, int timeoutMs);

}  // namespace tq
