// The texts around the records: stored logs, time bounds, and store names that never show
// a password.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "records/record_sql.h"
#include "records/record_store.h"
#include "records/redaction.h"
#include "records/run_record.h"
#include "store_fixture.h"

namespace tq::test {
namespace {

TEST(StoredLog, ComesBackExactlyAndDamageIsRefused) {
    std::string lines;
    for (unsigned a = 0x8000; a < 0x10000; a += 57)
        lines += "Write " + std::to_string(a) + " ~ " + std::to_string(a + 56) + "...Success.\n";
    std::string bytes;
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 2654435761u) >> 13);
    for (const std::string& log : {std::string(), std::string("x"), lines, bytes}) {
        const auto stored = records::sql::PackLog(log);
        EXPECT_EQ(stored.size, static_cast<std::int64_t>(log.size()));
        EXPECT_EQ(records::sql::UnpackLog(stored.bytes, std::to_string(stored.size)), log);
    }
    EXPECT_LT(records::sql::PackLog(lines).bytes.size(), lines.size() / 4);
    // Kept as written (size -1), and no log at all.
    EXPECT_EQ(records::sql::UnpackLog("plain text", "-1"), "plain text");
    EXPECT_EQ(records::sql::UnpackLog("", ""), "");

    const auto stored = records::sql::PackLog(lines);
    const std::string size = std::to_string(lines.size());
    std::string flipped = stored.bytes;
    flipped[flipped.size() / 2] ^= 0x55;
    const std::pair<std::string, std::string> damaged[] = {
        {stored.bytes.substr(0, stored.bytes.size() / 2), size},  // cut short
        {stored.bytes + "more", size},                            // bytes after the end
        {stored.bytes, std::to_string(lines.size() + 1)},         // the wrong size
        {stored.bytes, std::to_string(lines.size() - 1)},
        {stored.bytes, "-2"},
        {stored.bytes, "12x"},
        {"\x01\x02", "9000000000000000000"},  // a size no log of the tool has
        {flipped, size},
    };
    for (const auto& [bytes, sizeText] : damaged) {
        const auto log = records::sql::UnpackLog(bytes, sizeText);
        EXPECT_TRUE(!log.has_value() || *log != lines) << sizeText;
    }
}

TEST(TimeBound, AcceptsDaysAndUtcTimesOnly) {
    struct Case {
        const char* text;
        bool endOfDay;
        const char* bound;  // nullptr: refused
    };
    const Case cases[] = {
        {"2026-12-15", false, "2026-12-15T00:00:00.000Z"},
        {"2026-12-15", true, "2026-12-15T23:59:59.999Z"},
        {"2024-02-29", false, "2024-02-29T00:00:00.000Z"},
        {"2026-12-15T13:05:01Z", true, "2026-12-15T13:05:01.000Z"},
        {"2026-12-15T13:05:01.123Z", false, "2026-12-15T13:05:01.123Z"},
        {"2026-02-29", false, nullptr},
        {"2026-12-15T13:05:01", false, nullptr},
        {"2026-12-15T13:05:01+01:00", false, nullptr},
        {"2026-12-15T24:00:00Z", false, nullptr},
        {"2026-12-15T13:05:01.12Z", false, nullptr},
        {"2026-12-15x", false, nullptr},
        {"2026-1-5", false, nullptr},
        {"", false, nullptr},
        {"'; DROP TABLE runs;--", false, nullptr},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto bound = records::ParseTimeBound(c.text, c.endOfDay, &error);
        if (c.bound == nullptr) {
            EXPECT_FALSE(bound.has_value()) << c.text;
            EXPECT_NE(error.find("YYYY-MM-DD"), std::string::npos) << error;
        } else {
            EXPECT_EQ(bound, std::optional<std::string>(c.bound)) << c.text << ": " << error;
        }
    }
}

TEST(StoreName, NeverShowsAPassword) {
    struct Case {
        std::string location, shown;
    };
    const Case cases[] = {
        {"postgresql://flash:s3cret@db.example/line1", "postgresql://flash:***@db.example/line1"},
        {"postgres://flash:p%40ss@db.example:5433/line1?sslmode=require",
         "postgres://flash:***@db.example:5433/line1?sslmode=require"},
        {"postgresql://flash:p@ss@db.example/line1", "postgresql://flash:***@db.example/line1"},
        {"postgresql://db.example/line1?user=flash&password=s3cret&sslmode=require",
         "postgresql://db.example/line1?user=flash&password=***&sslmode=require"},
        {"postgresql://flash@db.example/line1", "postgresql://flash@db.example/line1"},
        {"postgresql:///line1?host=/run/postgresql", "postgresql:///line1?host=/run/postgresql"},
        {"records/station:1@line.sqlite3", "records/station:1@line.sqlite3"},
    };
    for (const auto& c : cases) EXPECT_EQ(records::RedactedStoreName(c.location), c.shown);
}

