#include "app/job_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_file.h"

namespace tq::app {
namespace {

// The bundled example firmware: 0x8000..0x8FFF (ImageEnd 0x8FFF, all of it data but 0x8003)
// and the interrupt vectors at 0xFFE0.
const std::string kFirmwareSha = "3377a3a9ccda32fddb694207805303ebe5ee0cadacee906effb542de085e270a";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Head(const std::string& mode = "ext") {
    return "name = \"Line 1\"\n"
           "firmware = \"fw.hex\"\n"
           "sha256 = \"" +
           kFirmwareSha +
           "\"\n"
           "mode = \"" +
           mode + "\"\n";
}

class JobFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        firmware_ = ReadAll(std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex");
        ASSERT_FALSE(firmware_.empty());
        folder_.write("fw.hex", firmware_);
    }
    std::string WriteJob(const std::string& text) { return folder_.write("job.toml", text); }
    /// The job's problems, each without its "FILE:" prefix.
    std::vector<std::string> Problems(const std::string& text, bool* unreadable = nullptr) {
        const std::string file = WriteJob(text);
        std::vector<std::string> problems;
        EXPECT_FALSE(LoadJob(file, &problems, unreadable)) << text;
        for (std::string& p : problems) {
            EXPECT_EQ(p.rfind(file + ":", 0), 0u) << p;
            p = p.substr(file.size() + 1);
        }
        return problems;
    }
    /// The problems CheckJob finds for a job that loads, each without its "FILE: " prefix.
    std::vector<std::string> CheckProblems(const std::string& text) {
        const std::string file = WriteJob(text);
        std::vector<std::string> problems;
        const auto job = LoadJob(file, &problems);
        EXPECT_TRUE(job) << text << (problems.empty() ? "" : problems.front());
        if (!job) return {};
        problems = CheckJob(*job);
        for (std::string& p : problems) {
            EXPECT_EQ(p.rfind(file + ": ", 0), 0u) << p;
            p = p.substr(file.size() + 2);
        }
        return problems;
    }

