// The file a simulated chip's flash is kept in: created factory-fresh when missing, followed
// through a link, refused whole when it holds no image, and written through as each erase and
// write is carried out, so that whoever reads it mid-run, or after the program crashed, finds
// what the chip holds.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim/fault_option.h"
#include "sim/simulate_option.h"
#include "sim_fixture.h"
#include "support/fake_clock_pump.h"
#include "support/forked_child.h"
#include "support/system_env.h"

namespace tq::sim::testing {
namespace {

const CalibrationBlock kCp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, std::size_t size, std::uint8_t value) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::vector<char> bytes(size, static_cast<char>(value));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool All(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to,
         std::uint8_t value) {
    for (std::size_t a = from; a < to; ++a)
        if (bytes.at(a) != value) return false;
    return true;
}

class FlashFileTest : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        // In the build tree, by the test's name alone: a child that runs the test again
        // (where there is no fork) finds the same folder.
        dir_ = std::filesystem::path(TQ_TEST_DATA_HOME) /
               ("sim-flash-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // The fixture's simulator still holds a chip's file: where an open file's folder cannot
        // be removed (Windows), the empty folder is left in the temporary folder.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path dir_;
};

TEST_F(FlashFileTest, AMissingFileIsCreatedFactoryFreshAndALinkIsFollowed) {
    const auto file = dir_ / "chip.bin";
    FlashModel flash(kCp);
    flash.bytes()[0x8000] = 0x42;
    std::string error;
    ASSERT_TRUE(flash.KeepInFile(file, &error)) << error;
    EXPECT_EQ(flash.bytes()[0x8000], 0xFF) << "the flash is the fresh chip the file holds";
    const auto bytes = FileBytes(file);
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_TRUE(All(bytes, 0, 0xFFC4, 0xFF));
    EXPECT_EQ(bytes[0xFFC4], 1);
    EXPECT_EQ(bytes[0xFFCF], 12);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "chip.bin.tmp"));
    ASSERT_TRUE(flash.SyncFile(&error)) << error;

    // Through a link whose target is missing: the target is created, the link stays.
    TQ_SKIP_UNLESS_POSIX("symbolic links made by std::filesystem");
    std::filesystem::create_symlink("target.bin", dir_ / "link.bin");
    FlashModel linked(kCp);
    ASSERT_TRUE(linked.KeepInFile(dir_ / "link.bin", &error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.bin"));
    const std::uint8_t data[] = {0x42};
    linked.Program(0x8000, data);
    EXPECT_EQ(FileBytes(dir_ / "target.bin").at(0x8000), 0x42);
}

TEST_F(FlashFileTest, AFileThatHoldsNoImageIsRefusedAndLeftAsItWas) {
    WriteFile(dir_ / "short.bin", 100, 0x00);
    WriteFile(dir_ / "long.bin", 65537, 0x00);
    std::filesystem::create_directories(dir_ / "folder.bin");
    struct Case {
        std::filesystem::path file;
        const char* names;
    };
    const Case cases[] = {
        {dir_ / "short.bin", "not a flash image of 65536 bytes"},
        {dir_ / "long.bin", "not a flash image of 65536 bytes"},
        {dir_ / "folder.bin", "not a flash image of 65536 bytes"},
        {dir_ / "missing" / "chip.bin", "cannot be created: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const bool existed = std::filesystem::exists(c.file);
        const auto before = existed && std::filesystem::is_regular_file(c.file)
                                ? std::filesystem::file_size(c.file)
                                : 0;
        FlashModel flash(kCp);
        flash.bytes()[0] = 0x24;
        std::string error;
        EXPECT_FALSE(flash.KeepInFile(c.file, &error));
        EXPECT_NE(error.find(c.names), std::string::npos) << error;
        EXPECT_EQ(error.rfind(c.file.string() + ": ", 0), 0u) << error;
        EXPECT_EQ(flash.bytes()[0], 0x24) << "the flash is left as it was";
        if (existed && std::filesystem::is_regular_file(c.file)) {
            EXPECT_EQ(std::filesystem::file_size(c.file), before);
        }
        EXPECT_EQ(std::filesystem::exists(c.file), existed);
        // Without a file nothing is written through, and nothing fails.
        flash.Erase(0, 16);
        EXPECT_TRUE(flash.SyncFile(&error));
    }
}

// A burner erases and writes; before anything is synced or the device let go, a second model
// that opens the file reads what the chip holds, the write that wraps past 0xFFFF too.
TEST_F(FlashFileTest, ErasesAndWritesReachTheFileAsTheyAreCarriedOut) {
    const auto file = dir_ / "chip.bin";
    WriteFile(file, 65536, 0x00);
    const int id = sim.add(Config(SimModel::Burner));
    std::string error;
    ASSERT_TRUE(sim.keepFlashIn(id, file, &error)) << error;
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);
    for (const std::uint16_t block : {0x0000, 0x8000, 0xF000})
        ASSERT_TRUE(Transact(*dev, MakePacket<ReportPacket>(CmdErase, block, 0), 2));
    std::vector<std::uint8_t> data(57);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x5A ^ i);
    ASSERT_TRUE(Transact(*dev, MakePacket<ReportPacket>(CmdWrite, 0x8000, 57, data), 2));
    ASSERT_TRUE(Transact(*dev, MakePacket<ReportPacket>(CmdWrite, 0xFFE0, 57, data), 2));

    FlashModel reader(kCp);
    ASSERT_TRUE(reader.KeepInFile(file, &error)) << error;
    std::vector<std::uint8_t> chip;
    sim.withFlash(id, [&](FlashModel& f) { chip.assign(f.bytes().begin(), f.bytes().end()); });
    EXPECT_TRUE(std::equal(chip.begin(), chip.end(), reader.bytes().begin()));
    const auto bytes = FileBytes(file);
    EXPECT_EQ(bytes[0x8000], 0x5A);
    EXPECT_EQ(bytes[0x8038], 0x5A ^ 56);
    EXPECT_TRUE(All(bytes, 0x8039, 0x9000, 0xFF));
    EXPECT_TRUE(All(bytes, 0x9000, 0xF000, 0x00)) << "blocks never erased";
    EXPECT_EQ(bytes[0xFFE0], 0x5A);
    EXPECT_EQ(bytes[0x0000], 0x5A ^ 32) << "the write wrapped to 0";
    EXPECT_EQ(bytes[0x0019], 0xFF);
}

