/*
 * Checks the simulated devices that talk through feature reports: the boot loader with its address
 * limit and the OnBoard product with its unlock. A request goes out with setFeature and its answer
 * is polled for with getFeature as report 5, a round trip that TransactFeature wraps. Report 7
 * yields the boot loader's limit, and report 6 takes the unlock rows. Several tests fill or
 * inspect the flash directly through withFlash, so that what a command did can be told apart from
 * what its answer says. An OnBoard device has to be unlocked before it accepts commands, and again
 * after a restart.
 */
#include <gtest/gtest.h>

#include <array>

#include "sim_fixture.h"

namespace tq::sim::testing {
namespace {

using FeatureModels = SimFixture;

// Copies the first n data bytes and leaves out the rest of the packet's data area; n must not
// exceed the size of that area.
std::vector<std::uint8_t> Data(const FeaturePacket& p, std::size_t n) {
    return {p.data().begin(), p.data().begin() + static_cast<std::ptrdiff_t>(n)};
}

// The range is half-open: the byte at "to" is not looked at, so the first address of the next area
// can be passed as the end.
bool AllFF(const FlashModel& f, std::size_t from, std::size_t to) {
    return std::all_of(f.bytes().begin() + from, f.bytes().begin() + to,
                       [](std::uint8_t b) { return b == 0xFF; });
}

/// Sends the unlock sequence: the zero row, then the 8 rows of key.  Returns how many of the
/// 9 reports were accepted before the first refusal.
int Unlock(hid::OpenDevice& dev, const std::vector<std::uint8_t>& key) {
    // Byte 0 is the report id and the other seven start as zeros, which makes this the zero row.
    std::array<std::uint8_t, 8> row{6};
    if (!dev.setFeature(row)) return 0;
    for (int r = 0; r < 8; ++r) {
        // Row r takes key bytes r * 7 to r * 7 + 6, so the key must hold at least 56 bytes; byte 0
        // keeps the report id.
        std::copy_n(key.begin() + r * 7, 7, row.begin() + 1);
        // The zero row counts too: a refusal at r = 2 returns 3, for the zero row and two rows of
        // key.
        if (!dev.setFeature(row)) return r + 1;
    }
    return 9;
}

TEST_F(FeatureModels, DescribeThemselvesThroughTheirReportDescriptors) {
    struct Case {
        SimModel model;
        std::uint16_t productId;
        std::uint16_t usagePage;
    };
    for (const Case c :
         {Case{SimModel::BootLoader, 2, 0xFE08}, Case{SimModel::OnBoard, 3, 0xFF19}}) {
        // A controller of its own for each model, so that the count sees just the one device added
        // here.
        SimController local(pump);
        local.add(Config(c.model));
        int count = 0;
        local.enumerate([&](const hid::DeviceInfo& info, int) {
            ++count;
            EXPECT_EQ(info.attributes.vendorId, 0x1209);
            EXPECT_EQ(info.attributes.productId, c.productId);
            EXPECT_EQ(info.attributes.versionNumber, 0x0100);
            EXPECT_TRUE(info.capabilitiesKnown);
            EXPECT_EQ(info.capabilities.featureReportByteLength, 135);
            // Zero lengths for input and output: these models exchange feature reports alone.
            EXPECT_EQ(info.capabilities.inputReportByteLength, 0);
            EXPECT_EQ(info.capabilities.outputReportByteLength, 0);
            const auto& caps = info.capabilities.featureValueCaps;
            EXPECT_NE(std::find(caps.begin(), caps.end(), hid::ValueCap{c.usagePage, 5}),
                      caps.end());
            return true;
        });
        EXPECT_EQ(count, 1);
    }
    SimDeviceConfig keyless;
    keyless.model = SimModel::OnBoard;
    EXPECT_EQ(sim.add(keyless), -1) << "an OnBoard device needs its key";
}

TEST_F(FeatureModels, BootLoaderLimitAndStatus4) {
    SimDeviceConfig config = Config(SimModel::BootLoader);
    const int id = sim.add(config);
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);