TEST(StoreName, MasksThePasswordFieldAndNothingElse) {
    // A one-letter password is masked where the URL holds it, never inside other words.
    const std::string url = "postgresql://flash:p@db.example/line1?password=o&sslmode=require";
    // The store's name ends with a masked parameter: the message after it stays whole.
    const std::string last = "postgresql:///line1?host=/run/db&password=s3cret";
    EXPECT_EQ(records::ScrubSecrets("Cannot open the records database " + last + ": refused", last),
              "Cannot open the records database postgresql:///line1?host=/run/db&password=***: "
              "refused");
    EXPECT_EQ(records::ScrubSecrets("Cannot open the records database " + url +
                                        ": connection to server at \"db.example\" failed: "
                                        "password authentication failed for user \"flash\"",
                                    url),
              "Cannot open the records database "
              "postgresql://flash:***@db.example/line1?password=***&sslmode=require: connection "
              "to server at \"db.example\" failed: password authentication failed for user "
              "\"flash\"");
    struct Case {
        std::string text, masked;
    };
    const Case cases[] = {
        {"host=127.0.0.1 password=s3cret dbname=line1", "host=127.0.0.1 password=*** dbname=line1"},
        {"host=db password='two words' user=flash", "host=db password=*** user=flash"},
        {"password=x", "password=***"},
        {"mysql://flash:s3cret@db/line1", "mysql://flash:***@db/line1"},
        {"sqlite:///tmp/x.db", "sqlite:///tmp/x.db"},
        {"keep mypassword=word and /a/password=b", "keep mypassword=word and /a/password=b"},
        {"a://b:c@d and e://f:g@h", "a://b:***@d and e://f:***@h"},
    };
    for (const auto& c : cases) EXPECT_EQ(records::MaskPasswords(c.text), c.masked) << c.text;
}

TEST(StoreLocation, TakesFilesAndPostgresUrlsOnly) {
    struct Case {
        std::string location;
        const char* why;  // nullptr: taken
    };
    const Case cases[] = {
        {"records.sqlite3", nullptr},
        {"/srv/line1/records.sqlite3", nullptr},
        {"./file:x.db", nullptr},
        {"records/station:1@line.sqlite3", nullptr},
        {"postgresql://flash@db.example/line1", nullptr},
        {"postgres:///line1?host=/run/postgresql", nullptr},
        {"", "no path given"},
        {"  ", "no path given"},
        {":memory:", "a database in memory keeps nothing"},
        {"file:x.db?mode=memory", "SQLite URIs (file:...) are not taken"},
        {"FILE:x.db", "SQLite URIs (file:...) are not taken"},
        {"mysql://x", "it is a URL of another kind"},
        {"sqlite:///tmp/x.db", "it is a URL of another kind"},
        {"host=127.0.0.1 password=s3cret", "key=value connection strings are not taken"},
        {"postgresql://flash:s3cret@db/line1?nosuch=1", "it is no valid PostgreSQL URL"},
        // libpq would wait for ever: a run would hang after its device work.
        {"postgresql://flash@db/line1?connect_timeout=0",
         "connect_timeout=0 would let a connection wait for ever; give the seconds it may take, "
         "from 1"},
        {"postgresql://flash@db/line1?connect_timeout=-5", "connect_timeout=-5 would let"},
        {"postgresql://flash@db/line1?connect_timeout=soon",
         "connect_timeout=soon is no whole number of seconds"},
        {"postgresql://flash@db/line1?connect_timeout=3", nullptr},
    };
    for (const auto& c : cases) {
        std::string error;
        const bool taken = records::CheckStoreLocation(c.location, "--records", &error);
        if (c.why == nullptr) {
            EXPECT_TRUE(taken) << c.location << ": " << error;
            continue;
        }
        EXPECT_FALSE(taken) << c.location;
        EXPECT_EQ(error.find("--records \"" + records::MaskPasswords(c.location) +
                             "\" cannot be kept: " + c.why),
                  0u)
            << error;
        EXPECT_TRUE(
            error.ends_with(". Give a SQLite file path (records.sqlite3) or a "
                            "postgresql:// or postgres:// URL "
                            "(postgresql://user@host/db)."))
            << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
        // Opening it is refused as well: nothing is created in its name.
        EXPECT_EQ(records::OpenRecordStore(c.location, &error), nullptr) << c.location;
    }
    EXPECT_FALSE(std::filesystem::exists("mysql:"));
    EXPECT_FALSE(std::filesystem::exists("sqlite:"));
}

using UnreachableServerTest = TempFolderTest;

TEST_F(UnreachableServerTest, FailsInSecondsWithoutShowingThePassword) {
    // A socket folder where no server listens, a password in each place a URL can hold one.
    for (const std::string& url : std::vector<std::string>{
             "postgresql://flash:Sup3r%21secret@/line1?host=" + dir_.string(),
             "postgres:///line1?host=" + dir_.string() + "&user=flash&password=Sup3rsecret"}) {
        std::string error;
        EXPECT_EQ(records::OpenRecordStore(url, &error), nullptr);
        EXPECT_EQ(error.find("Cannot open the records database postgres"), 0u) << error;
        EXPECT_NE(error.find("***"), std::string::npos) << error;
        EXPECT_EQ(error.find("Sup3r"), std::string::npos) << error;
        EXPECT_NE(error.find(dir_.string()), std::string::npos) << "names where: " << error;
    }
}

}  // namespace
}  // namespace tq::test
