// Windows: no throw-away PostgreSQL server for the tests yet (the POSIX one starts the
// distribution's binaries as another user over a Unix socket).  Every test that needs one is
// skipped with the reason below; the SQLite tests run.
#include "postgres_server.h"  // tests/records

namespace tq::test {

PostgresServer* PostgresServer::instance_ = nullptr;

PostgresServer& PostgresServer::Instance() {
    static PostgresServer server;
    if (instance_ == nullptr) {
        instance_ = &server;
        server.start();
    }
    return server;
}

void PostgresServer::StopIfStarted() {}

void PostgresServer::start() {
    whyNot_ = "no PostgreSQL server for the tests on Windows";
    whyNoTls_ = whyNot_;
}

bool PostgresServer::startServer() {
    return false;
}
std::string PostgresServer::makeCertificates(unsigned, unsigned) {
    return whyNot_;
}
bool PostgresServer::pause() {
    return false;
}
bool PostgresServer::resume() {
    return false;
}
std::string PostgresServer::lastDatabase() const {
    return {};
}
std::string PostgresServer::freshDatabase(const std::string&) {
    return {};
}
void PostgresServer::stop() {}

}  // namespace tq::test