    std::array<std::uint8_t, 5> limit{7};
    ASSERT_TRUE(dev->getFeature(limit));
    // The limit is the last free address, low byte first: 0xFF, 0xF3 is 0xF3FF.
    EXPECT_EQ(limit, (std::array<std::uint8_t, 5>{7, 0xFF, 0xF3, 0, 0}));

    // Zeros run from 0x8000 to 0xFBFF, past the limit, so an erase that spilled over 0xF400 would
    // show up as 0xFF.
    sim.withFlash(id, [](FlashModel& f) { std::fill_n(f.bytes().begin() + 0x8000, 0x7C00, 0x00); });
    struct Case {
        const char* name;
        FeaturePacket request;
        std::uint8_t status;
    };
    // The cases share one device and run in order: the first erase blanks 0xF380, so the later
    // write of 0x5A can take hold. A page is 128 bytes, so two pages from 0xF380 would reach
    // 0xF47F, and 128 bytes from 0xF3C0 would reach 0xF43F; both are refused with status 4.
    const Case cases[] = {
        // 232 pages from 0x8000 end exactly at 0xF3FF.
        {"erase the application area", MakePacket<FeaturePacket>(CmdErase, 0x8000, 1, {232}), 0},
        {"erase reaching 0xF400", MakePacket<FeaturePacket>(CmdErase, 0xF380, 1, {2}), 4},
        {"write ending at 0xF3FF",
         MakePacket<FeaturePacket>(CmdWrite, 0xF380, 128, std::vector<std::uint8_t>(128, 0x5A)), 0},
        {"write crossing 0xF400",
         MakePacket<FeaturePacket>(CmdWrite, 0xF3C0, 128, std::vector<std::uint8_t>(128, 0x00)), 4},
        {"read from the boot loader", MakePacket<FeaturePacket>(CmdRead, 0xF400, 16), 0},
    };
    for (const Case& c : cases) {
        auto a = TransactFeature(*dev, c.request);
        ASSERT_TRUE(a) << c.name;
        EXPECT_EQ(a->status(), c.status) << c.name;
        // Address and length come back as requested even when the status is 4.
        EXPECT_EQ(a->address(), c.request.address()) << c.name;
        EXPECT_EQ(a->length(), c.request.length()) << c.name;
        EXPECT_EQ(a->checksum(), PacketChecksum(*a)) << c.name;
    }
    sim.withFlash(id, [](FlashModel& f) {
        EXPECT_TRUE(AllFF(f, 0x8000, 0xF380));
        EXPECT_EQ(f.bytes()[0xF380], 0x5A);
        // The refused write of zeros from 0xF3C0 covered this byte too; 0x5A here shows that it
        // was refused whole and not cut off at the limit.
        EXPECT_EQ(f.bytes()[0xF3FF], 0x5A);
        EXPECT_EQ(f.bytes()[0xF400], 0x00) << "status 4 erased nothing above the limit";
    });
}

TEST_F(FeatureModels, ConfiguredLimitIsReported) {
    SimDeviceConfig config = Config(SimModel::BootLoader);
    config.bootLoaderFree = 0xEFFF;
    auto dev = Open(sim.add(config));
    ASSERT_NE(dev, nullptr);
    std::array<std::uint8_t, 5> limit{7};
    ASSERT_TRUE(dev->getFeature(limit));
    EXPECT_EQ(limit[1], 0xFF);
    EXPECT_EQ(limit[2], 0xEF);
    // 0xF000 is the first address above the configured limit of 0xEFFF, so a single byte is enough
    // to be refused.
    auto a = TransactFeature(*dev, MakePacket<FeaturePacket>(CmdWrite, 0xF000, 1, {0}));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status(), StatusBootLoaderAddress);
}