    tq::test::TempFolder folder_;
    std::string firmware_;
};

TEST_F(JobFileTest, AValidJobLoadsWithEveryFieldAndPassesItsCheck) {
    const std::string file = WriteJob(
        "# line 1 of the product\n"
        "name = \"Line 1\"\n"
        "firmware = \"fw.hex\"\n"
        "sha256 = \"" +
        std::string("3377A3A9CCDA32FDDB694207805303EBE5EE0CADACEE906EFFB542DE085E270A") +
        "\"\n"
        "mode = \"ext\"\n"
        "verify = true\n"
        "no_i2c = true\n"
        "set_ldo = 1.8\n"
        "retries = 3\n"
        "\n"
        "[serial]\n"
        "address = 0x9000\n"
        "size = 4\n"
        "format = \"bcd\"\n"
        "start = 100\n"
        "step = 2\n"
        "last = 1000\n"
        "on_failure = \"reuse\"\n");
    std::vector<std::string> problems;
    const auto job = LoadJob(file, &problems);
    ASSERT_TRUE(job) << (problems.empty() ? "" : problems.front());
    EXPECT_EQ(job->name, "Line 1");
    EXPECT_EQ(job->firmwareText, "fw.hex");
    EXPECT_EQ(job->firmware, folder_.path() / "fw.hex");
    EXPECT_EQ(job->sha256, kFirmwareSha);
    EXPECT_EQ(job->mode, "ext");
    EXPECT_TRUE(job->verify);
    EXPECT_FALSE(job->verifyOnly);
    EXPECT_TRUE(job->noI2c);
    EXPECT_FALSE(job->clearParameter);
    EXPECT_EQ(job->setLdo, 1.8);
    EXPECT_EQ(job->retries, 3);
    ASSERT_TRUE(job->serial);
    EXPECT_EQ(job->serial->address, 0x9000u);
    EXPECT_EQ(job->serial->size, 4);
    EXPECT_EQ(job->serial->format, image::SerialFormat::Bcd);
    EXPECT_EQ(job->serial->start, 100u);
    EXPECT_EQ(job->serial->step, 2u);
    EXPECT_EQ(job->serial->last, 1000u);
    EXPECT_EQ(job->serial->onFailure, OnFailure::Reuse);

    std::string bytes;
    EXPECT_EQ(CheckJob(*job, &bytes), std::vector<std::string>{});
    EXPECT_EQ(bytes, firmware_);
}

TEST_F(JobFileTest, TheDefaultsOfTheOptionalKeys) {
    const auto job = LoadJob(
        WriteJob(Head("bootloader") + "[serial]\naddress = 0x8003\nsize = 1\nformat = \"le\"\n"
                                      "start = 1\n"),
        nullptr);
    ASSERT_TRUE(job);
    EXPECT_FALSE(job->verify || job->verifyOnly || job->noI2c || job->clearParameter);
    EXPECT_FALSE(job->setLdo);
    EXPECT_EQ(job->retries, 0);
    EXPECT_EQ(job->serial->step, 1u);
    EXPECT_FALSE(job->serial->last);
    EXPECT_EQ(job->serial->onFailure, OnFailure::Retire);
    // The one blank byte below the example firmware's ImageEnd.
    EXPECT_EQ(CheckJob(*job), std::vector<std::string>{});
}

struct BrokenJob {
    const char* what;
    std::string text;
    std::vector<std::string> problems;  // "LINE: text"
};

TEST_F(JobFileTest, EveryProblemOfABrokenJobIsReportedWithItsLine) {
    const std::string serial = "[serial]\naddress = 0x9000\nsize = 4\nformat = \"bcd\"\n";
    const BrokenJob cases[] = {
        {"unknown keys and tables",
         Head() + "colour = \"red\"\n[extra]\nkey = 1\n",
         {"5: unknown key 'colour'", "6: unknown table [extra]"}},
        {"missing keys",
         "name = \"Line 1\"\n",
         {"1: missing key 'firmware'", "1: missing key 'sha256'", "1: missing key 'mode'"}},
        {"wrong types",
         "name = 1\nfirmware = \"fw.hex\"\nsha256 = \"" + kFirmwareSha +
             "\"\nmode = \"ext\"\nverify = \"yes\"\nset_ldo = \"1.8\"\nserial = 5\n",
         {"1: 'name' must be a string", "5: 'verify' must be true or false",
          "6: 'set_ldo' must be a number", "7: 'serial' must be a table"}},
        {"bad values",
         "name = \"\"\nfirmware = \"\"\nsha256 = \"abc\"\nmode = \"usb\"\n",
         {"1: 'name' is empty", "2: 'firmware' is empty",
          "3: 'sha256' must be 64 hexadecimal digits (the firmware file's SHA-256)",
          "4: unknown mode 'usb' (use ext, bootloader or onboard)"}},
        {"a NUL byte in the firmware's name",
         "name = \"Line 1\"\nfirmware = \"fw.hex\\u0000.toml\"\nsha256 = \"" + kFirmwareSha +
             "\"\nmode = \"ext\"\n",
         {"2: 'firmware' holds a NUL byte, which no file name can"}},
        {"retries out of range and of the wrong type",
         Head() + "retries = 11\n",
         {"5: 'retries' must be 0 to 10 (further attempts at a board), not 11"}},
        {"negative retries",
         Head() + "retries = -1\n",
         {"5: 'retries' must be 0 to 10 (further attempts at a board), not -1"}},
        {"retries as text", Head() + "retries = \"2\"\n", {"5: 'retries' must be an integer"}},
        {"options that do not go with the mode",
         Head("bootloader") + "set_ldo = 1.8\n",
         {"5: 'set_ldo' applies to the ext mode only"}},
        {"clear_parameter in ext",
         Head() + "clear_parameter = true\nset_ldo = 2.5\n",
         {"5: 'clear_parameter' applies to the bootloader and onboard modes only",
          "6: 'set_ldo' must lie from 1.5 to below 2.5 (volts), not 2.5"}},
        {"bad serial values",
         Head() + "[serial]\naddress = 0x9000\nsize = 9\nformat = \"bin\"\nstart = 10\nstep = 0\n"
                  "last = 5\non_failure = \"skip\"\ncolour = 1\n",
         {"7: 'size' must be 1 to 8 (bytes), not 9",
          "8: unknown format 'bin' (use le, be, bcd or ascii)",
          "10: 'step' must be 1 or more, not 0", "11: 'last' (5) is below 'start' (10)",
          "12: unknown on_failure 'skip' (use retire or reuse)",
          "13: unknown key 'colour' in [serial]"}},
        {"serial keys missing",
         Head() + "\n[serial]\naddress = 0x9000\n",
         {"6: missing key 'size' in [serial]", "6: missing key 'format' in [serial]",
          "6: missing key 'start' in [serial]"}},
        {"outside the flash, negative",
         Head() + "[serial]\naddress = 0x10000\nsize = 2\nformat = \"le\"\nstart = -1\n",
         {"6: 'address' 0x10000 lies outside the flash (0x0000..0xFFFF)",
          "9: 'start' must not be negative, not -1"}},
        {"the last number does not fit",
         Head() +
             "[serial]\naddress = 0x9000\nsize = 3\nformat = \"ascii\"\nstart = 1\nlast = 1000\n",
         {"10: serial number 1000 does not fit 3 ASCII digits"}},
        {"without last, the start does not fit",
         Head() + "[serial]\naddress = 0x9000\nsize = 1\nformat = \"bcd\"\nstart = 100\n",
         {"9: serial number 100 does not fit 2 BCD digits (1 byte)"}},
        {"verify only numbers nothing",
         Head() + "verify_only = true\n" + serial + "start = 1\n",
         {"6: a verify_only job writes nothing, so it cannot have [serial]"}},
    };
    for (const BrokenJob& c : cases) {
        bool unreadable = true;
        EXPECT_EQ(Problems(c.text, &unreadable), c.problems) << c.what;
        EXPECT_FALSE(unreadable) << c.what;
    }
}

TEST_F(JobFileTest, AJobThatCannotBeReadOrIsNoTomlIsUnreadable) {
    std::vector<std::string> problems;
    bool unreadable = false;
    const std::string missing = (folder_.path() / "none.toml").string();
    EXPECT_FALSE(LoadJob(missing, &problems, &unreadable));
    EXPECT_TRUE(unreadable);
    EXPECT_EQ(problems, std::vector<std::string>{
                            missing + ": cannot read the job: No such file or directory"});

    unreadable = false;
    const auto syntax = Problems("name = \"Line 1\"\nmode = \n", &unreadable);
    EXPECT_TRUE(unreadable);
    ASSERT_EQ(syntax.size(), 1u);
    EXPECT_EQ(syntax[0].rfind("2: ", 0), 0u) << syntax[0];
}

TEST_F(JobFileTest, TheCheckFindsWhatNeedsTheFirmware) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> problems;
    };
    auto field = [](const char* address, int size) {
        return std::string("[serial]\naddress = ") + address + "\nsize = " + std::to_string(size) +
               "\nformat = \"be\"\nstart = 1\n";
    };
    std::string otherFirmware = Head();
    otherFirmware.replace(otherFirmware.find(kFirmwareSha), 64, std::string(64, '0'));
    const Case cases[] = {
        {"on the firmware's data",
         Head() + field("0x8010", 4),
         {"the firmware holds data at 0x8010..0x8013, where the serial number goes (the field "
          "must be blank, FF, in the firmware)"}},
        {"on the ImageEnd word",
         Head() + field("0x8003", 2),
         {"the serial field 0x8003..0x8004 overlaps the firmware's ImageEnd word "
          "(0x8004..0x8005)"}},
        {"on the information block",
         Head() + field("0x806A", 4),
         {"the serial field 0x806A..0x806D overlaps the firmware's information block "
          "(0x8026..0x806B)"}},
        {"on the calibration block",
         Head() + field("0xFFC0", 8),
         {"the serial field 0xFFC0..0xFFC7 overlaps the calibration block (0xFFC4..0xFFCF)"}},
        {"in the boot loader",
         Head() + field("0xF3FE", 4),
         {"the serial field 0xF3FE..0xF401 overlaps the boot loader (0xF400..0xFFFF)"}},
        {"below the region",
         Head() + field("0x7FFF", 2),
         {"the serial field 0x7FFF..0x8000 lies outside the region the ext mode programs "
          "(0x8000..0xFFFF)"}},
        {"past the end of the flash",
         Head() + field("0xFFFE", 4),
         {"the serial field 0xFFFE..0x10001 lies outside the region the ext mode programs "
          "(0x8000..0xFFFF)",
          "the serial field 0xFFFE..0x10001 overlaps the boot loader (0xF400..0xFFFF)"}},
        {"beyond ImageEnd in a boot-loader mode",
         Head("onboard") + field("0x9000", 4),
         {"the serial field 0x9000..0x9003 lies outside the region the onboard mode programs "
          "(0x8000..0x8FFF, up to the firmware's ImageEnd)"}},
        {"another firmware",
         otherFirmware,
         {"the firmware differs from the job: " + (folder_.path() / "fw.hex").string() +
          " has SHA-256 " + kFirmwareSha}},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckProblems(c.text), c.problems) << c.what;
}

