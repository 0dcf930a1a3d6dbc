#pragma once
// The record tests run against each kind of store: a SQLite file in a folder of the test's
// own, and a database of its own on the test program's PostgreSQL server (skipped, with the
// reason, when that cannot be started).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "postgres_server.h"
#include "records/record_store.h"

namespace tq::records {

/// A record in a failed expectation: its fields, not its bytes.
inline void PrintTo(const RunRecord& r, std::ostream* os) {
    *os << "{id " << r.id << ", " << r.timeUtc << ", station '" << r.station << "', serial '"
        << r.deviceSerial << "', " << r.command << ", '" << r.resultText << "', file '"
        << r.filePath << "', log " << r.log.size() << " bytes}";
}

}  // namespace tq::records

namespace tq::test {

enum class StoreKind { Sqlite, Postgres };

inline std::string StoreKindName(const ::testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::Sqlite ? "Sqlite" : "Postgres";
}

/// A folder of the test's own in the temporary folder, removed afterwards.
class TempFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = std::filesystem::temp_directory_path() /
               ("tq_records_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_;
};

class StoreTest : public ::testing::WithParamInterface<StoreKind>, public TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        if (GetParam() == StoreKind::Sqlite) {
            location_ = (dir_ / "records.sqlite3").string();
        } else {
            auto& server = PostgresServer::Instance();
            if (!server.running()) GTEST_SKIP() << "no PostgreSQL server: " << server.whyNot();
            location_ = server.freshDatabase();
            ASSERT_FALSE(location_.empty()) << "cannot create a database";
        }
        std::string error;
        store_ = records::OpenRecordStore(location_, &error);
        ASSERT_NE(store_, nullptr) << error;
    }

    std::string location_;
    std::unique_ptr<records::RecordStore> store_;
};

}  // namespace tq::test
