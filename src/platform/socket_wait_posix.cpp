/*
 * Polls one descriptor and sorts the result into three outcomes.
 */
#include <poll.h>

#include <cerrno>

#include "platform/socket_wait.h"

namespace tq {

SocketWait WaitForSocket(long long socket, bool forReading, int timeoutMs) {
    pollfd p{static_cast<int>(socket), static_cast<short>(forReading ? POLLIN : POLLOUT), 0};
    const int rc = ::poll(&p, 1, timeoutMs);
    if (rc > 0) return SocketWait::Ready;
    if (rc == 0) return SocketWait::TimedOut;
    // Other poll failures count as Ready, so the socket's owner meets the error itself.
    return errno == EINTR ? SocketWait::Broken : SocketWait::Ready;
}

}  // namespace tq
