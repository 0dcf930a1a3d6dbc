// The command line on the real USB back end (hidapi, hidraw, the libudev hot-plug monitor),
// unmodified, against simulated devices behind emulated hidraw nodes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "emulated_bus.h"
#include "image/hex_loader.h"
#include "image/image.h"
#include "sim/sim_descriptors.h"

#if defined(__SANITIZE_ADDRESS__)
// The test bed's libraries keep some memory for the life of the process (type tables, the
// worker thread's context); only this program's own leaks are of interest.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libumockdev.so\n";
}
#endif

namespace tq {
namespace {

using sim::SimModel;
using simhidraw::ChildProcess;
using simhidraw::ChildResult;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kRunMs = 30000;  // a deadline for a run, far above what a run takes

const std::string kCli = std::string(TQ_BIN_DIR) + "/tq26b41-flash-cli";
const std::string kFirmware = std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware.hex";
const std::string kBootLoaderFirmware =
    std::string(TQ_PROJECT_DATA_DIR) + "/example-firmware-bootloader.hex";

class EmulatedHidrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "tq26b41-flash-cli is not built";
        bus_ = std::make_unique<simhidraw::EmulatedBus>();
        key_.resize(56);
        for (std::size_t i = 0; i < key_.size(); ++i)
            key_[i] = static_cast<std::uint8_t>(i * 7 + 1);
        dir_ = std::filesystem::temp_directory_path() /
               ("tq_hidraw_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        bus_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    int Add(SimModel model, const std::string& serial = {}, bool denied = false,
            std::vector<std::uint8_t> descriptor = {}) {
        sim::SimDeviceConfig config;
        config.model = model;
        config.i2cBus = true;  // the bus the command line selects by default
        if (!serial.empty()) config.serial = serial;
        if (model == SimModel::OnBoard) config.unlockKey = key_;
        config.descriptor = std::move(descriptor);
        return bus_->add(config, denied);
    }

    std::vector<std::string> Env() const {
        std::vector<std::string> env = bus_->environment();
        // The calibration backups and their journal of this test's programs, apart from others.
        env.push_back("XDG_STATE_HOME=" + dir_.string());
        std::string key = "TQ26B41_UNLOCK_KEY=";
        char digits[3];
        for (const std::uint8_t b : key_) {
            std::snprintf(digits, sizeof digits, "%02X", b);
            key += digits;
        }
        env.push_back(key);
        return env;
    }