TEST_F(FeatureModels, AnswerAppearsAfterProcessingAndEchoesTheFlash) {
    const int id = sim.add(Config(SimModel::BootLoader));
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);
    FeaturePacket before;
    before.setReportId(5);
    // A marker the device has to overwrite: reading back 0 then proves that the zeros came from
    // the device and not from an untouched buffer.
    before.setCommand(0x77);
    ASSERT_TRUE(dev->getFeature(before.bytes));
    EXPECT_EQ(before.command(), 0) << "no answer yet: zeros";

    std::vector<std::uint8_t> first(128), second(128);
    for (int i = 0; i < 128; ++i) {
        first[i] = static_cast<std::uint8_t>(0xF0 | (i & 0x0F));
        second[i] = static_cast<std::uint8_t>(i);
    }
    auto w1 = TransactFeature(*dev, MakePacket<FeaturePacket>(CmdWrite, 0x8000, 128, first));
    ASSERT_TRUE(w1);
    EXPECT_EQ(Data(*w1, 128), first);

    // A whole-area erase takes long enough that the first poll finds the device busy: the
    // answer report is cleared, so the old write answer cannot pass for the new one.
    ASSERT_TRUE(dev->setFeature(MakePacket<FeaturePacket>(CmdErase, 0x8000, 1, {232}).bytes));
    FeaturePacket poll;
    poll.setReportId(5);
    // Another marker, so that the 0 checked below has to come from this poll.
    poll.setCommand(0x7E);
    ASSERT_TRUE(dev->getFeature(poll.bytes));
    EXPECT_EQ(poll.reportId(), 5);
    EXPECT_EQ(poll.command(), 0) << "busy until the erase is done";
    EXPECT_EQ(poll.address(), 0);
    // The buffer is used again without setting its report id, which the busy poll left at 5 as
    // checked above. The loop gives up after 200 polls, and the check behind it then fails.
    for (int i = 0; i < 200 && poll.command() != CmdErase; ++i) {
        pump.sleepMs(1);
        ASSERT_TRUE(dev->getFeature(poll.bytes));
    }
    EXPECT_EQ(poll.command(), CmdErase);

    ASSERT_TRUE(TransactFeature(*dev, MakePacket<FeaturePacket>(CmdWrite, 0x8000, 128, first)));
    auto w2 = TransactFeature(*dev, MakePacket<FeaturePacket>(CmdWrite, 0x8000, 128, second));
    ASSERT_TRUE(w2);
    // Programming clears bits and cannot set them, so without an erase in between each byte ends
    // as the AND of both writes: at index 0x25, 0xF5 and then 0x25 leave 0x25.
    for (int i = 0; i < 128; ++i) EXPECT_EQ(w2->data()[i], first[i] & second[i]) << i;
    auto r = TransactFeature(*dev, MakePacket<FeaturePacket>(CmdRead, 0x8000, 128));
    ASSERT_TRUE(r);
    // Reading the flash back ties the echo in the write's answer to what was really stored.
    EXPECT_EQ(Data(*r, 128), Data(*w2, 128));
}

TEST_F(FeatureModels, ClearParameterEraseTakesOnlyTheParameterArea) {
    const int id = sim.add(Config(SimModel::BootLoader));
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);
    // The fill stops short of 0xFFC4, so the calibration block keeps its own content for the last
    // check.
    sim.withFlash(
        id, [](FlashModel& f) { std::fill(f.bytes().begin(), f.bytes().begin() + 0xFFC4, 0x00); });
    // An erase with address 0 and length 0 is the request that clears the parameter area.
    auto a = TransactFeature(*dev, MakePacket<FeaturePacket>(CmdErase, 0, 0));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status(), StatusSuccess);
    sim.withFlash(id, [](FlashModel& f) {
        EXPECT_TRUE(AllFF(f, FlashModel::kParameterAddress,
                          FlashModel::kParameterAddress + FlashModel::kParameterSize));
        // The zeros on either side show that the erase stayed within the area at both ends.
        EXPECT_EQ(f.bytes()[FlashModel::kParameterAddress - 1], 0x00);
        EXPECT_EQ(f.bytes()[FlashModel::kParameterAddress + FlashModel::kParameterSize], 0x00);
        EXPECT_EQ(f.bytes()[0xFFC4], 0x11) << "the calibration block is never part of it";
    });
}

