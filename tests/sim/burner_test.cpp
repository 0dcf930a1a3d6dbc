/*
 * Drives a simulated burner with request packets and checks both the answers and the flash behind
 * them. A test adds a device to the fixture's simulator, opens it by the id it got, and passes
 * requests to Transact, whose result is asserted before it is read because it may be empty.
 * withFlash reaches the same chip by id, around the packets, to prepare bytes before a request or
 * to compare them after it. The later tests cover refused requests, filler reports, and the
 * handle's life across check-in and removal.
 */
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace tq::sim::testing {
namespace {

using Burner = SimFixture;

// Copies the first n data bytes into a vector so that gtest can compare and print them. n must not
// exceed the packet's data area, as nothing here checks it.
std::vector<std::uint8_t> Bytes(const ReportPacket& p, std::size_t n) {
    return {p.data().begin(), p.data().begin() + static_cast<std::ptrdiff_t>(n)};
}

TEST_F(Burner, DescribesItselfThroughItsReportDescriptor) {
    sim.add(Config(SimModel::Burner));
    std::vector<hid::DeviceInfo> seen;
    sim.enumerate([&](const hid::DeviceInfo& info, int) {
        // Returning true asks for the next device, so a second one listed would show in the size
        // check.
        seen.push_back(info);
        return true;
    });
    ASSERT_EQ(seen.size(), 1u);
    const auto& info = seen[0];
    EXPECT_EQ(info.attributes.vendorId, 0x1209);
    EXPECT_EQ(info.attributes.productId, 0x0001);
    EXPECT_EQ(info.attributes.versionNumber, 0x0100);
    ASSERT_TRUE(info.capabilitiesKnown);
    EXPECT_EQ(info.capabilities.inputReportByteLength, 64);
    EXPECT_EQ(info.capabilities.outputReportByteLength, 64);
    EXPECT_EQ(info.capabilities.featureReportByteLength, 0);
    EXPECT_EQ(info.capabilities.inputValueCaps, (std::vector<hid::ValueCap>{{0x000C, 5}}));
}

TEST_F(Burner, EraseWriteReadOnTheFlash) {
    const int id = sim.add(Config(SimModel::Burner));
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(Open(id), nullptr) << "a checked-out device cannot be checked out again";

    auto init = Transact(*dev, MakePacket<ReportPacket>(CmdInit, 0, 0, {}, 0xC0));
    ASSERT_TRUE(init);
    EXPECT_EQ(init->command(), CmdInit);
    EXPECT_EQ(init->status(), StatusSuccess);
    EXPECT_EQ(init->checksum(), PacketChecksum(*init));

    // Program some bits away, then erase the block: all 0xFF again, the next block untouched.
    sim.withFlash(id, [](FlashModel& f) {
        // One byte inside the block to be erased and the first byte after it: a block is 0x1000
        // bytes, so the erase of 0x8000 must end at 0x8FFF.
        f.bytes()[0x8000] = 0x00;
        f.bytes()[0x9000] = 0x12;
    });
    auto erase = Transact(*dev, MakePacket<ReportPacket>(CmdErase, 0x8000, 0));
    ASSERT_TRUE(erase);
    EXPECT_EQ(erase->status(), StatusSuccess);
    EXPECT_EQ(erase->address(), 0x8000);
    sim.withFlash(id, [](FlashModel& f) {
        EXPECT_TRUE(std::all_of(f.bytes().begin() + 0x8000, f.bytes().begin() + 0x9000,
                                [](std::uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(f.bytes()[0x9000], 0x12);
    });

    // A write clears bits only; the echo shows what the flash then holds.
    std::vector<std::uint8_t> first(57), second(57), both(57);
    // Two patterns that clear different bits. For i = 0, 0xF0 & 0x3C leaves 0x30; for i = 56, 0xF8
    // & 0x74 leaves 0x70.
    for (int i = 0; i < 57; ++i) {
        first[i] = static_cast<std::uint8_t>(0xF0 | i);
        second[i] = static_cast<std::uint8_t>(0x3C + i);
        both[i] = first[i] & second[i];
    }
    auto w1 = Transact(*dev, MakePacket<ReportPacket>(CmdWrite, 0x8010, 57, first));
    ASSERT_TRUE(w1);
    EXPECT_EQ(w1->status(), StatusSuccess);
    EXPECT_EQ(w1->length(), 57);
    // The range was just erased to 0xFF, so the first write is stored unchanged.
    EXPECT_EQ(Bytes(*w1, 57), first);
    auto w2 = Transact(*dev, MakePacket<ReportPacket>(CmdWrite, 0x8010, 57, second));
    ASSERT_TRUE(w2);
    // No erase came between the writes, so the echo is the AND of both and not the data just sent.
    EXPECT_EQ(Bytes(*w2, 57), both);

    // A read returns the flash, whatever data the request carried.
    auto r = Transact(
        *dev, MakePacket<ReportPacket>(CmdRead, 0x8010, 57, std::vector<std::uint8_t>(57, 0)));
    // The request carried zeros; an answer that merely echoed it would start with 0x00 instead of
    // 0x30.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status(), StatusSuccess);
    EXPECT_EQ(Bytes(*r, 57), both);
    sim.withFlash(id, [&](FlashModel& f) {
        EXPECT_TRUE(std::equal(both.begin(), both.end(), f.bytes().begin() + 0x8010));
    });
}

TEST_F(Burner, CalibrationBlockIsFactoryDataAndABlockEraseTakesIt) {
    SimDeviceConfig config = Config(SimModel::Burner);
    const std::vector<std::uint8_t> cp(config.cpBlock.begin(), config.cpBlock.end());
    const int id = sim.add(config);
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);
    // Twelve bytes from 0xFFC4 end at 0xFFCF, inside the last block, 0xF000 to 0xFFFF.
    auto r = Transact(*dev, MakePacket<ReportPacket>(CmdRead, 0xFFC4, 12));
    ASSERT_TRUE(r);
    EXPECT_EQ(Bytes(*r, 12), cp);
    // Like real flash: the last block erase includes it.  Protecting it is the tool's job.
    ASSERT_TRUE(Transact(*dev, MakePacket<ReportPacket>(CmdErase, 0xF000, 0)));
    r = Transact(*dev, MakePacket<ReportPacket>(CmdRead, 0xFFC4, 12));
    ASSERT_TRUE(r);
    EXPECT_EQ(Bytes(*r, 12), std::vector<std::uint8_t>(12, 0xFF));
}

TEST_F(Burner, StatusCodesOfBadRequests) {
    SimDeviceConfig config = Config(SimModel::Burner);
    // The bus decides which init parameter is accepted: with this set, 0xC1 succeeds and 0xC0
    // fails, though 0xC0 succeeds on the default device.
    config.i2cBus = true;
    auto dev = Open(sim.add(config));
    ASSERT_NE(dev, nullptr);

    ReportPacket bad = MakePacket<ReportPacket>(CmdRead, 0x8000, 4);
    // Adding one always gives a different byte; the cast wraps 0xFF to 0x00.
    bad.setChecksum(static_cast<std::uint8_t>(bad.checksum() + 1));
    struct Case {
        const char* name;
        ReportPacket request;
        std::uint8_t status;
    };
    const Case cases[] = {
        {"bad checksum", bad, StatusChecksumError},
        {"unknown command", MakePacket<ReportPacket>(0x85, 0, 0), StatusUnknownCommand},
        {"init on the wrong bus", MakePacket<ReportPacket>(CmdInit, 0, 0, {}, 0xC0),
         StatusInitFail},
        {"init on its bus", MakePacket<ReportPacket>(CmdInit, 0, 0, {}, 0xC1), StatusSuccess},
        {"restart", MakePacket<ReportPacket>(CmdRestart, 0, 0, {}, kRestartParameter),
         StatusSuccess},
    };
    // The cases share one open device, so each refusal must also leave it able to answer the next
    // request.
    for (const Case& c : cases) {
        auto a = Transact(*dev, c.request);
        ASSERT_TRUE(a) << c.name;
        EXPECT_EQ(a->status(), c.status) << c.name;
        // Even a refused request gets its own command back, the unknown 0x85 included, under a
        // valid checksum.
        EXPECT_EQ(a->command(), c.request.command()) << c.name;
        EXPECT_EQ(a->checksum(), PacketChecksum(*a)) << c.name;
    }
}

TEST_F(Burner, FillersProduceNoAnswersOfTheirOwn) {
    auto dev = Open(sim.add(Config(SimModel::Burner)));
    ASSERT_NE(dev, nullptr);
    for (int fillers = 0; fillers <= 3; ++fillers) {
        auto a = Transact(*dev, MakePacket<ReportPacket>(CmdRead, 0x8000, 1), fillers);
        ASSERT_TRUE(a) << fillers;
        EXPECT_EQ(a->command(), CmdRead);
        pump.sleepMs(15);  // long enough for any stray answer
        pump.processEvents();
        // One is expected in every round, so inputs must hold only the latest exchange and not a
        // running total.
        EXPECT_EQ(inputs.size(), 1u) << fillers;
    }
}

TEST_F(Burner, CheckInFreesTheDeviceAndRemovalEndsIt) {
    const int id = sim.add(Config(SimModel::Burner));
    // Waits for the notice of the arrival first, so that the second change below can only be the
    // removal.
    ASSERT_TRUE(PumpUntil([&] { return changes == 1; }));
    auto dev = Open(id);
    ASSERT_NE(dev, nullptr);
    // Destroying the handle is what checks the device in; without it the next Open would return
    // null.
    dev.reset();
    dev = Open(id);
    ASSERT_NE(dev, nullptr);
    EXPECT_TRUE(sim.remove(id));
    EXPECT_TRUE(PumpUntil([&] { return changes == 2; }));
    // The handle outlives the device: a write through it reports failure.
    EXPECT_FALSE(dev->writeOutput(MakePacket<ReportPacket>(CmdRead, 0x8000, 1).bytes));
    int listed = 0;
    sim.enumerate([&](const hid::DeviceInfo&, int) { return ++listed, true; });
    EXPECT_EQ(listed, 0);
}

}  // namespace
}  // namespace tq::sim::testing
