#pragma once
// Connecting to a PostgreSQL records database within a time limit, and telling a failure that
// passes (no server now, the network down) from one that never will (a refused password, a
// URL whose options libpq refuses, SSL that the server does not give, a certificate that does
// not check out): a record waits in the outbox only for the first kind.

#include <libpq-fe.h>

#include <memory>
#include <string>

#include "records/record_store.h"

namespace tq::records::pg {

struct ConnDeleter {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using Connection = std::unique_ptr<PGconn, ConnDeleter>;

/// A connection, or why there is none and whether that can pass.
struct Connected {
    Connection conn;
    std::string error;  ///< one line: libpq's and the server's reason
    FailureKind kind = FailureKind::Passing;
};

/// Connects to the database of url within its connect_timeout (kPostgresConnectTimeoutSeconds
/// when it sets none; CheckStoreLocation refuses one that would wait for ever), all hosts and
/// the handshake together.  Sockets to a server that stops answering are given up after a
/// bound too (keepalives, tcp_user_timeout) unless the URL sets them.
Connected Connect(const std::string& url);

/// Whether a server's SQLSTATE says that the request will never succeed as it is given: a
/// refused password or role (class 28), a database that does not exist (3D000), a role that
/// may not do it (42501).
bool LastingState(const char* sqlstate);

/// libpq's message on one line: "connection to server ... failed: reason".
std::string OneLine(const std::string& text);

}  // namespace tq::records::pg
