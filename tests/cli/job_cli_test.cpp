// job check JOB: what a good job does on stdout with exit status 0, every problem of a wrong
// one on stderr with 2, and 4 for a job or firmware that cannot be read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/cli_folder_test.h"
#include "support/shell_run.h"

namespace {

// Writes job files into the test's folder, runs the job check on them and compares status, stdout
// and stderr separately. A test's job normally refers to a copy of the example firmware beside it,
// so the copy can be changed or removed without touching the bundled file. Such changes must come
// after the job is written, because writing it puts a fresh copy in place. The bundled example job
// is checked where it lies.
const std::string kDataDir = TQ_PROJECT_DATA_DIR;
// Must equal the SHA-256 of example-firmware.hex. The jobs written here state it, so a changed
// example firmware needs a new value or they are refused as belonging to another firmware.
const std::string kFirmwareSha = "3377a3a9ccda32fddb694207805303ebe5ee0cadacee906effb542de085e270a";

class JobCheckCli : public tq::test::CliFolderTest {
  protected:
    struct Run {
        int status = -1;
        std::string out, err;
    };
    // stderr goes to a file of its own so that run.out holds stdout alone, and it is read after
    // the shell has finished. The job path is put in single quotes and must not hold one.
    Run Check(const std::string& job) {
        const std::string errFile = Path("stderr");
        const tq::test::ShellRun run =
            tq::test::RunShell(program_ + " job check '" + job + "' 2>'" + errFile + "'");
        std::ifstream in(errFile);
        std::ostringstream err;
        err << in.rdbuf();
        return {run.status, run.out, err.str()};
    }
    // The temporary stream closes at the end of its statement, so the text is on disk before the
    // path is returned. A file of the same name is replaced.
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(Path(name)) << text;
        return Path(name);
    }
    /// A job of the example firmware, copied next to it.
    std::string Job(const std::string& rest) {
        // Overwriting is needed because a test may call this several times, and it also restores
        // firmware that was changed in between.
        std::filesystem::copy_file(kDataDir + "/example-firmware.hex", Path("fw.hex"),
                                   std::filesystem::copy_options::overwrite_existing);
        return Write("job.toml", "name = \"Line 1\"\nfirmware = \"fw.hex\"\nsha256 = \"" +
                                     kFirmwareSha + "\"\n" + rest);
    }
};

TEST_F(JobCheckCli, TheExampleJobIsOkAndSaysWhatItDoes) {
    const std::string job = kDataDir + "/example-job.toml";
    const Run run = Check(job);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The whole output is compared. The field's 4 BCD bytes hold two digits each, which gives the
    // limit of 99999999 and the range 0x9000 to 0x9003.
    EXPECT_EQ(run.out,
              "Job: TQ26B41 example product\n"
              "  File:       " +
                  job +
                  "\n"
                  "  Firmware:   " +
                  kDataDir +
                  "/example-firmware.hex\n"
                  "  SHA-256:    " +
                  kFirmwareSha +
                  "\n"
                  "  Mode:       ext (EXT-Download: the whole flash from 0x8000)\n"
                  "  Options:    verify after writing\n"
                  "  Serial:     4 bytes, BCD, at 0x9000..0x9003\n"
                  "  Numbers:    from 1 in steps of 1 up to 99999999\n"
                  "  On failure: the number is retired; the next device takes the next one\n"
                  "Job OK.\n");
}

TEST_F(JobCheckCli, AJobWithRetriesSaysSo) {
    // The job does not ask for verification, so the options read "none", and the retries get a
    // line of their own.
    const Run run = Check(Job("mode = \"ext\"\nretries = 2\n"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  Options:    none\n"
                           "  Retries:    2 (a board that failed for a transport reason is tried "
                           "again)\n"),
              std::string::npos)
        << run.out;
}

