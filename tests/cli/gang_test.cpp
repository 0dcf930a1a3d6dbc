// Gang programming: four simulated burners at once, one of them failing.

#include "cli/gang.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/data_paths.h"
#include "link/device_table.h"
#include "link/packets.h"
#include "sim/sim_controller.h"

namespace tq::cli {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Gang, OneFailingDeviceAmongFour) {
    const fs::path dir = fs::temp_directory_path() / ("tq_gang_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The members keep a backup of each calibration block they read: in the test's folder.
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
    std::string error;
    const auto table = LoadDeviceTable(DataFile("devices.toml"), &error);
    ASSERT_TRUE(table) << error;

    DeviceOptions options;
    options.command = "download";
    options.simulate = "ext";
    options.count = 4;
    options.verify = true;
    options.hexFile = std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex";
    options.logFile = (dir / "run.log").string();
    auto members = MakeGangMembers(options, *table, {}, &error);
    ASSERT_EQ(members.size(), 4U) << error;
    // The third board answers its writes with "Verify Error!" from the third write on.
    BackEnd& third = members[2].backend;
    ASSERT_TRUE(third.simulator->arm(third.simulated->id(),
                                     sim::Fault{sim::FaultKind::WrongStatus, CmdWrite, 3, 0, 3}));

    std::FILE* out = std::tmpfile();
    const auto runs = RunGang(members, options, *table, RunDownload, out);
    ASSERT_EQ(runs.size(), 4U);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const bool failing = i == 2;
        const std::string serial = "SIM" + std::to_string(i + 1);
        EXPECT_EQ(runs[i].device->serial, serial);
        EXPECT_EQ(runs[i].result, failing ? "Download Fail!" : "Download Success.") << serial;
        EXPECT_EQ(runs[i].exitCode, failing ? 1 : 0) << serial;
        EXPECT_EQ(runs[i].verified, !failing) << serial;
        // Each device's whole log in its own file.
        const std::string log =
            ReadAll(dir / ("run." + std::to_string(i + 1) + "-" + serial + ".log"));
        EXPECT_NE(log.find(failing ? "Download Fail!\nTime: " : "Download Success.\nTime: "),
                  std::string::npos)
            << serial << "\n"
            << log;
        EXPECT_EQ(log.find(failing ? "Download Success." : "Fail!"), std::string::npos) << log;
    }
    EXPECT_EQ(GangExitCode(runs), 1);

    const std::string tableText = GangTable(runs);
    EXPECT_NE(tableText.find("3  sim:3:0  SIM3    Download Fail!"), std::string::npos) << tableText;
    // One line per device as it ended.
    std::fflush(out);
    std::rewind(out);
    std::string lines;
    for (int c; (c = std::fgetc(out)) != EOF;) lines += static_cast<char>(c);
    std::fclose(out);
    EXPECT_NE(lines.find("3 sim:3:0 SIM3: Download Fail!"), std::string::npos) << lines;
    fs::remove_all(dir);
}

TEST(Gang, LogFilesNextToTheMainLog) {
    AcceptedDevice withSerial, without;
    withSerial.serial = "AB/12";
    EXPECT_EQ(GangLogFile("out/run.log", 2, withSerial), "out/run.2-AB_12.log");
    EXPECT_EQ(GangLogFile("run", 3, without), "run.3-3.log");
}

TEST(Gang, ExitStatusIsZeroOnlyWhenAllSucceeded) {
    auto codes = [](std::initializer_list<int> list) {
        std::vector<RunSummary> runs;
        for (int c : list) {
            RunSummary run;
            run.exitCode = c;
            runs.push_back(run);
        }
        return GangExitCode(runs);
    };
    EXPECT_EQ(codes({0, 0, 0}), 0);
    EXPECT_EQ(codes({0, 5, 0}), 5);
    EXPECT_EQ(codes({5, 1, 0}), 1);
    EXPECT_EQ(codes({0, 3}), 1);
    EXPECT_EQ(codes({4, 4}), 4);

    // A board that went well but whose record was kept nowhere (its own status 4).
    auto lost = [](std::initializer_list<int> list, std::size_t lostAt) {
        std::vector<RunSummary> runs;
        for (int c : list) {
            RunSummary run;
            run.exitCode = c;
            runs.push_back(run);
        }
        runs[lostAt].recordLost = true;
        if (runs[lostAt].exitCode == 0) runs[lostAt].exitCode = 4;
        return GangExitCode(runs);
    };
    EXPECT_EQ(lost({0, 0, 0}, 1), 4);
    EXPECT_EQ(lost({0, 0}, 0), 4);
    EXPECT_EQ(lost({0, 1, 0}, 0), 1);  // a failed board says more
    EXPECT_EQ(lost({5, 0}, 1), 5);
}

}  // namespace
}  // namespace tq::cli
