// Reaching a shared records database: the outbox keeps a record for its database whatever
// URL named it, a URL that can never work is refused at once and spools nothing, the line's
// server is reached over TLS with its certificate checked, and no wait is without a bound.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "records/outbox.h"
#include "records/record_keeping.h"
#include "records/record_store.h"
#include "store_fixture.h"

namespace tq::test {
namespace {

using records::KeepRecord;
using records::KeptRecord;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A passed download; the serial number tells the records of a test apart.
records::RunRecord Board(const std::string& serial) {
    records::RunRecord r;
    r.command = "download";
    r.deviceSerial = serial;
    r.resultText = "Download Success.";
    r.passed = true;
    r.log = "Download Success.\n";
    return r;
}

/// Sets an environment variable for one test and puts it back after.
class ScopedEnv {
  public:
    // A null value removes the variable for the test. The old value is copied into a string first,
    // because the pointer from getenv need not stay valid once the environment changes.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // An empty old_ means the variable was not set, so it is removed again; one that was set to an
    // empty text gets that empty text back.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    // A copy would put the old value back a second time, perhaps in the middle of a test.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

/// A listener on 127.0.0.1 that takes connections and either never answers (a server that
/// hangs) or says it has no SSL, as a PostgreSQL server without it does; it stops with the
/// test.
class FakeServer {
  public:
    enum class Answer { Nothing, NoSsl };
    // The address is zeroed, so bind gets port 0 and the system picks a free port, which
    // getsockname then reads back. If a step fails, no thread starts and port() stays 0, which the
    // tests check before they use the server.
    explicit FakeServer(Answer answer) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, answer] {
            std::vector<int> clients;
            while (!stop_) {
                // Waits at most 50 ms at a time, so the loop soon sees stop_ even when no client
                // comes.
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) continue;
                // Clients stay open until the server stops. Closing one at once would tell it that
                // the server has gone, which is not the same as a server that hangs.
                clients.push_back(client);
                // In PostgreSQL's protocol a client's request for SSL is 8 bytes long, and the
                // single byte N in reply declines it.
                char request[8];
                if (answer == Answer::NoSsl && ::recv(client, request, sizeof request, 0) == 8)
                    (void)::send(client, "N", 1, 0);
            }
            for (int client : clients) ::close(client);
        });
    }
    // The thread must end before the listening socket is closed, since it polls and accepts on it.
    // It is not joinable when the constructor gave up early.
    ~FakeServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;
    [[nodiscard]] int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    // Set by the thread that destroys the server and read by the accepting thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

/// Runs statements on a database as postgres; "" or the error.
std::string PgExec(const std::string& url, const std::string& text) {
    PGconn* conn = PQconnectdb(url.c_str());
    PGresult* result = PQexec(conn, text.c_str());
    std::string why;
    // A statement without rows ends in PGRES_COMMAND_OK, one with rows in PGRES_TUPLES_OK. On a
    // failed connection PQexec gives no result, which PQresultStatus counts as an error, so that
    // failure is reported here too.
    if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
        why = PQerrorMessage(conn);
    PQclear(result);
    // The message has been copied into why by now; PQfinish frees the connection that holds it.
    PQfinish(conn);
    return why;
}

