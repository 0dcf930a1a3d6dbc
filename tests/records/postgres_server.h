#pragma once
// A throw-away PostgreSQL server for the tests: the distribution's own binaries, a data
// folder of its own in the temporary folder, reachable only through a Unix socket there,
// with local trust.  It starts on first use (once per test program) and is stopped and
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

    /// A URL of a new, empty database of its own.
    std::string freshDatabase();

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

    static PostgresServer* instance_;

    std::string binDir_;
    std::string runAs_;  ///< "runuser -u postgres -- " when the tests run as root
    std::string dir_;
    std::string url_;
    std::string whyNot_;
    int databases_ = 0;
    bool paused_ = false;
};

}  // namespace tq::test
