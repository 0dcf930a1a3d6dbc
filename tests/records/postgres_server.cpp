/*
 * Sets up a private PostgreSQL server by running initdb and pg_ctl as shell commands, and creates
 * numbered databases on it through libpq. The first Instance() call runs start() once, and a
 * googletest environment calls stop() after the last test. The state lives in three fields: dir_
 * is set while a folder exists that must be removed, url_ is set only once the server answers, and
 * paused_ marks a server that is down with its data kept. Each later step reads these fields to
 * decide what there is to do.
 */
#include "postgres_server.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace tq::test {

namespace {

namespace fs = std::filesystem;

/// The bin folder of the newest PostgreSQL the distribution installed, "" when none.
std::string FindBinDir() {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path bin = entry.path() / "bin";
        if (fs::exists(bin / "initdb", ec) && fs::exists(bin / "pg_ctl", ec)) found.push_back(bin);
    }
    if (found.empty()) return {};
    // "9.6" < "15": compare the major version as a number.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return std::atof(a.parent_path().filename().c_str()) <
               std::atof(b.parent_path().filename().c_str());
    });
    return found.back().string();
}

// The last 600 bytes of a log, where the reason of a failure usually stands; an unreadable file
// gives an empty text.
std::string Tail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    return s.size() > 600 ? s.substr(s.size() - 600) : s;
}

/// Stops the server when the test program's tests are over.
class StopAtEnd : public ::testing::Environment {
  public:
    void TearDown() override { PostgresServer::StopIfStarted(); }
};

// Registered during static initialization, so before the tests run. googletest owns the
// environment and deletes it.
const auto* const kStopAtEnd = ::testing::AddGlobalTestEnvironment(new StopAtEnd);

}  // namespace

PostgresServer* PostgresServer::instance_ = nullptr;

PostgresServer& PostgresServer::Instance() {
    static PostgresServer server;
    // Set before start(), whether that succeeds or not: a failed start is not tried again, and
    // later callers read the same whyNot().
    if (instance_ == nullptr) {
        instance_ = &server;
        server.start();
    }
    return server;
}

void PostgresServer::StopIfStarted() {
    if (instance_ != nullptr) instance_->stop();
}

void PostgresServer::start() {
    binDir_ = FindBinDir();
    if (binDir_.empty()) {
        whyNot_ =
            "no PostgreSQL server binaries under /usr/lib/postgresql (apt-get install "
            "postgresql)";
        return;
    }
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (uid == 0) {
        // The server refuses to run as root.
        const passwd* pw = ::getpwnam("postgres");
        if (pw == nullptr) {
            whyNot_ = "running as root and there is no postgres user to run the server";
            return;
        }
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        runAs_ = "runuser -u postgres -- ";
    }
    // mkdtemp replaces the X's in this string, which afterwards holds the name of the folder
    // created.
    std::string pattern = (fs::temp_directory_path() / "tq_pg_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        whyNot_ = "cannot create a temporary folder";
        return;
    }
    dir_ = pattern;
    if (::chown(dir_.c_str(), uid, gid) != 0) {
        whyNot_ = "cannot hand the temporary folder to the postgres user";
        stop();
        return;
    }
    const std::string initdb = "cd " + dir_ + " && " + runAs_ + binDir_ + "/initdb -D " + dir_ +
                               "/data -A trust -U postgres -E UTF8 --locale=C --no-sync > " + dir_ +
                               "/initdb.log 2>&1";
    if (std::system(initdb.c_str()) != 0) {
        // The log is read before stop(), which removes the folder the log lies in.
        whyNot_ = "initdb failed: " + Tail(dir_ + "/initdb.log");
        stop();
        return;
    }
    if (!startServer()) {
        whyNot_ = "the server did not start: " + Tail(dir_ + "/server.log");
        stop();
        return;
    }
    // Set last, because running() and stop() take a URL as the sign that the server was started.
    url_ = "postgresql:///postgres?host=" + dir_ + "&user=postgres";
}

bool PostgresServer::startServer() {
    // Only a socket in the folder, no TCP; no fsync, the data is thrown away.
    const std::string start = "cd " + dir_ + " && " + runAs_ + binDir_ + "/pg_ctl -D " + dir_ +
                              "/data -l " + dir_ + "/server.log -w -t 60 -o \"-k " + dir_ +
                              " -c listen_addresses='' -F\" start > " + dir_ + "/pg_ctl.log 2>&1";
    return std::system(start.c_str()) == 0;
}

bool PostgresServer::pause() {
    if (url_.empty() || paused_) return false;
    const std::string stop = "cd " + dir_ + " && " + runAs_ + binDir_ + "/pg_ctl -D " + dir_ +
                             "/data -m fast -w -t 60 stop > /dev/null 2>&1";
    // Only a confirmed stop counts as paused; otherwise stop() still has a server to shut down.
    paused_ = std::system(stop.c_str()) == 0;
    return paused_;
}

bool PostgresServer::resume() {
    if (!paused_) return false;
    // A failed start leaves the server paused, so resume() may be called again.
    paused_ = !startServer();
    return !paused_;
}

std::string PostgresServer::freshDatabase() {
    // The counter goes up even when the creation fails, so no name is used twice: tq_records_1,
    // tq_records_2 and so on.
    const std::string name = "tq_records_" + std::to_string(++databases_);
    PGconn* conn = PQconnectdb(url_.c_str());
    PGresult* result = PQexec(conn, ("CREATE DATABASE " + name).c_str());
    // A failed connection needs no check of its own: libpq then gives a result whose status is not
    // PGRES_COMMAND_OK, and the caller gets "".
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    PQfinish(conn);
    if (!ok) return {};
    return "postgresql:///" + name + "?host=" + dir_ + "&user=postgres";
}

void PostgresServer::stop() {
    // Makes a second call do nothing, as when a test stopped the server before the end of the
    // program.
    if (dir_.empty()) return;
    // A paused server is already down. Immediate mode skips the orderly shutdown, which is of no
    // use for data deleted next.
    if (!url_.empty() && !paused_) {
        const std::string stop = "cd " + dir_ + " && " + runAs_ + binDir_ + "/pg_ctl -D " + dir_ +
                                 "/data -m immediate -w -t 60 stop > /dev/null 2>&1";
        (void)std::system(stop.c_str());
    }
    url_.clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
}

}  // namespace tq::test