// The Crash fault ends the program as kill -9 would, right after the request is carried out:
// the eighth erase, that of the last block with the calibration block, is in the file.
TEST_F(FlashFileTest, ACrashEndsTheProgramOnceTheRequestIsInTheFile) {
    const auto file = dir_ / "chip.bin";
    WriteFile(file, 65536, 0x00);
    const auto erases = [&] {
        test::FakeClockPump clock;  // no thread to carry over the fork
        SimController child(clock, clock);
        const int id = child.add(Config(SimModel::Burner));
        std::string error;
        if (!child.keepFlashIn(id, file, &error)) return 10;
        child.arm(id, *ParseFaultOption("crash@erase:8", nullptr));
        int index = -1;
        child.enumerate([&](const hid::DeviceInfo&, int i) {
            index = i;
            return false;
        });
        auto dev = child.checkOutByIndex(index);
        if (!dev) return 11;
        for (std::uint32_t block = 0x8000; block <= 0xF000; block += 0x1000)
            dev->writeOutput(MakePacket<ReportPacket>(CmdErase, block, 0).bytes);
        return 12;  // the crash did not come
    };
    TQ_EXPECT_CHILD_EXIT(erases, kCrashExitStatus);
    const auto bytes = FileBytes(file);
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_TRUE(All(bytes, 0x8000, 0x10000, 0xFF)) << "every erase up to the last block's";
    EXPECT_TRUE(All(bytes, 0x0000, 0x8000, 0x00));
}

// A simulated device whose file cannot be written any more stops answering, and the run's
// end says why: the file would otherwise silently differ from the chip.  The child may write
// nothing past 32 KiB (a disk that is full from there on).
TEST_F(FlashFileTest, AFailedWriteThroughSilencesTheDeviceAndIsReported) {
    TQ_SKIP_UNLESS_POSIX("forked child processes and file size limits");
    const auto file = dir_ / "chip.bin";
    WriteFile(file, 65536, 0x00);
    const int status = test::RunInChild([&] {
        test::FakeClockPump clock;
        SimController child(clock, clock);
        int answers = 0;
        child.setDeviceDataHandler([&](hid::OpenDevice&, std::uint8_t, auto) { ++answers; });
        SimulateOption option;
        option.flashFile = file;
        std::string error;
        auto device = SimulatedDevice::Attach(child, option, {}, false, &error);
        if (!device) return 10;
        if (!test::LimitFileSize(0x8000)) return 11;
        std::unique_ptr<hid::OpenDevice> dev;
        child.enumerate([&](const hid::DeviceInfo&, int i) {
            dev = child.checkOutByIndex(i);
            return false;
        });
        if (!dev) return 12;
        auto erase = [&](std::uint16_t block) {
            const int before = answers;
            dev->writeOutput(MakePacket<ReportPacket>(CmdErase, block, 0).bytes);
            const std::uint32_t until = clock.tickMs() + 100;
            while (static_cast<std::int32_t>(until - clock.tickMs()) > 0)
                clock.waitForEvents(until);
            return answers > before;
        };
        if (!erase(0x0000)) return 13;  // within the limit: written and answered
        if (erase(0x8000)) return 14;   // past it: the write fails, no answer
        if (erase(0x0000)) return 15;   // and none from then on
        if (device->save(&error)) return 16;
        const std::string want = file.string() + ": the simulated flash could not be saved (";
        return error.rfind(want, 0) == 0 ? 0 : 17;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tq::sim::testing
