/*
 * Runs one throwaway PostgreSQL server for the whole test program, in a temporary folder that is
 * deleted at the end. The first Instance() call starts it: find the binaries, run initdb, make
 * certificates, write the login rules, start, create a role. A step that fails leaves its reason
 * in whyNot_ and url_ empty, while failed certificates only cost TLS. Tests then take databases of
 * their own from freshDatabase(), and pause() and resume() stop and restart the server on the same
 * data and port. A global test environment calls stop() after the last test.
 */
#include "postgres_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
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
    // With an error code a missing folder gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path bin = entry.path() / "bin";
        if (fs::exists(bin / "initdb", ec) && fs::exists(bin / "pg_ctl", ec)) found.push_back(bin);
    }
    if (found.empty()) return {};
    // "9.6" < "15": compare the major version as a number.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        // For /usr/lib/postgresql/15/bin the parent's name is "15", which atof reads as 15.
        return std::atof(a.parent_path().filename().c_str()) <
               std::atof(b.parent_path().filename().c_str());
    });
    return found.back().string();
}

// Gives the last 600 bytes at most, so a log of 1000 bytes loses its first 400; a file that cannot
// be read gives "".
std::string Tail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    return s.size() > 600 ? s.substr(s.size() - 600) : s;
}

/// A TCP port on 127.0.0.1 that no one listens on now; 0 when none could be found.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    // The port in the address is still 0, which asks the kernel to pick a free one; getsockname
    // then tells which it was.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

/// Runs a shell command in folder; true when it exited 0.
bool Shell(const std::string& folder, const std::string& command) {
    // The log is appended to, so after a failed chain it also holds the output of the commands
    // before.
    return std::system(("cd " + folder + " && " + command + " >> openssl.log 2>&1").c_str()) == 0;
}

/// Stops the server when the test program's tests are over.
class StopAtEnd : public ::testing::Environment {
  public:
    void TearDown() override { PostgresServer::StopIfStarted(); }
};

// Registered while globals are initialised, so main() need not know of it. GoogleTest owns the
// environment and deletes it.
const auto* const kStopAtEnd = ::testing::AddGlobalTestEnvironment(new StopAtEnd);

}  // namespace

PostgresServer* PostgresServer::instance_ = nullptr;

// start() runs once, even when it fails: instance_ is set before it, so later calls return the
// same server and its reason without trying again.
PostgresServer& PostgresServer::Instance() {
    static PostgresServer server;
    if (instance_ == nullptr) {
        instance_ = &server;
        server.start();
    }
    return server;
}

void PostgresServer::StopIfStarted() {
    // Null means that no test asked for a server, and none is started just to be stopped.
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
        // Put before each server command; for an ordinary user it stays empty and the commands run
        // as they are.
        runAs_ = "runuser -u postgres -- ";
    }
    // mkdtemp writes the final name over the X's, so it needs a buffer it can change.
    std::string pattern = (fs::temp_directory_path() / "tq_pg_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        whyNot_ = "cannot create a temporary folder";
        return;
    }
    // From here on a failure has to call stop() to remove the folder; before this, dir_ is empty
    // and there is nothing to clean up.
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
        // The log is read before stop() deletes it along with the folder.
        whyNot_ = "initdb failed: " + Tail(dir_ + "/initdb.log");
        stop();
        return;
    }
    // Picked once and kept, so URLs handed out before a pause still work after resume().
    port_ = FreePort();
    whyNoTls_ = makeCertificates(uid, gid);
    // Who may log in how: the socket trusts everyone; on TCP the role flash needs its
    // password, and the others are trusted.
    {
        // PostgreSQL uses the first line that matches, so the role's password lines must stand
        // before the ones for all. The block closes the file before the server starts and reads
        // it.
        std::ofstream hba(dir_ + "/data/pg_hba.conf", std::ios::trunc);
        hba << "local all all trust\n"
            << "host all " << kRole << " 127.0.0.1/32 scram-sha-256\n"
            << "host all " << kRole << " ::1/128 scram-sha-256\n"
            << "host all all 127.0.0.1/32 trust\n"
            << "host all all ::1/128 trust\n";
    }
    if (!startServer()) {
        whyNot_ = "the server did not start: " + Tail(dir_ + "/server.log");
        stop();
        return;
    }
    // A host that begins with a slash is a socket folder to libpq. The URL is set only once the
    // server is up, and pause() and stop() take an empty one to mean that there is nothing to
    // stop.
    url_ =
        "postgresql:///postgres?host=" + dir_ + "&port=" + std::to_string(port_) + "&user=postgres";
    PGconn* conn = PQconnectdb(url_.c_str());
    PGresult* result = PQexec(
        conn,
        (std::string("CREATE ROLE ") + kRole + " LOGIN PASSWORD '" + kPassword + "'").c_str());
    PQclear(result);
    PQfinish(conn);
}

