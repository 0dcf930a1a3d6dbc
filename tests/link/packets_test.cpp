/*
 * Checks the packet helpers without a session, device or clock: the checksum, the status texts and
 * the command descriptions. Packets are built by hand and compared with literal numbers and
 * strings, which the transport tests also expect in their log lines.
 */
#include <gtest/gtest.h>

#include "link/packets.h"

namespace tq {
namespace {

TEST(PacketChecksum, SumModulo256) {
    ReportPacket p;
    EXPECT_EQ(PacketChecksum(p), 0);
    p.bytes[0] = 0x80;
    p.bytes[1] = 0x80;
    // 80 + 80 hex is 100 hex, and only the low byte, 0, is kept.
    EXPECT_EQ(PacketChecksum(p), 0);
    p.bytes[62] = 0x05;
    p.bytes[63] = 0x77;  // the checksum byte itself is not summed
    EXPECT_EQ(PacketChecksum(p), 5);
}

TEST(StatusText, EveryCode) {
    const std::pair<int, const char*> cases[] = {
        {0, "Success."},           {1, "Packet checksum Error!"},        {2, "Device Init Fail!"},
        {3, "Verify Error!"},      {4, "Access To BootLoader Address!"}, {255, "Unknown Command!"},
        {5, "Unknown Status...5"}, {200, "Unknown Status...200"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(StatusText(static_cast<std::uint8_t>(code)), text);
}

TEST(CommandText, BothForms) {
    auto report = [](std::uint8_t cmd, std::uint16_t addr, std::uint8_t len) {
        ReportPacket p;
        p.setCommand(cmd);
        p.setAddress(addr);
        p.setLength(len);
        return CommandText(p, 4096);
    };
    auto feature = [](std::uint8_t cmd, std::uint16_t addr, std::uint8_t len, std::uint8_t pages) {
        FeaturePacket p;
        p.setCommand(cmd);
        p.setAddress(addr);
        p.setLength(len);
        // Only an erase reads this byte as a page count; the write below takes its range from the
        // length.
        p.data()[0] = pages;
        return CommandText(p);
    };
    EXPECT_EQ(report(CmdInit, 0, 0), "Init device");
    // The block number is the address divided by the block size: 9000 / 1000 hex is 9.
    EXPECT_EQ(report(CmdErase, 0x9000, 0), "Erase Block 9, 9000 ~ 9FFF");
    EXPECT_EQ(report(CmdWrite, 0x8000, 57), "Write 8000 ~ 8038");
    EXPECT_EQ(report(CmdRead, 0xFFC4, 12), "Read FFC4 ~ FFCF");
    // The end is address + length - 1, so a zero length at address 0 wraps round to FFFFFFFF.
    EXPECT_EQ(report(CmdRead, 0, 0), "Read 0000 ~ FFFFFFFF");
    EXPECT_EQ(report(CmdRestart, 0, 0), "End, Restart Device");
    EXPECT_EQ(report(0x85, 0, 0), "Unknown command(133)");
    EXPECT_EQ(feature(CmdErase, 0x8000, 1, 232), "Erase: 8000 ~ F3FF");
    EXPECT_EQ(feature(CmdErase, 0, 0, 0), "Erase: 0000 ~ FFFFFFFF");
    EXPECT_EQ(feature(CmdWrite, 0xFF80, 128, 0), "Write FF80 ~ FFFF");
}

}  // namespace
}  // namespace tq