// URLs that lead to the same database must give the same text, because the outbox tells by it
// which records wait for which database. The cases fill in defaults, drop what merely describes
// the connection and keep what selects other data.
TEST(DatabaseIdentity, NamesTheDatabaseWhateverTheUrlSaysBesideIt) {
    // libpq's defaults from the environment stay out of the cases.
    const ScopedEnv host("PGHOST", nullptr), port("PGPORT", nullptr), user("PGUSER", "flash"),
        db("PGDATABASE", nullptr);
    // The password, the scheme's spelling, the case of the host, sslmode, connect_timeout and
    // application_name do not count, and a missing port becomes 5432. A search_path in options
    // does count, as it can lead to other tables.
    const std::string line1 = "postgresql://flash@db.example:5432/line1";
    const std::string local = "postgresql://flash@localhost:5432/line1";
    const struct {
        const char* url;
        std::string identity;
    } cases[] = {
        {"postgresql://flash:PW@db.example/line1", line1},
        {"postgresql://flash@db.example/line1", line1},
        {"postgres://flash@DB.Example:5432/line1?sslmode=verify-full&connect_timeout=3", line1},
        {"postgresql://flash@db.example/line1?password=PW&application_name=x", line1},
        {"postgresql://db.example/line1", line1},  // the user from PGUSER
        {"postgresql://flash:PW@127.0.0.1/line1", local},
        {"postgresql://flash@localhost/line1", local},
        {"postgresql://flash@[::1]:5432/line1", local},
        {"postgresql://flash@db.example:5433/line1", "postgresql://flash@db.example:5433/line1"},
        {"postgresql://other@db.example/line1", "postgresql://other@db.example:5432/line1"},
        {"postgresql://flash@db.example", "postgresql://flash@db.example:5432/flash"},
        {"postgresql://flash@[fd00::5]/line1", "postgresql://flash@[fd00::5]:5432/line1"},
        {"postgresql:///line1?host=/run/postgresql/&user=flash",
         "postgresql://flash@/line1?host=/run/postgresql&port=5432"},
        {"postgresql:///line1?host=/run/postgresql&port=5433",
         "postgresql://flash@/line1?host=/run/postgresql&port=5433"},
        {"postgresql:///line1", "postgresql://flash@/line1?port=5432"},
        {"postgresql://flash@a.example,b.example:5433/line1",
         "postgresql://flash@a.example:5432,b.example:5433/line1"},
        {"postgresql://flash@db.example/line1?options=-csearch_path%3Dline2",
         "postgresql://flash@db.example:5432/line1?options=-csearch_path%3Dline2"},
        {"records.sqlite3", "records.sqlite3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(records::DatabaseIdentity(c.url), c.identity) << c.url;
        // Holds for a password in the user part and for one given as a parameter.
        EXPECT_FALSE(Has(records::DatabaseIdentity(c.url), "PW")) << c.url;
    }
}

// Gives each test an outbox path of its own and skips the test when the PostgreSQL server is not
// running. The server is shared through Instance(), so a test that pauses it must resume it before
// it ends, and roles made on it outlast the test.
class StoreReachTest : public TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // The folder state does not exist yet, so a test can tell from the missing file that
        // nothing was spooled.
        outbox_ = dir_ / "state" / "outbox.sqlite3";
        if (!PostgresServer::Instance().running())
            GTEST_SKIP() << "no PostgreSQL server: " << PostgresServer::Instance().whyNot();
    }
    /// A URL of the database db on the server's TCP port.
    static std::string Tcp(const std::string& userInfo, const std::string& host,
                           const std::string& db, const std::string& query = "") {
        // The query is appended as it is and must bring its own question mark.
        return "postgresql://" + userInfo + "@" + host + ":" +
               std::to_string(PostgresServer::Instance().port()) + "/" + db + query;
    }
    /// A database that the role flash owns, and its name.
    std::string FlashDatabase() {
        // freshDatabase returns a URL, so the bare name has to be asked for right after, before
        // another database is made.
        EXPECT_FALSE(PostgresServer::Instance().freshDatabase(PostgresServer::kRole).empty());
        return PostgresServer::Instance().lastDatabase();
    }
    // A failed count gives -1, which no real count can equal.
    std::int64_t Waiting(const std::string& url) {
        std::string error;
        return records::WaitingRecords(url, outbox_, &error).value_or(-1);
    }
    std::filesystem::path outbox_;
};