// Returns "" or the reason for having no TLS. The first authority signs the server's certificate;
// the second signs nothing here.
std::string PostgresServer::makeCertificates(unsigned uid, unsigned gid) {
    const std::string tls = dir_ + "/tls";
    fs::create_directories(tls);
    // -nodes leaves the keys unencrypted, so the server can start without asking for a passphrase.
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 ";
    std::ofstream(tls + "/san.ext") << "subjectAltName=DNS:localhost\n";
    // The order matters: the authority and the request must exist before the last command signs
    // one with the other, and the chain stops at the first failure.
    const bool made =
        Shell(tls, "openssl req -x509 " + key +
                       "-subj /CN=tq-test-authority -keyout ca.key -out ca.crt") &&
        Shell(tls, "openssl req -x509 " + key +
                       "-subj /CN=tq-other-authority -keyout other-ca.key -out other-ca.crt") &&
        Shell(tls, "openssl req -new " + key +
                       "-subj /CN=localhost -keyout server.key -out server.csr") &&
        Shell(tls,
              "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 "
              "-extfile san.ext -out server.crt");
    if (!made) return "openssl could not make the certificates: " + Tail(tls + "/openssl.log");
    // The server reads its key only when no one else may.
    for (const char* file : {"/server.key", "/server.crt"}) {
        const std::string path = tls + file;
        // When the tests run as root, openssl's files belong to root, and the server's user could
        // not read a key of mode 0600 without the chown.
        if (::chown(path.c_str(), uid, gid) != 0 || ::chmod(path.c_str(), 0600) != 0)
            return "cannot hand " + path + " to the server's user";
    }
    return {};
}

bool PostgresServer::startServer() {
    // A socket in the folder and the loopback's port, with TLS when the certificates were
    // made; no fsync, the data is thrown away.
    const std::string tls = whyNoTls_.empty()
                                ? " -c ssl=on -c ssl_cert_file=" + dir_ +
                                      "/tls/server.crt -c ssl_key_file=" + dir_ + "/tls/server.key"
                                : "";
    // -w waits up to 60 seconds until the server is ready, so true means that tests can connect.
    // The inner quotes hand everything after -o to the server as one argument.
    const std::string start = "cd " + dir_ + " && " + runAs_ + binDir_ + "/pg_ctl -D " + dir_ +
                              "/data -l " + dir_ + "/server.log -w -t 60 -o \"-k " + dir_ + " -p " +
                              std::to_string(port_) + " -c listen_addresses='127.0.0.1' -F" + tls +
                              "\" start > " + dir_ + "/pg_ctl.log 2>&1";
    return std::system(start.c_str()) == 0;
}

bool PostgresServer::pause() {
    if (url_.empty() || paused_) return false;
    // Fast mode cuts clients off instead of waiting for them, but still shuts down in order, so
    // the data is there for resume().
    const std::string stop = "cd " + dir_ + " && " + runAs_ + binDir_ + "/pg_ctl -D " + dir_ +
                             "/data -m fast -w -t 60 stop > /dev/null 2>&1";
    paused_ = std::system(stop.c_str()) == 0;
    return paused_;
}

bool PostgresServer::resume() {
    if (!paused_) return false;
    // A failed start leaves the server marked as paused, so resume() can be tried again.
    paused_ = !startServer();
    return !paused_;
}

std::string PostgresServer::lastDatabase() const {
    // Before the first freshDatabase() this names tq_records_0, which is never created.
    return "tq_records_" + std::to_string(databases_);
}

std::string PostgresServer::freshDatabase(const std::string& owner) {
    // The number goes up even when the creation fails, so a name is not used twice.
    const std::string name = "tq_records_" + std::to_string(++databases_);
    PGconn* conn = PQconnectdb(url_.c_str());
    PGresult* result = PQexec(conn, ("CREATE DATABASE " + name + " OWNER " + owner).c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    PQfinish(conn);
    if (!ok) return {};
    return "postgresql:///" + name + "?host=" + dir_ + "&port=" + std::to_string(port_) +
           "&user=postgres";
}

void PostgresServer::stop() {
    if (dir_.empty()) return;
    if (!url_.empty() && !paused_) {
        // Immediate mode skips the orderly shutdown, since the data is deleted next. A paused
        // server has already stopped.
        const std::string stop = "cd " + dir_ + " && " + runAs_ + binDir_ + "/pg_ctl -D " + dir_ +
                                 "/data -m immediate -w -t 60 stop > /dev/null 2>&1";
        (void)std::system(stop.c_str());
    }
    url_.clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    // An empty dir_ turns a second stop() into a no-op.
    dir_.clear();
}

}  // namespace tq::test
