// Reading every record one at a time: forEach gives what query gives, stops when asked, and
// an export of 100k records through it holds a bounded amount of memory, whatever the count.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/record_export.h"
#include "records/record_store.h"
#include "store_fixture.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tq::test {
namespace {

using records::RecordFilter;
using records::RunRecord;

RunRecord Sample(int n) {
    RunRecord r;
    r.station = "line-" + std::to_string(n % 3);
    r.command = "download";
    r.deviceSerial = "SN" + std::to_string(n);
    r.imageChecksum = "0x1234";
    r.resultText = n % 2 == 0 ? "OK" : "failed: \"no answer\", then =1+1";
    r.filePath = std::string(200, 'f') + ".hex";
    r.runId = "run-" + std::to_string(n);
    return r;
}

class RecordStreamTest : public StoreTest {};

TEST_P(RecordStreamTest, GivesWhatQueryGivesAndStopsWhenAsked) {
    std::string error;
    for (int n = 0; n < 7; ++n) ASSERT_TRUE(store_->append(Sample(n), &error)) << error;
    RecordFilter lineOne;
    lineOne.station = "line-1";
    for (const auto& [filter, limit] :
         std::vector<std::pair<RecordFilter, int>>{{{}, 0}, {{}, 3}, {lineOne, 0}, {lineOne, 1}}) {
        const auto expected = store_->query(filter, limit, &error);
        ASSERT_TRUE(expected) << error;
        for (const auto form : {cli::RecordsStream::Form::Csv, cli::RecordsStream::Form::Json}) {
            std::string streamed;
            cli::RecordsStream stream(form, [&streamed](std::string_view text) {
                streamed += text;
                return true;
            });
            ASSERT_TRUE(store_->forEach(
                filter, limit, [&stream](const RunRecord& r) { return stream.add(r); }, &error))
                << error;
            stream.finish();
            EXPECT_EQ(streamed, form == cli::RecordsStream::Form::Csv
                                    ? cli::RecordsCsv(*expected)
                                    : cli::RecordsJson(*expected));
        }
    }
    // A sink that fails stops the read; the store reads on afterwards.
    int seen = 0;
    EXPECT_TRUE(store_->forEach(
        {}, 0, [&seen](const RunRecord&) { return ++seen < 2; }, &error));
    EXPECT_EQ(seen, 2);
    const auto all = store_->query({}, 0, &error);
    ASSERT_TRUE(all) << error;
    EXPECT_EQ(all->size(), 7u);
}

INSTANTIATE_TEST_SUITE_P(Stores, RecordStreamTest,
                         ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres), StoreKindName);

class RecordStreamMemoryTest : public TempFolderTest {};

#ifdef __GLIBC__
std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

TEST_F(RecordStreamMemoryTest, ExportOf100kRecordsHoldsBoundedMemory) {
    const std::string location = (dir_ / "records.sqlite3").string();
    std::string error;
    {
        auto store = records::OpenRecordStore(location, &error);
        ASSERT_NE(store, nullptr) << error;
        ASSERT_TRUE(store->append(Sample(1), &error)) << error;
    }
    // 99 999 copies of that record (each with a run id of its own) in one transaction.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(location.c_str(), &db), SQLITE_OK);
    std::vector<std::string> columns;
    sqlite3_stmt* info = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA table_info(runs)", -1, &info, nullptr), SQLITE_OK);
    while (sqlite3_step(info) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
        if (name != "id") columns.push_back(name);
    }
    sqlite3_finalize(info);
    std::string names, values;
    for (const auto& name : columns) {
        names += (names.empty() ? "" : ", ") + name;
        values += (values.empty() ? "" : ", ") +
                  (name == "run_uuid" ? "run_uuid || '-' || i" : "runs." + name);
    }
    const std::string fill =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < 99999) INSERT INTO runs (" +
        names + ") SELECT " + values + " FROM runs, n WHERE runs.id = 1";
    char* why = nullptr;
    ASSERT_EQ(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, &why), SQLITE_OK) << why;
    sqlite3_close(db);

    auto store = records::OpenRecordStoreForReading(location, &error);
    ASSERT_NE(store, nullptr) << error;
    const std::size_t before = HeapInUse();
    std::size_t peak = 0, bytes = 0, records = 0;
    cli::RecordsStream stream(cli::RecordsStream::Form::Csv, [&](std::string_view text) {
        bytes += text.size();
        const std::size_t now = HeapInUse();
        if (now > before && now - before > peak) peak = now - before;
        return true;
    });
    ASSERT_TRUE(store->forEach(
        {}, 0,
        [&](const RunRecord& r) {
            ++records;
            return stream.add(r);
        },
        &error))
        << error;
    ASSERT_TRUE(stream.finish());
    EXPECT_EQ(records, 100000u);
    // Tens of megabytes went out; what the export held at any time stays within a few.
    EXPECT_GT(bytes, 30u << 20);
    EXPECT_LT(peak, 8u << 20) << "the export held " << peak << " bytes at once";
}
#endif

}  // namespace
}  // namespace tq::test
