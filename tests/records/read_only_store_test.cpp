// Reading the records writes nothing: a full disk, or a folder the reader may not write to,
// does not stop the history of a station.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "records/record_store.h"
#include "store_fixture.h"

namespace tq::test {
namespace {

namespace fs = std::filesystem;

class ReadOnlyStoreTest : public TempFolderTest {
  protected:
    /// A store of two runs at path, closed again (its write-ahead log folded into the file).
    void MakeStore(const fs::path& path) {
        std::string error;
        for (const char* serial : {"0041", "0042"}) {
            records::RunRecord run;
            run.deviceSerial = serial;
            run.log = std::string("log of ") + serial;
            ids_.push_back(records::AppendRecord(path.string(), run, &error).value_or(0));
            ASSERT_NE(ids_.back(), 0) << error;
        }
    }

    /// Reads both runs and the second one's log through the reading open.
    void ExpectReadable(const fs::path& path) {
        std::string error;
        auto store = records::OpenRecordStoreForReading(path.string(), &error);
        ASSERT_NE(store, nullptr) << error;
        const auto runs = store->query({}, 0, &error);
        ASSERT_TRUE(runs.has_value()) << error;
        ASSERT_EQ(runs->size(), 2u);
        EXPECT_EQ(runs->front().deviceSerial, "0042");
        const auto run = store->find(ids_[1], &error);
        ASSERT_TRUE(run.has_value()) << error;
        EXPECT_EQ(run->log, "log of 0042");
    }

    static std::string Bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    /// Nothing was written: the file is as it was, and no write-ahead log holds anything.
    static void ExpectUnwritten(const fs::path& path, const std::string& before) {
        EXPECT_EQ(Bytes(path), before);
        const fs::path wal = path.string() + "-wal";
        std::error_code ec;
        EXPECT_TRUE(!fs::exists(wal, ec) || fs::file_size(wal, ec) == 0);
    }

    std::vector<std::int64_t> ids_;
};

TEST_F(ReadOnlyStoreTest, RecordsAreReadOnAFullDisk) {
    const fs::path disk = dir_ / "disk";
    fs::create_directories(disk);
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    struct Unmount {
        const fs::path& at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};

    const fs::path path = disk / "records.sqlite3";
    MakeStore(path);
    // Every block of the disk taken.
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    {
        std::ofstream probe(disk / "probe", std::ios::binary);
        probe << std::string(4096, 'x') << std::flush;
        ASSERT_FALSE(probe) << "the disk is not full";
    }
    const std::string before = Bytes(path);
    ExpectReadable(path);
    ExpectUnwritten(path, before);
}

TEST_F(ReadOnlyStoreTest, RecordsAreReadInAFolderTheReaderMayNotWrite) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes to any folder (the full disk covers it)";
    const fs::path folder = dir_ / "station";
    const fs::path path = folder / "records.sqlite3";
    MakeStore(path);
    const std::string before = Bytes(path);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    struct Restore {
        const fs::path& at;
        ~Restore() { ::chmod(at.c_str(), 0755); }
    } restore{folder};
    ExpectReadable(path);
    ExpectUnwritten(path, before);
}

}  // namespace
}  // namespace tq::test