    ChildResult Cli(std::vector<std::string> args, int timeoutMs = kRunMs) const {
        args.insert(args.begin(), kCli);
        return simhidraw::RunChild(args, Env(), timeoutMs);
    }
    std::unique_ptr<ChildProcess> Start(std::vector<std::string> args) const {
        args.insert(args.begin(), kCli);
        return std::make_unique<ChildProcess>(args, Env());
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    /// Whether the device's flash holds the file's bytes from start to end (inclusive).
    bool FlashHolds(int id, const std::string& hexFile, std::uint32_t start, std::uint32_t end) {
        std::ifstream in(hexFile);
        std::stringstream text;
        text << in.rdbuf();
        auto image = std::make_unique<Image>();
        LoadHexData(text.str(), *image);
        bool same = true;
        bus_->simulator().withFlash(id, [&](sim::FlashModel& flash) {
            for (std::uint32_t a = start; a <= end && same; ++a)
                same = flash.bytes()[a] == (*image)[a];
        });
        return same;
    }

    std::unique_ptr<simhidraw::EmulatedBus> bus_;
    std::vector<std::uint8_t> key_;
    std::filesystem::path dir_;
};

TEST_F(EmulatedHidrawTest, ListShowsTheDevicesAndWhyOthersArePassedOver) {
    const int burner = Add(SimModel::Burner, "BURNER-1");
    const int loader = Add(SimModel::BootLoader, "LOADER-1");
    const int product = Add(SimModel::OnBoard, "PRODUCT-1");
    // The burner's ids with a 65-byte output report: read through the node, the descriptor
    // is what rejects it.
    std::vector<std::uint8_t> longer = sim::ModelDescriptor(SimModel::Burner);
    longer[16] = 0x40;  // Report Count 64
    const int odd = Add(SimModel::Burner, "ODD-1", false, longer);
    const int denied = Add(SimModel::BootLoader, "DENIED-1", true);
    ASSERT_GE(denied, 0);

    const ChildResult list = Cli({"list"});
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_THAT(list.output, HasSubstr("EXT-Download  1209:0001  1.00   " + bus_->node(burner) +
                                       "  serial BURNER-1  External burner"));
    EXPECT_THAT(list.output, HasSubstr("BootLoader    1209:0002  1.00   " + bus_->node(loader) +
                                       "  serial LOADER-1  Boot loader"));
    EXPECT_THAT(list.output, HasSubstr("On Board      1209:0003  1.00   " + bus_->node(product) +
                                       "  serial PRODUCT-1  Example product"));
    // Supported ids that do not work here are named even unasked.
    EXPECT_THAT(list.output, HasSubstr(bus_->node(odd) + " (External burner, 1209:0001) passed "
                                                         "over: output report length 65, not 64"));
    EXPECT_THAT(list.output,
                HasSubstr("cannot open " + bus_->node(denied) + ": Permission denied"));

    const ChildResult all = Cli({"list", "--all"});
    EXPECT_EQ(all.status, 0) << all.output;
    for (const int id : {burner, loader, product, odd, denied})
        EXPECT_THAT(all.output, HasSubstr(bus_->node(id))) << id;
    EXPECT_THAT(all.output, HasSubstr("passed over: cannot open " + bus_->node(denied) +
                                      ": Permission denied; install the udev rules"));
}

TEST_F(EmulatedHidrawTest, DownloadWithVerifyReadAndRestartInEachMode) {
    struct Case {
        SimModel model;
        const char* mode;
        const std::string& firmware;
        std::uint32_t start, end;  ///< what the download programs (the calibration block aside)
    };
    const Case cases[] = {
        {SimModel::Burner, "ext", kFirmware, 0x8000, 0xFFC3},
        {SimModel::BootLoader, "bootloader", kBootLoaderFirmware, 0x8000, 0x8FFF},
        {SimModel::OnBoard, "onboard", kBootLoaderFirmware, 0x8000, 0x8FFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const int id = Add(c.model);
        const std::string node = bus_->node(id);
        const ChildResult download =
            Cli({"download", c.firmware, "--mode", c.mode, "--verify", "--yes"});
        EXPECT_EQ(download.status, 0) << download.output;
        // On Board, the restart that ends a download has the last word.
        EXPECT_THAT(
            download.output,
            HasSubstr(c.model == SimModel::OnBoard ? "Read...Pass.\n" : "Download Success.\n"));
        EXPECT_TRUE(FlashHolds(id, c.firmware, c.start, c.end));
        if (c.model == SimModel::OnBoard) {
            // The download ends with a restart: the product leaves and comes back as a new node.
            EXPECT_NE(bus_->waitForNode(id, node, 5000), "");
        }
        const ChildResult read =
            Cli({"read", "--mode", c.mode, "--wait=5", "-o", Path(std::string(c.mode) + ".hex")});
        EXPECT_EQ(read.status, 0) << read.output;
        EXPECT_THAT(read.output, HasSubstr("Read Success."));
        const ChildResult restart = Cli({"restart", "--mode", c.mode, "--wait=5"});
        EXPECT_EQ(restart.status, 0) << restart.output;
        EXPECT_THAT(restart.output, HasSubstr("Success."));
        bus_->remove(id);
    }
}

TEST_F(EmulatedHidrawTest, ADeviceAddedWhileWaitingIsUsed) {
    const auto run =
        Start({"download", kBootLoaderFirmware, "--mode", "bootloader", "--wait=20", "--yes"});
    ASSERT_TRUE(run->waitForOutput("Waiting for a device", 10000));
    Add(SimModel::BootLoader);
    const ChildResult result = run->finish(kRunMs);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("Download Success."));
}

TEST_F(EmulatedHidrawTest, ADeviceRemovedMidCommandFailsClearlyAndTheProgramEnds) {
    struct Case {
        SimModel model;
        const char* mode;
        const std::string& firmware;
    };
    for (const Case& c : {Case{SimModel::Burner, "ext", kFirmware},
                          Case{SimModel::BootLoader, "bootloader", kBootLoaderFirmware}}) {
        SCOPED_TRACE(c.mode);
        const int id = Add(c.model);
        const auto run = Start({"download", c.firmware, "--mode", c.mode, "--verify", "--yes"});
        // Pulled out once the writes are under way.
        for (int i = 0; i < 1000 && bus_->simulator().received(id).size() < 40; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(bus_->simulator().received(id).size(), 40u);
        bus_->remove(id);
        const ChildResult result = run->finish(10000);
        EXPECT_FALSE(result.hung) << result.output;
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_THAT(result.output, HasSubstr("Download Fail!"));
    }
}

TEST_F(EmulatedHidrawTest, TwoBurnersNeedASerialAndOnlyThatOneIsProgrammed) {
    const int first = Add(SimModel::Burner, "BURNER-A");
    const int second = Add(SimModel::Burner, "BURNER-B");
    const ChildResult ambiguous = Cli({"download", kFirmware, "--mode", "ext", "--yes"});
    EXPECT_EQ(ambiguous.status, 2) << ambiguous.output;
    EXPECT_THAT(ambiguous.output, HasSubstr(bus_->node(first) + "  serial BURNER-A"));
    EXPECT_THAT(ambiguous.output, HasSubstr(bus_->node(second) + "  serial BURNER-B"));

    const ChildResult chosen =
        Cli({"download", kFirmware, "--mode", "ext", "--serial", "BURNER-B", "--yes"});
    EXPECT_EQ(chosen.status, 0) << chosen.output;
    EXPECT_TRUE(FlashHolds(second, kFirmware, 0x8000, 0xFFC3));
    EXPECT_FALSE(FlashHolds(first, kFirmware, 0x8000, 0xFFC3));
}

TEST_F(EmulatedHidrawTest, ASecondProgramIsToldTheDeviceIsInUseAndTheFirstFinishes) {
    const int id = Add(SimModel::Burner);
    const auto first = Start({"download", kFirmware, "--mode", "ext", "--verify", "--yes"});
    for (int i = 0; i < 1000 && bus_->simulator().received(id).size() < 10; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const ChildResult second = Cli({"download", kFirmware, "--mode", "ext", "--yes"});
    EXPECT_EQ(second.status, 6) << second.output;
    EXPECT_THAT(second.output, HasSubstr(bus_->node(id) + " is in use by another program"));
    EXPECT_THAT(second.output, Not(HasSubstr("Device in use by another program"))) << "said twice";
    const ChildResult result = first->finish(kRunMs);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(FlashHolds(id, kFirmware, 0x8000, 0xFFC3));
    // Free again once the first has ended.
    EXPECT_EQ(Cli({"read", "--mode", "ext"}).status, 0);
}

TEST_F(EmulatedHidrawTest, AProgramKilledWhileTheBlockIsExposedIsFollowedByTheRestoreItNames) {
    const int id = Add(SimModel::Burner);
    // The download is killed as the burner receives the erase of the last block, or the first of
    // the two writes that carry the calibration block: the answer comes after the program has
    // gone, and waits on the node for the next one.
    const struct {
        const char* name;
        std::uint8_t command;
        std::uint16_t address;
    } points[] = {{"erase F000", 0x81, 0xF000}, {"first calibration write", 0x82, 0xFF95}};
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        std::atomic<pid_t> victim{0};
        std::atomic<bool> killed{false};
        bus_->simulator().setReceiveHook([&](int device, std::span<const std::uint8_t> r) {
            const bool hit = r.size() > 4 && r[1] == point.command &&
                             r[3] == (point.address & 0xFF) && r[4] == (point.address >> 8);
            if (device == id && hit && !killed.exchange(true)) ::kill(victim, SIGKILL);
        });
        const auto run = Start({"download", kFirmware, "--mode", "ext", "--yes"});
        victim = run->pid();
        const ChildResult download = run->finish(kRunMs);
        bus_->simulator().setReceiveHook({});
        ASSERT_TRUE(killed) << download.output;
        EXPECT_EQ(download.status, -1) << "killed, not ended: " << download.output;
        for (int i = 0; i < 200 && bus_->queuedInput(id) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(bus_->queuedInput(id), 1u) << "the answer waits for a reader";

        // The next plain run neither takes it for its own answer nor sees it; it finds the block
        // erased, names the backup and erases nothing.
        const ChildResult next = Cli({"connect", "--mode", "ext"});
        EXPECT_EQ(next.status, 1) << next.output;
        EXPECT_THAT(next.output, Not(HasSubstr("Addr Error")));
        EXPECT_THAT(next.output, Not(HasSubstr("Erase Block 15")));
        EXPECT_THAT(next.output,
                    HasSubstr("CP Information is missing: a run on this burner stopped "
                              "while the block was erased. Its backup: " +
                              Path("tq26b41-flash/calibration/")));
        EXPECT_EQ(bus_->queuedInput(id), 0u);

        // The restore it names brings the factory block back, and the runs after it work.
        const ChildResult restore = Cli(
            {"download", kFirmware, "--mode", "ext", "--yes", "--restore-calibration", "--verify"});
        EXPECT_EQ(restore.status, 0) << restore.output;
        sim::CalibrationBlock block{};
        bus_->simulator().withFlash(id, [&](sim::FlashModel& flash) {
            std::copy_n(flash.bytes().begin() + 0xFFC4, block.size(), block.begin());
        });
        EXPECT_EQ(block, sim::SimDeviceConfig{}.cpBlock) << "the factory block is back";
        for (const char* command : {"connect", "read"}) {
            SCOPED_TRACE(command);
            const ChildResult after = Cli({command, "--mode", "ext"});
            EXPECT_EQ(after.status, 0) << after.output;
        }
        EXPECT_EQ(bus_->queuedInput(id), 0u);
    }
}

}  // namespace
}  // namespace tq
