#include <winsock2.h>

#include "platform/socket_wait.h"

namespace tq {

SocketWait WaitForSocket(long long socket, bool forReading, int timeoutMs) {
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(socket);
    p.events = forReading ? POLLRDNORM : POLLWRNORM;
    const int rc = WSAPoll(&p, 1, static_cast<INT>(timeoutMs));
    if (rc > 0) return SocketWait::Ready;
    if (rc == 0) return SocketWait::TimedOut;
    // The socket's own error is libpq's to find.
    return SocketWait::Ready;
}

}  // namespace tq
