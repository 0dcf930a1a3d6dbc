// The SQLite store's own cases: where the file cannot be, and the journal it keeps.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "records/record_store.h"
#include "store_fixture.h"

namespace tq::test {
namespace {

using SqliteStoreTest = TempFolderTest;

// The first two paths need a folder where a plain file stands, the third names a folder as the
// file, and the fourth is empty. Each must give no store and a message that begins with the path
// and holds the reason.
TEST_F(SqliteStoreTest, APlaceThatCannotHoldTheFileGivesAClearError) {
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before a store is tried there.
    std::ofstream(dir_ / "plain-file") << "not a folder";
    std::filesystem::create_directories(dir_ / "a-folder");
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {
        {(dir_ / "plain-file" / "records.sqlite3").string(), "cannot create the folder"},
        {(dir_ / "plain-file" / "deeper" / "records.sqlite3").string(), "cannot create the folder"},
        {(dir_ / "a-folder").string(), "it is a directory"},
        {"", "no path given"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(records::OpenRecordStore(c.path, &error), nullptr) << c.path;
        // Position 0 means the message starts with this text, not merely that it holds it.
        EXPECT_EQ(error.find("Cannot open the records database " + c.path + ": "), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Nothing was put in their place.
    std::ifstream in(dir_ / "plain-file");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a folder");
}

// Each schema is written with SQLite directly, and the file must come through both ways in,
// opening a store and appending a record, without a byte changed. The third schema has a table
// named runs and a version of its own, so neither a familiar table name nor a version that is set
// is enough to be accepted.
TEST_F(SqliteStoreTest, ADatabaseOfAnotherProgramIsRefusedAndLeftAlone) {
    // Another program's tables, with no schema version and with one that looks like ours.
    const char* const schemas[] = {
        "CREATE TABLE places (id INTEGER PRIMARY KEY, url TEXT)",
        "CREATE TABLE places (id INTEGER PRIMARY KEY, url TEXT); PRAGMA user_version = 1",
        "CREATE TABLE runs (id INTEGER PRIMARY KEY); PRAGMA user_version = 2",
    };
    for (const char* schema : schemas) {
        const auto path = dir_ / "other.db";
        // The rounds share one path, and the CREATE TABLE of a later round must meet an empty
        // database.
        std::filesystem::remove(path);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK);
        // Closed before the bytes are read, so that the file is complete and no connection of the
        // test holds it.
        sqlite3_close(db);
        std::ifstream before(path, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(before), {});

        std::string error;
        EXPECT_EQ(records::OpenRecordStore(path.string(), &error), nullptr) << schema;
        EXPECT_NE(error.find("is not a records database"), std::string::npos) << error;
        EXPECT_FALSE(records::AppendRecord(path.string(), records::RunRecord(), &error));
        std::ifstream after(path, std::ios::binary);
        // Even a change of journal mode would show here, since SQLite records the mode in the
        // file's header.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), bytes) << schema;
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal")) << schema;
    }
}

TEST_F(SqliteStoreTest, ProgramsOpeningANewFileAtOnceAllGetTheStore) {
    // While one creates the schema, the others must see either an empty file or the whole
    // schema, never a file that looks like another program's.
    constexpr int kOpeners = 4;
    // The race exists only while a file is being created, so each round uses a new path.
    for (int round = 0; round < 25; ++round) {
        const std::string path = (dir_ / ("new" + std::to_string(round) + ".db")).string();
        // Holds the threads back until all four have started, so that their opens overlap.
        std::atomic<int> ready{0};
        std::vector<std::string> errors(kOpeners);
        std::vector<std::thread> openers;
        for (int i = 0; i < kOpeners; ++i) {
            openers.emplace_back([&, i] {
                ++ready;
                while (ready < kOpeners) std::this_thread::yield();
                // A missing store without a message is turned into an error text; otherwise it
                // would pass for success below.
                if (records::OpenRecordStore(path, &errors[i]) == nullptr && errors[i].empty())
                    errors[i] = "no store";
            });
        }
        for (auto& t : openers) t.join();
        for (const auto& e : errors) EXPECT_EQ(e, "") << "round " << round;
    }
}

// The append must create both missing folders and the file. The store is then opened again to read
// the record back, and a plain SQLite connection checks what was left in the file itself.
TEST_F(SqliteStoreTest, CreatesItsFoldersAndKeepsAWriteAheadLog) {
    const auto path = dir_ / "new" / "folders" / "records.sqlite3";
    std::string error;
    records::RunRecord run;
    run.log = "the log";
    const auto id = records::AppendRecord(path.string(), run, &error);
    ASSERT_TRUE(id.has_value()) << error;
    auto store = records::OpenRecordStore(path.string(), &error);
    ASSERT_NE(store, nullptr) << error;
    EXPECT_EQ(store->name(), path.string());
    EXPECT_EQ(store->find(*id, &error)->log, "the log");
    // Closes the store before the file is inspected. Write-ahead logging is a lasting property of
    // the file, so a new connection still reports it.
    store.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    // Comes after the comparison, because the column's text is valid only while the statement
    // lives, and before the pointer is used for the next statement.
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), records::kSchemaVersion);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// One file is made by the store and must end up with mode 0600. The other exists beforehand as an
// empty file with mode 0664; the store may fill it but must leave that mode.
TEST_F(SqliteStoreTest, ANewFileIsItsUsersAloneAndAnOldOneKeepsItsMode) {
    const auto made = dir_ / "made.sqlite3";
    const auto shared = dir_ / "shared.sqlite3";
    std::ofstream(shared).flush();
    ::chmod(shared.c_str(), 0664);
    std::string error;
    ASSERT_TRUE(records::AppendRecord(shared.string(), records::RunRecord(), &error)) << error;
    // This store stays open to the end of the test: SQLite normally removes the write-ahead log
    // when the last connection closes, and the log's mode is checked below.
    auto store = records::OpenRecordStore(made.string(), &error);
    ASSERT_NE(store, nullptr) << error;
    ASSERT_TRUE(store->append(records::RunRecord(), &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Its write-ahead log, which holds the records until a checkpoint, is no more open.
    ASSERT_EQ(::stat((made.string() + "-wal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
}

}  // namespace
}  // namespace tq::test
