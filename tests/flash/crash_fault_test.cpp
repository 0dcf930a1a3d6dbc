// A whole download that a Crash fault ends as kill -9 would, in a child process on the fake
// clock, with the simulated flash kept in a file: the file holds what the chip held at that
// moment.  The way to rehearse a station that dies at any request.

#include <gtest/gtest.h>

#include "flash_rig.h"
#include "sim/fault_option.h"
#include "support/forked_child.h"
#include "support/system_env.h"

namespace tq::test {
namespace {

TEST(CrashFault, ADownloadEndedAtTheLastBlockEraseLeavesItErasedInTheFile) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "tq_crash_fault";
    // Where there is no fork the child runs this again, while the parent holds the folder.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    const auto chip = dir / "chip.bin";
    const std::string firmware = FirmwareFile(Firmware(0xFFFF), 0xFFFF, "crash");

    const auto download = [&] {
        VirtualFlashRig rig(ExtDownload);
        std::string error;
        if (!rig.sim.keepFlashIn(rig.id, chip, &error)) return 10;
        rig.sim.arm(rig.id, *sim::ParseFaultOption("crash@erase:8", nullptr));
        rig.options.file = firmware;
        rig.panel.answers = {true};
        RunDownload(*rig.s, rig.options);
        return 11;  // the download came back: no crash
    };
    TQ_ASSERT_CHILD_EXIT(download, sim::kCrashExitStatus);

    {
        sim::FlashModel after(kFactoryCp);  // holds the file open while it lives
        std::string error;
        ASSERT_TRUE(after.KeepInFile(chip, &error)) << error;
        EXPECT_TRUE(std::all_of(after.bytes().begin() + 0x8000, after.bytes().end(),
                                [](std::uint8_t b) { return b == 0xFF; }))
            << "the eight blocks erased, the calibration block's last; nothing written yet";
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tq::test