TEST_F(JobCheckCli, AWrongJobGivesEveryProblemAndStatus2) {
    struct Case {
        const char* what;
        std::string rest;
        std::string err;  // after each line's "JOB:"
    };
    const Case cases[] = {
        {"unknown key and bad mode", "mode = \"usb\"\nverfy = true\n",
         "4: unknown mode 'usb' (use ext, bootloader or onboard)\n"
         "5: unknown key 'verfy'\n"},
        {"retries out of range", "mode = \"ext\"\nretries = 12\n",
         "5: 'retries' must be 0 to 10 (further attempts at a board), not 12\n"},
        {"a first number that does not fit",
         "mode = \"ext\"\n[serial]\naddress = 0xF400\nsize = 1\nformat = \"ascii\"\nstart = 10\n",
         "9: serial number 10 does not fit 1 ASCII digit\n"},
        {"the serial field on the boot loader",
         "mode = \"ext\"\n[serial]\naddress = 0xF400\nsize = 2\nformat = \"ascii\"\nstart = 10\n",
         " the serial field 0xF400..0xF401 overlaps the boot loader (0xF400..0xFFFF)\n"},
        {"on the firmware's code, boot-loader mode",
         "mode = \"bootloader\"\nverify = true\n[serial]\naddress = 0x8800\nsize = 2\n"
         "format = \"le\"\nstart = 1\n",
         " the firmware holds data at 0x8800..0x8801, where the serial number goes (the field "
         "must be blank, FF, in the firmware)\n"},
    };
    for (const Case& c : cases) {
        const std::string job = Job(c.rest);
        const Run run = Check(job);
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        std::string expected;
        std::istringstream lines(c.err);
        // Each line gets the job's path in front: "4: unknown mode" becomes "PATH:4: unknown
        // mode". The comparison below is exact, so an additional problem would fail it.
        for (std::string line; std::getline(lines, line);) expected += job + ":" + line + "\n";
        EXPECT_EQ(run.err, expected) << c.what;
    }

    // Another firmware than the job names.
    const std::string job = Job("mode = \"ext\"\n");
    // One more end record is enough to change the file's hash, while the job still names the old
    // one.
    std::ofstream(Path("fw.hex"), std::ios::app) << ":00000001FF\n";
    const Run run = Check(job);
    EXPECT_EQ(run.status, 2);
    // Only the start of the message is checked, since the new hash follows it.
    EXPECT_NE(run.err.find(job + ": the firmware differs from the job: " + Path("fw.hex") +
                           " has SHA-256 "),
              std::string::npos)
        << run.err;
}

TEST_F(JobCheckCli, AJobOrFirmwareThatCannotBeReadGivesStatus4) {
    // The job file was never written; its path must still appear in the message.
    const Run missing = Check(Path("none.toml"));
    EXPECT_EQ(missing.status, 4);
    EXPECT_EQ(missing.err,
              Path("none.toml") + ": cannot read the job: No such file or directory\n");

    const Run notToml = Check(Write("notes.toml", "this is no TOML\n"));
    EXPECT_EQ(notToml.status, 4);
    EXPECT_EQ(notToml.err.rfind(Path("notes.toml") + ":1: ", 0), 0u) << notToml.err;

    const std::string job = Job("mode = \"ext\"\n");
    // The job itself stays readable and only its firmware is gone. That is status 4, unlike
    // firmware with a different hash, which is status 2.
    std::filesystem::remove(Path("fw.hex"));
    const Run noFirmware = Check(job);
    EXPECT_EQ(noFirmware.status, 4);
    EXPECT_EQ(noFirmware.err, job + ": cannot read the firmware " + Path("fw.hex") +
                                  ": No such file or directory\n");
    EXPECT_EQ(noFirmware.out, "");
}

TEST_F(JobCheckCli, AnUnknownActionIsRefusedByTheParser) {
    // No x.toml is written for this, and the status is still 2 rather than the 4 of an unreadable
    // job, so the action is refused first. The output must name check, the action that exists.
    const tq::test::ShellRun run = tq::test::RunShell(program_ + " job frob x.toml 2>&1");
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find("check"), std::string::npos) << run.out;
}

}  // namespace
