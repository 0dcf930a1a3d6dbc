#pragma once
// A throw-away PostgreSQL server for the tests: the distribution's own binaries, a data
// folder of its own in the temporary folder, reachable through a Unix socket there with
// local trust, and on 127.0.0.1 at a free port with TLS (a certificate for "localhost" from a
// test authority made for it), where the role "flash" logs in with its password and every
// other role is trusted.  It starts on first use (once per test program) and is stopped and
// removed when the program's tests end, failed or not.  It neither needs nor touches a
// cluster the machine may run.

#include <string>

namespace tq::test {

class PostgresServer {
  public:
    /// The server of this test program, started on the first call.
    static PostgresServer& Instance();

    /// Whether it runs; when not, why (for GTEST_SKIP).
    [[nodiscard]] bool running() const { return !url_.empty(); }
    [[nodiscard]] const std::string& whyNot() const { return whyNot_; }

    /// A URL of a new, empty database of its own (on the socket, as postgres), owned by owner.
    std::string freshDatabase(const std::string& owner = "postgres");

    /// The name of the last database freshDatabase made.
    [[nodiscard]] std::string lastDatabase() const;

    /// The TCP port on 127.0.0.1.
    [[nodiscard]] int port() const { return port_; }

    /// Whether it takes TLS on its TCP port; when not, why (for GTEST_SKIP).
    [[nodiscard]] bool tls() const { return whyNoTls_.empty(); }
    [[nodiscard]] const std::string& whyNoTls() const { return whyNoTls_; }

    /// The certificate of the authority that signed the server's, and of one that did not.
    [[nodiscard]] std::string authority() const { return dir_ + "/tls/ca.crt"; }
    [[nodiscard]] std::string otherAuthority() const { return dir_ + "/tls/other-ca.crt"; }

    /// The role that logs in on TCP with a password, and its password.
    static constexpr const char* kRole = "flash";
    static constexpr const char* kPassword = "line-secret";

    /// The URL of the maintenance database (for libpq calls of a test).
    [[nodiscard]] const std::string& url() const { return url_; }

    /// Stops the server and removes its folder (nothing when it never started).
    void stop();

    /// Stops the server and keeps its data, as a server that went down does; true when it
    /// stopped.  Its URLs stay valid: resume() starts it again.
    bool pause();

    /// Starts a paused server again; true when it runs.
    bool resume();

    /// stop() of the server when a test asked for it; nothing otherwise.
    static void StopIfStarted();

  private:
    PostgresServer() = default;
    void start();
    /// pg_ctl start, logging into the server's folder; true when it answered in time.
    bool startServer();
    /// The test authority, the server's certificate and its key in dir_/tls; "" or why not.
    std::string makeCertificates(unsigned uid, unsigned gid);

    static PostgresServer* instance_;

    std::string binDir_;
    std::string runAs_;  ///< "runuser -u postgres -- " when the tests run as root
    std::string dir_;
    std::string url_;
    std::string whyNot_;
    std::string whyNoTls_;
    int databases_ = 0;
    int port_ = 0;
    bool paused_ = false;
};

}  // namespace tq::test