TEST_F(JobFileTest, AFirmwareThatCannotBeReadOrHoldsNoHexIsAProblem) {
    std::vector<std::string> problems;
    auto job = LoadJob(WriteJob(Head()), &problems);
    ASSERT_TRUE(job);
    job->firmware = folder_.path() / "gone.hex";
    bool unreadable = false;
    const std::string jobFile = job->path.string();
    EXPECT_EQ(CheckJob(*job, nullptr, &unreadable),
              std::vector<std::string>{jobFile + ": cannot read the firmware " +
                                       job->firmware.string() + ": No such file or directory"});
    EXPECT_TRUE(unreadable);

    // An empty file with the right digest: nothing to program.
    job->firmware = folder_.write("empty.hex", "");
    job->sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    EXPECT_EQ(CheckJob(*job, nullptr, &unreadable),
              std::vector<std::string>{jobFile + ": the firmware " + job->firmware.string() +
                                       " holds no HEX data"});
    EXPECT_FALSE(unreadable);
}

TEST_F(JobFileTest, TheContentDigestNamesWhatTheJobSaysNotWhereItIs) {
    const std::string text = Head() +
                             "verify = true\n[serial]\naddress = 0x9000\nsize = 4\n"
                             "format = \"bcd\"\nstart = 1\n";
    const auto job = LoadJob(WriteJob(text), nullptr);
    ASSERT_TRUE(job);
    const std::string digest = JobContentDigest(*job);
    EXPECT_EQ(digest.size(), 64u);

    // The same job elsewhere, its firmware in another folder, keys in another order.
    std::filesystem::create_directories(folder_.path() / "other");
    const std::string moved =
        "mode = \"ext\"\nverify = true\nname = \"Line 1\"\n"
        "firmware = \"../fw/fw.hex\"\nsha256 = \"" +
        kFirmwareSha +
        "\"\n[serial]\nstart = 1\nformat = \"bcd\"\nsize = 4\n"
        "address = 0x9000\n";
    const auto same = LoadJob(folder_.write("other/job.toml", moved), nullptr);
    ASSERT_TRUE(same);
    EXPECT_EQ(JobContentDigest(*same), digest);

    // Each field counts.
    for (const auto& change : std::vector<std::pair<std::string, std::string>>{
             {"verify = true", "verify = false"},
             {"name = \"Line 1\"", "name = \"Line 2\""},
             {"start = 1", "start = 2"},
             {"size = 4", "size = 5"},
             {"format = \"bcd\"", "format = \"be\""},
             {"[serial]", "no_i2c = true\n[serial]"},
         }) {
        std::string changed = text;
        changed.replace(changed.find(change.first), change.first.size(), change.second);
        const auto other = LoadJob(WriteJob(changed), nullptr);
        ASSERT_TRUE(other) << changed;
        EXPECT_NE(JobContentDigest(*other), digest) << change.second;
    }
}

}  // namespace
}  // namespace tq::app