// Stores one record, spools two for different databases while the server is paused, then names the
// first database by another URL. Only that database's record may be delivered; the other must go
// on waiting.
TEST_F(StoreReachTest, ARecordSpooledUnderOneUrlIsDeliveredByAnotherOfTheSameDatabase) {
    const std::string db = FlashDatabase();
    const std::string other = FlashDatabase();
    const std::string spooledUnder =
        Tcp(std::string(PostgresServer::kRole) + ":" + PostgresServer::kPassword, "127.0.0.1", db);
    // Shows that this URL works while the server is up, so the spooling below is due to the pause.
    ASSERT_EQ(KeepRecord(spooledUnder, Board("first"), outbox_).where, KeptRecord::Where::Store);

    ASSERT_TRUE(PostgresServer::Instance().pause());
    const KeptRecord spooled = KeepRecord(spooledUnder, Board("waited"), outbox_);
    const KeptRecord elsewhere =
        KeepRecord(Tcp(std::string(PostgresServer::kRole) + ":" + PostgresServer::kPassword,
                       "127.0.0.1", other),
                   Board("for the other database"), outbox_);
    // The server is resumed before the results are checked, so a failed check does not leave it
    // paused.
    ASSERT_TRUE(PostgresServer::Instance().resume());
    EXPECT_EQ(spooled.where, KeptRecord::Where::Outbox) << spooled.error;
    EXPECT_EQ(elsewhere.where, KeptRecord::Where::Outbox) << elsewhere.error;

    // The README's station: no password in the URL but in ~/.pgpass, localhost for the
    // address, and an option added.
    const std::filesystem::path pgpass = dir_ / "pgpass";
    // A line of the password file holds host, port, database, user and password. The host is
    // localhost, as in the station's URL.
    std::ofstream(pgpass) << "localhost:" << PostgresServer::Instance().port() << ":" << db << ":"
                          << PostgresServer::kRole << ":" << PostgresServer::kPassword << "\n";
    // libpq ignores a password file that the group or others may read.
    std::filesystem::permissions(
        pgpass, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // PGPASSWORD would take precedence over the password file, so it is removed.
    const ScopedEnv passfile("PGPASSFILE", pgpass.c_str()), password("PGPASSWORD", nullptr);
    const std::string station = Tcp(PostgresServer::kRole, "localhost", db, "?sslmode=prefer");
    EXPECT_EQ(Waiting(station), 1);
    const KeptRecord next = KeepRecord(station, Board("next"), outbox_);
    EXPECT_EQ(next.where, KeptRecord::Where::Store) << next.error;
    // Keeping the new record also delivered the one that was waiting.
    EXPECT_EQ(next.delivered, 1);
    EXPECT_EQ(Waiting(station), 0);

    std::string error;
    const auto store = records::OpenRecordStore(station, &error);
    ASSERT_NE(store, nullptr) << error;
    std::vector<std::string> serials;
    // Inserting at the front reverses the order of the query. The expected list has the waiting
    // record before the one whose arrival delivered it.
    for (const auto& r : store->query({}, 0, &error).value_or(std::vector<records::RunRecord>{}))
        serials.insert(serials.begin(), r.deviceSerial);
    EXPECT_EQ(serials, (std::vector<std::string>{"first", "waited", "next"}));
    // The other database's record waits for it alone, and history names that database.
    const auto lines = records::WaitingDatabases(outbox_, &error);
    ASSERT_TRUE(lines) << error;
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ(lines->front().database, records::DatabaseIdentity(Tcp("flash", "localhost", other)));
    EXPECT_EQ(lines->front().count, 1);
}

// For failures that waiting cannot cure, KeepRecord must return Nowhere with the reason and must
// not even create the outbox. The last step sets against them a paused server, where the same kind
// of call has to spool.
TEST_F(StoreReachTest, AUrlThatCanNeverWorkIsRefusedWithItsReasonAndSpoolsNothing) {
    const std::string db = FlashDatabase();
    auto& server = PostgresServer::Instance();
    // A database whose tables postgres made, and roles that may only read or nothing at all.
    const std::string owned = server.freshDatabase();
    // Opening the store as postgres makes the tables, which must exist before the rights on them
    // can be granted.
    ASSERT_NE(records::OpenRecordStore(owned, nullptr), nullptr);
    ASSERT_EQ(PgExec(server.url(), "CREATE ROLE reader LOGIN"), "");
    // The role gets SELECT alone, so it can look at the tables but not add a run.
    ASSERT_EQ(PgExec(owned, "GRANT SELECT ON schema_version, runs, run_logs TO reader"), "");
    // No store is opened here, so the tables are still missing and the reader would have to make
    // them.
    const std::string bare = server.freshDatabase();
    const FakeServer noSsl(FakeServer::Answer::NoSsl);
    ASSERT_NE(noSsl.port(), 0);
    // Without these two a password from the machine's own settings could be used, and the case
    // without a password would fail for another reason or not at all.
    const ScopedEnv passfile("PGPASSFILE", (dir_ / "none").c_str()),
        password("PGPASSWORD", nullptr);

    const struct {
        const char* what;
        std::string url;
        std::string reason;
    } cases[] = {
        {"a refused password", Tcp("flash:wrong", "127.0.0.1", db),
         "password authentication failed for user \"flash\""},
        {"no password", Tcp("flash", "127.0.0.1", db), "no password supplied"},
        {"an unknown sslmode", Tcp("flash:wrong", "127.0.0.1", db, "?sslmode=sometimes"),
         "invalid sslmode value: \"sometimes\""},
        {"a database that does not exist", Tcp("postgres", "127.0.0.1", "nowhere"),
         "database \"nowhere\" does not exist"},
        {"a role that may only read", owned + "&user=reader&password=pw",
         "the role reader may not add records"},
        {"a role that may not make the tables", bare + "&user=reader",
         "permission denied for schema public"},
        {"SSL demanded of a server without it",
         "postgresql://flash@127.0.0.1:" + std::to_string(noSsl.port()) + "/line1?sslmode=require",
         "server does not support SSL, but SSL was required"},
    };
    for (const auto& c : cases) {
        const KeptRecord kept = KeepRecord(c.url, Board("X"), outbox_);
        EXPECT_EQ(kept.where, KeptRecord::Where::Nowhere) << c.what << ": " << kept.error;
        EXPECT_TRUE(Has(kept.error, c.reason)) << c.what << ": " << kept.error;
        EXPECT_TRUE(Has(kept.error, std::string("; ") + records::kNotSpooled))
            << c.what << ": " << kept.error;
        // Messages from libpq may span several lines; the one passed on has to fit on one.
        EXPECT_EQ(kept.error.find('\n'), std::string::npos) << kept.error;
        // The passwords in the cases are "wrong" and "pw", and neither may show up in a message.
        // The second is looked for with its equals sign, as it stands in the URL.
        EXPECT_FALSE(Has(kept.error, "wrong") || Has(kept.error, "=pw")) << kept.error;
        // Checked after each case, so that a failure names the first URL that made the outbox.
        EXPECT_FALSE(std::filesystem::exists(outbox_)) << c.what;
    }
    // A server that is only down now: the record waits for it.
    ASSERT_TRUE(server.pause());
    // The same URL was refused above for its password. While the server is down nobody can tell
    // that the password is wrong, so the failure counts as passing and the record is kept.
    const KeptRecord down = KeepRecord(Tcp("flash:wrong", "127.0.0.1", db), Board("Y"), outbox_);
    ASSERT_TRUE(server.resume());
    EXPECT_EQ(down.where, KeptRecord::Where::Outbox) << down.error;
}

// Opens a store with verify-full, confirms on the server that its connection is encrypted, then
// changes the authority and the host name in turn. Either change must be a lasting failure, for
// which no record is spooled.
TEST_F(StoreReachTest, TheLinesServerIsReachedOverTlsWithItsCertificateChecked) {
    auto& server = PostgresServer::Instance();
    if (!server.tls()) GTEST_SKIP() << "no TLS: " << server.whyNoTls();
    ASSERT_FALSE(server.freshDatabase().empty());
    const std::string db = server.lastDatabase();
    // With verify-full libpq checks both that the certificate comes from the authority in
    // sslrootcert and that it names the host in the URL.
    const std::string verify = "?sslmode=verify-full&sslrootcert=";
    std::string error;
    records::FailureKind kind = records::FailureKind::Passing;
    auto store = records::OpenRecordStore(
        Tcp("postgres", "localhost", db, verify + server.authority()), &error, &kind);
    ASSERT_NE(store, nullptr) << error;
    EXPECT_TRUE(store->append(Board("over TLS"), &error)) << error;
    // The store's own connection is the one over TLS.
    PGconn* conn = PQconnectdb(server.url().c_str());
    PGresult* ssl = PQexec(conn,
                           "SELECT 1 FROM pg_stat_ssl s JOIN pg_stat_activity a USING (pid) "
                           "WHERE s.ssl AND a.application_name = 'tq26b41-flash'");
    EXPECT_EQ(PQntuples(ssl), 1) << PQerrorMessage(conn);
    PQclear(ssl);
    PQfinish(conn);

    const struct {
        const char* what;
        std::string url;
        std::string reason;
    } refused[] = {
        {"another authority", Tcp("postgres", "localhost", db, verify + server.otherAuthority()),
         "certificate verify failed"},
        {"another host name", Tcp("postgres", "127.0.0.1", db, verify + server.authority()),
         "does not match host name \"127.0.0.1\""},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(records::OpenRecordStore(c.url, &error, &kind), nullptr) << c.what;
        EXPECT_TRUE(Has(error, c.reason)) << c.what << ": " << error;
        // This is the kind that makes KeepRecord return Nowhere below, where a passing one would
        // let the record wait.
        EXPECT_EQ(kind, records::FailureKind::Lasting) << c.what;
        const KeptRecord kept = KeepRecord(c.url, Board("X"), outbox_);
        EXPECT_EQ(kept.where, KeptRecord::Where::Nowhere) << c.what;
    }
}

// Holds a row lock that the allocation needs and expects it to give up after the set 0.3 s, with a
// message that names the database, the job and the wait. Once the lock is gone the same store must
// work again.
TEST_F(StoreReachTest, ACounterRowHeldByAnotherTransactionStallsAnAllocationOnlyForTheBound) {
    // Set before the store is opened, so that its connection is made under this bound.
    const ScopedEnv limit("TQ26B41_RECORDS_TIMEOUT", "0.3");
    const std::string url = PostgresServer::Instance().freshDatabase();
    std::string error;
    auto store = records::OpenRecordStore(url, &error);
    ASSERT_NE(store, nullptr) << error;
    records::JobCounter counter{"Line 1", "d1", 1, 1, 99, false, "", ""};
    ASSERT_TRUE(store->registerJob(counter, &error, nullptr)) << error;
    // The server restarts: the store's next statement opens its connection again, bounds and
    // all.
    ASSERT_TRUE(PostgresServer::Instance().pause());
    ASSERT_TRUE(PostgresServer::Instance().resume());
    // Registering the same contents again changes nothing, so it serves as the harmless statement
    // that makes the store connect anew. If the new connection lacked the bound, the allocation
    // below could wait for as long as the holder keeps its lock.
    ASSERT_TRUE(store->registerJob(counter, &error, nullptr)) << error;

    // Another connection holds the job's counter row in a transaction it leaves open.
    PGconn* holder = PQconnectdb(url.c_str());
    // FOR UPDATE locks the row until the transaction ends, so it stays locked after the result is
    // cleared.
    for (const char* statement :
         {"BEGIN", "SELECT * FROM serial_jobs WHERE job = 'Line 1' FOR UPDATE"}) {
        PGresult* result = PQexec(holder, statement);
        EXPECT_TRUE(PQresultStatus(result) == PGRES_COMMAND_OK ||
                    PQresultStatus(result) == PGRES_TUPLES_OK)
            << PQerrorMessage(holder);
        PQclear(result);
    }
    const auto start = std::chrono::steady_clock::now();
    bool exhausted = false;
    const auto number = store->allocateSerial("Line 1", records::SerialClaim{"S1", "", "", 0, ""},
                                              &error, &exhausted);
    // Taken before the checks, so that it measures the allocation alone.
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(number.has_value());
    // Ten times the bound: a slow machine passes, a wait without end does not.
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_TRUE(Has(error, "Records database " + records::RedactedStoreName(url) +
                               ": cannot take a serial number of the job Line 1: it waited 0.3 s "
                               "for a lock that another connection holds, and gave up"))
        << error;

    // Let go, the next allocation gets the first number, on the same connection.
    PQclear(PQexec(holder, "ROLLBACK"));
    PQfinish(holder);
    // The attempt that gave up used no number, so the first one is still to be given.
    EXPECT_EQ(store->allocateSerial("Line 1", records::SerialClaim{"S1", "", "", 0, ""}, &error,
                                    &exhausted),
              1u)
        << error;
}

// A fixture of its own, because StoreReachTest skips its tests without a PostgreSQL server and
// this one needs just a file.
class SqliteWaitTest : public TempFolderTest {};

TEST_F(SqliteWaitTest, AFileHeldByAnotherProgramStallsAnAllocationOnlyForTheBound) {
    const ScopedEnv limit("TQ26B41_RECORDS_TIMEOUT", "0.3");
    const std::string file = (dir_ / "records.sqlite3").string();
    std::string error;
    auto store = records::OpenRecordStore(file, &error);
    ASSERT_NE(store, nullptr) << error;
    ASSERT_TRUE(store->registerJob({"Line 1", "d1", 1, 1, 99, false, "", ""}, &error, nullptr))
        << error;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without a change to the data, so the
    // store's own write has to wait.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    bool exhausted = false;
    EXPECT_FALSE(store
                     ->allocateSerial("Line 1", records::SerialClaim{"S1", "", "", 0, ""}, &error,
                                      &exhausted)
                     .has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The whole message is compared: the file, the job, the bound of 0.3 s and, in brackets,
    // SQLite's own reason.
    EXPECT_EQ(error, "Records database " + file +
                         ": cannot take a serial number of the job Line 1: it waited 0.3 s for "
                         "another program that holds the file, and gave up (database is locked)");
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // The number is 1, so the attempt that timed out left the counter where it was.
    EXPECT_EQ(store->allocateSerial("Line 1", records::SerialClaim{"S1", "", "", 0, ""}, &error,
                                    &exhausted),
              1u)
        << error;
}

// The listener accepts the connection and then says nothing, so the time passes in waiting for an
// answer and not in reaching the port. Such a failure may pass, so unlike a refused URL it must
// end in the outbox.
TEST_F(StoreReachTest, AServerThatNeverAnswersFailsTheConnectionInItsTimeAndTheRecordWaits) {
    const FakeServer silent(FakeServer::Answer::Nothing);
    ASSERT_NE(silent.port(), 0);
    const std::string url = "postgresql://flash@127.0.0.1:" + std::to_string(silent.port()) +
                            "/line1?connect_timeout=1";
    const auto start = std::chrono::steady_clock::now();
    const KeptRecord kept = KeepRecord(url, Board("X"), outbox_);
    // Leaves room above the 1 s of connect_timeout, yet fails if the wait has no bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(kept.where, KeptRecord::Where::Outbox) << kept.error;
    EXPECT_TRUE(Has(kept.error,
                    "no connection within 1 s (connect_timeout): the server does not "
                    "answer"))
        << kept.error;
}

}  // namespace
}  // namespace tq::test