TEST_F(FeatureModels, BootLoaderLeavesRestartUnanswered) {
    auto dev = Open(sim.add(Config(SimModel::BootLoader)));
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(TransactFeature(*dev, MakePacket<FeaturePacket>(CmdInit, 0, 0, {}, 0xC0)));
    EXPECT_FALSE(TransactFeature(*dev, MakePacket<FeaturePacket>(CmdRestart, 0, 0, {}, 50), 1, 20));
    // An answer to this init shows that the restart left the device present and the handle usable.
    EXPECT_TRUE(TransactFeature(*dev, MakePacket<FeaturePacket>(CmdInit, 0, 0, {}, 0xC0)));
}

TEST_F(FeatureModels, ProductAcceptsCommandsOnlyAfterTheUnlock) {
    SimDeviceConfig config = Config(SimModel::OnBoard);
    auto dev = Open(sim.add(config));
    ASSERT_NE(dev, nullptr);
    const auto init = MakePacket<FeaturePacket>(CmdInit, 0, 0, {}, 0xC0);
    EXPECT_FALSE(dev->setFeature(init.bytes)) << "locked";

    std::vector<std::uint8_t> wrong = config.unlockKey;
    // Flips one bit in key byte 17, the fourth byte of the third row, so the two rows before it
    // still match.
    wrong[2 * 7 + 3] ^= 0x40;  // row 3 differs
    EXPECT_EQ(Unlock(*dev, wrong), 3) << "rows 1 and 2 accepted, row 3 refused";
    EXPECT_FALSE(dev->setFeature(init.bytes)) << "still locked";

    // The failed attempt does no lasting harm: a new sequence from the zero row on is accepted in
    // full.
    EXPECT_EQ(Unlock(*dev, config.unlockKey), 9);
    auto a = TransactFeature(*dev, init);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status(), StatusSuccess);
    EXPECT_EQ(Unlock(*dev, config.unlockKey), 0) << "in download mode the zero row is refused";
}

TEST_F(FeatureModels, ProductReenumeratesAfterRestartAndLocksAgain) {
    SimDeviceConfig config = Config(SimModel::OnBoard);
    config.reenumerateMs = 30;
    const int id = sim.add(config);
    // Waits for the arrival first, so that counts 2 and 3 below can be read as the removal and the
    // return.
    ASSERT_TRUE(PumpUntil([&] { return changes == 1; }));
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(Unlock(*dev, config.unlockKey), 9);
    const auto restart = MakePacket<FeaturePacket>(CmdRestart, 0, 0, {}, 50);
    // Sent without polling for an answer, since the device goes away after accepting it.
    EXPECT_TRUE(dev->setFeature(restart.bytes));

    ASSERT_TRUE(PumpUntil([&] { return changes == 2; })) << "removal";
    EXPECT_EQ(Open(id), nullptr);
    FeaturePacket poll;
    poll.setReportId(5);
    EXPECT_FALSE(dev->getFeature(poll.bytes)) << "the old handle is dead";
    ASSERT_TRUE(PumpUntil([&] { return changes == 3; })) << "arrival";
    // Lets go of the dead handle first; with the assignment alone, Open would run while the old
    // handle still existed.
    dev.reset();
    dev = Open(id);
    ASSERT_NE(dev, nullptr);
    EXPECT_FALSE(dev->setFeature(MakePacket<FeaturePacket>(CmdInit, 0, 0, {}, 0xC0).bytes))
        << "locked again";
    // The same key works again, so the restart put the unlock back to its beginning.
    EXPECT_EQ(Unlock(*dev, config.unlockKey), 9);
}

}  // namespace
}  // namespace tq::sim::testing
