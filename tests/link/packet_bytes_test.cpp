// Packets on the wire, byte for byte, against bytes written out by hand from the packet
// layout (report id, command, status or parameter, address low, address high, length, data,
// and the checksum last): what the host sends for each command in each transport, what it
// makes of an answer, and what the simulated chip answers to a request.  A byte-order or
// offset mistake in the packet code fails here, whatever the other tests see.
#include "link_fixture.h"
#include "sim/flash_model.h"
#include "sim/sim_chip.h"

namespace tq::test {
namespace {

/// A packet of size bytes: head, then zeros, then the checksum as written.
Bytes Wire(std::size_t size, std::initializer_list<std::uint8_t> head, std::uint8_t checksum) {
    Bytes b(size, 0);
    std::copy(head.begin(), head.end(), b.begin());
    b.back() = checksum;
    return b;
}

using PacketBytes = LinkTest;

TEST_F(PacketBytes, ReportRequestsOnTheWire) {
    struct Case {
        const char* name;
        ReportPacket request;
        Bytes wire;
    };
    auto request = [](std::uint8_t command, std::uint8_t parameter, std::uint16_t address,
                      std::initializer_list<std::uint8_t> data) {
        ReportPacket p;
        p.setCommand(command);
        p.setStatus(parameter);
        p.setAddress(address);
        p.setLength(static_cast<std::uint8_t>(data.size()));
        std::copy(data.begin(), data.end(), p.data().begin());
        return p;
    };
    const Case cases[] = {
        {"init, I2C", request(CmdInit, 0xC1, 0, {}), Wire(64, {0x05, 0x80, 0xC1}, 0x46)},
        {"erase block 9000", request(CmdErase, 0, 0x9000, {}),
         Wire(64, {0x05, 0x81, 0x00, 0x00, 0x90, 0x00}, 0x16)},
        {"write 8123", request(CmdWrite, 0, 0x8123, {0xAA, 0xBB}),
         Wire(64, {0x05, 0x82, 0x00, 0x23, 0x81, 0x02, 0xAA, 0xBB}, 0x92)},
        {"read 8123", request(CmdRead, 0, 0x8123, {0x12, 0x34}),
         Wire(64, {0x05, 0x83, 0x00, 0x23, 0x81, 0x02, 0x12, 0x34}, 0x74)},
        // The transport puts in the restart parameter, 50.
        {"restart", request(CmdRestart, 0, 0, {}), Wire(64, {0x05, 0x84, 0x32}, 0xBB)},
    };
    ConnectSoundBurner();
    for (auto c : cases) {
        hid.outputs.clear();
        SendReportCommand(s, c.request);
        ASSERT_FALSE(hid.outputs.empty()) << c.name;
        EXPECT_EQ(hid.outputs.front(), c.wire) << c.name;
    }
}

TEST_F(PacketBytes, FeatureRequestsOnTheWire) {
    auto last = std::make_shared<Bytes>();
    ConnectFeatureDevice([last](std::span<const std::uint8_t> r) {
        last->assign(r.begin(), r.end());
        return SoundAnswer<135>(r);
    });
    auto send = [&](std::uint8_t command, std::uint16_t address,
                    std::initializer_list<std::uint8_t> data) {
        FeaturePacket p;
        p.setCommand(command);
        p.setAddress(address);
        p.setLength(static_cast<std::uint8_t>(data.size()));
        std::copy(data.begin(), data.end(), p.data().begin());
        hid.featuresSet.clear();
        SendFeatureCommand(s, p);
        return hid.featuresSet.empty() ? Bytes{} : hid.featuresSet.front();
    };
    // An area erase of 16 pages of 128 bytes from 8000, a write of one byte at 8400, a restart.
    EXPECT_EQ(send(CmdErase, 0x8000, {0x10}),
              Wire(135, {0x05, 0x81, 0x00, 0x00, 0x80, 0x01, 0x10}, 0x17));
    EXPECT_EQ(send(CmdWrite, 0x8400, {0x5A}),
              Wire(135, {0x05, 0x82, 0x00, 0x00, 0x84, 0x01, 0x5A}, 0x66));
    EXPECT_EQ(send(CmdRestart, 0, {}), Wire(135, {0x05, 0x84, 0x32}, 0xBB));
}

TEST_F(PacketBytes, AnswersFromTheWire) {
    // The burner answers with the bytes given, whatever was asked.
    Bytes answer;
    ConnectBurner([&answer](auto) { return std::vector<Bytes>{answer}; });
    ReportPacket read;
    read.setCommand(CmdRead);
    read.setAddress(0x8123);
    read.setLength(2);
    answer = Wire(64, {0x05, 0x83, 0x00, 0x23, 0x81, 0x02, 0x12, 0x34}, 0x74);
    EXPECT_EQ(SendReportCommand(s, read), 0);
    EXPECT_EQ(s.state.ReadBackImage[0x8123], 0x12);
    EXPECT_EQ(s.state.ReadBackImage[0x8124], 0x34);

    ReportPacket write;
    write.setCommand(CmdWrite);
    write.setAddress(0x8123);
    write.setLength(2);
    answer = Wire(64, {0x05, 0x82, 0x03, 0x23, 0x81, 0x02, 0xAA, 0xBB}, 0x95);  // status 3
    EXPECT_EQ(SendReportCommand(s, write), 3);
    EXPECT_EQ(s.state.WriteEchoImage[0x8123], 0xAA);
    EXPECT_EQ(Log(), (std::vector<std::pair<std::string, Colour>>{
                         {"Read 8123 ~ 8124...Success.", Colour::Green},
                         {"Write 8123 ~ 8124...Verify Error!", Colour::Red}}));
}

TEST(SimulatedChipBytes, AnswersLiteralRequestsWithLiteralBytes) {
    sim::FlashModel flash({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC});
    flash.ResetToFactory();
    const sim::ChipSettings burner;  // 64-byte packets
    // Read FFC4 ~ FFC5: the calibration block's first two bytes come back.
    auto a =
        sim::HandleRequest(flash, burner, Wire(64, {0x05, 0x83, 0x00, 0xC4, 0xFF, 0x02}, 0x4D));
    EXPECT_EQ(a.bytes, Wire(64, {0x05, 0x83, 0x00, 0xC4, 0xFF, 0x02, 0x11, 0x22}, 0x80));
    // Write 5A at 8123 on erased flash: echoed, and it is there.
    a = sim::HandleRequest(flash, burner,
                           Wire(64, {0x05, 0x82, 0x00, 0x23, 0x81, 0x01, 0x5A}, 0x86));
    EXPECT_EQ(a.bytes, Wire(64, {0x05, 0x82, 0x00, 0x23, 0x81, 0x01, 0x5A}, 0x86));
    EXPECT_EQ(flash.bytes()[0x8123], 0x5A);
    // A wrong checksum: status 1, nothing done.
    a = sim::HandleRequest(flash, burner,
                           Wire(64, {0x05, 0x82, 0x00, 0x24, 0x81, 0x01, 0x00}, 0x00));
    EXPECT_EQ(a.bytes, Wire(64, {0x05, 0x82, 0x01, 0x24, 0x81, 0x01}, 0x2E));
    EXPECT_EQ(flash.bytes()[0x8124], 0xFF);
}

}  // namespace
}  // namespace tq::test
