// download --job: the job's firmware, mode and options, a number for each board from the
// records store, written at the job's address and kept in the board's record; and the runs a
// job refuses before any device work.

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/sha256_hex.h"
#include "image/serial_field.h"
#include "records_cli_fixture.h"

namespace tq::test {
namespace {

class JobDownloadCli : public RecordsCli {
  protected:
    void SetUp() override {
        RecordsCli::SetUp();
        if (IsSkipped()) return;
        std::filesystem::copy_file(std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex",
                                   Path("fw.hex"));
        store_ = Path("records.sqlite3");
    }
    /// A job of the example firmware numbering boards in 2 BCD bytes at 0x9000.
    std::string Job(const std::string& serial = "start = 7\nlast = 8\n") const {
        const std::string job = Path("job.toml");
        std::ofstream(job) << "name = \"Line 1\"\nfirmware = \"fw.hex\"\nsha256 = \""
                           << app::Sha256Hex(Read(Path("fw.hex")))
                           << "\"\nmode = \"ext\"\nverify = true\n[serial]\naddress = 0x9000\n"
                              "size = 2\nformat = \"bcd\"\n"
                           << serial;
        return job;
    }
    /// job register, once for the line; its exit status.
    int Register(const std::string& job) const {
        const Result run = Run("job register '" + job + "' --records '" + store_ + "'");
        EXPECT_TRUE(run.status == 0 || !run.err.empty()) << run.out;
        return run.status;
    }
    std::string Download(const std::string& job, const std::string& more = "") const {
        return "download --job '" + job + "' --simulate 'ext:" + Path("flash.bin") +
               "' --yes --records '" + store_ + "' " + more;
    }
    std::uint64_t NumberInFlash() const {
        const std::string flash = Read(Path("flash.bin"));
        EXPECT_EQ(flash.size(), 0x10000u);
        if (flash.size() != 0x10000u) return 0;
        return image::DecodeSerial(reinterpret_cast<const std::uint8_t*>(flash.data()) + 0x9000, 2,
                                   image::SerialFormat::Bcd)
            .value_or(0);
    }
    std::string store_;
};

TEST_F(JobDownloadCli, EachBoardGetsTheNextNumberUntilTheJobIsExhausted) {
    const std::string job = Job();
    ASSERT_EQ(Register(job), 0);
    for (std::uint64_t number : {7u, 8u}) {
        const Result run = Run(Download(job));
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, "Job: Line 1\nFile: " + Path("fw.hex"))) << run.out;
        EXPECT_TRUE(Has(run.out, "Serial number: " + std::to_string(number) + " at 9000"))
            << run.out;
        EXPECT_TRUE(Has(run.out, "Download Success.")) << run.out;
        EXPECT_EQ(NumberInFlash(), number);
    }
    // The counter has given its last number: refused before the board is touched.
    const std::string before = Read(Path("flash.bin"));
    const Result exhausted = Run(Download(job));
    EXPECT_EQ(exhausted.status, 4) << exhausted.out << exhausted.err;
    EXPECT_TRUE(Has(exhausted.err, "is exhausted: its last number, 8, was given")) << exhausted.err;
    EXPECT_FALSE(Has(exhausted.out, "Download?")) << exhausted.out;
    EXPECT_EQ(Read(Path("flash.bin")), before);

    // Each board's record names the job and its number; history finds them by either.
    const Result byJob = Run("history --records '" + store_ + "' --job 'Line 1' --json");
    EXPECT_EQ(byJob.status, 0) << byJob.err;
    EXPECT_TRUE(Has(byJob.out, "\"serial_number\": 7")) << byJob.out;
    EXPECT_TRUE(Has(byJob.out, "\"serial_number\": 8")) << byJob.out;
    const Result byNumber = Run("history --records '" + store_ + "' --number 8 --json");
    EXPECT_EQ(byNumber.status, 0) << byNumber.err;
    EXPECT_TRUE(Has(byNumber.out, "\"serial_number\": 8")) << byNumber.out;
    EXPECT_FALSE(Has(byNumber.out, "\"serial_number\": 7")) << byNumber.out;
}

TEST_F(JobDownloadCli, WhatAJobRefusesBeforeAnyDeviceWork) {
    struct Case {
        const char* what;
        std::string args;  ///< after the program's name
        int status;
        std::string err;  ///< part of what stderr says
    };
    const std::string job = Job();
    const std::string download = "download --job '" + job + "' --simulate ext --yes ";
    const Case cases[] = {
        {"a FILE beside the job", "download fw.hex --job '" + job + "' --simulate ext --yes", 2,
         "download --job takes no FILE: the job names its firmware"},
        {"an option the job fixes", download + "--verify-only", 2,
         "--verify-only is fixed by the job: leave it out"},
        {"the mode too", download + "--mode bootloader", 2, "--mode is fixed by the job"},
        {"numbers need the store", download + "--no-records", 2, "not with --no-records"},
        // One line that says where the numbers come from and why they cannot be had.
        {"a store that cannot be reached", download + "--records postgresql://127.0.0.1:1/line", 4,
         "The job Line 1 takes its numbers from postgresql://127.0.0.1:1/line, which cannot be "
         "reached: connection to server at \"127.0.0.1\", port 1 failed: Connection refused Is "
         "the server running on that host and accepting TCP/IP connections?\n"},
        {"no job file", "download --job '" + Path("none.toml") + "' --simulate ext --yes", 4,
         "cannot read the job"},
    };
    for (const Case& c : cases) {
        const Result run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        EXPECT_TRUE(Has(run.err, c.err)) << c.what << "\n" << run.err;
        EXPECT_FALSE(Has(run.out, "Download?")) << c.what;
    }

    // The firmware changed after the job was written.
    std::ofstream(Path("fw.hex"), std::ios::app) << ":00000001FF\n";
    const Result changed = Run(Download(job));
    EXPECT_EQ(changed.status, 2) << changed.err;
    EXPECT_TRUE(Has(changed.err, "the firmware differs from the job")) << changed.err;
    EXPECT_FALSE(std::filesystem::exists(Path("flash.bin")));

    // One name stands for one job: the same name with other numbers is refused.
    std::filesystem::copy_file(std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex",
                               Path("fw.hex"), std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(Register(Job("start = 1\n")), 0);
    ASSERT_EQ(Run(Download(Job("start = 1\n"))).status, 0);
    const Result other = Run(Download(Job("start = 500\n")));
    EXPECT_EQ(other.status, 2) << other.err;
    EXPECT_TRUE(Has(other.err, "has other contents")) << other.err;
    EXPECT_EQ(Register(Job("start = 500\n")), 2);
    EXPECT_TRUE(Has(Read(Path("err")), "has other contents")) << Read(Path("err"));
}

}  // namespace
}  // namespace tq::test
