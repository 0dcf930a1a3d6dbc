/*
 * Computes the checksum byte of packets and words the log lines about answers. The transports use
 * one sum both to seal a request and to test an answer, then join CommandText with StatusText or a
 * failure reason. Each CommandText form handles erase itself, as the two packet sizes state its
 * extent differently, and leaves the rest to CommonText.
 */
#include "link/packets.h"

#include "app/reporting.h"

namespace tq {

// The Packet overload passes the checksum byte's own offset as count, which keeps that byte out of
// the sum. Bytes 80 and 90 (hex) add up to 110 and give 10.
std::uint8_t PacketChecksum(const std::uint8_t* bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<std::uint8_t>(sum & 0xFF);
}

std::string StatusText(std::uint8_t code) {
    switch (code) {
        case 0:
            return "Success.";
        case 1:
            return "Packet checksum Error!";
        case 2:
            return "Device Init Fail!";
        case 3:
            return "Verify Error!";
        case 4:
            return "Access To BootLoader Address!";
        case 255:
            return "Unknown Command!";
        default:
            return Format("Unknown Status...%d", static_cast<int>(code));
    }
}

namespace {

// The descriptions that both packet sizes share.  Ends are signed 32-bit sums of unsigned
// fields, so a zero length at address 0 gives -1, printed as FFFFFFFF.
std::string CommonText(std::uint8_t command, std::uint16_t address, std::uint8_t length) {
    const std::int32_t a = address;
    const std::int32_t last = a + static_cast<std::int32_t>(length) - 1;
    switch (command) {
        case CmdInit:
            return "Init device";
        case CmdWrite:
            return Format("Write %04X ~ %04X", static_cast<unsigned>(a),
                          static_cast<unsigned>(last));
        case CmdRead:
            return Format("Read %04X ~ %04X", static_cast<unsigned>(a),
                          static_cast<unsigned>(last));
        case CmdRestart:
            return "End, Restart Device";
        default:
            return Format("Unknown command(%d)", static_cast<int>(command));
    }
}

}  // namespace

std::string CommandText(const ReportPacket& answer, std::int32_t eraseBlockSize) {
    if (answer.command() == CmdErase) {
        const std::int32_t a = answer.address();
        // A zero block size gives block 0 instead of a division by zero. The printed range starts
        // at the answer's address, not at the block's start: 9010 lies in block 9 and prints as
        // 9010 ~ A00F.
        const std::int32_t block = eraseBlockSize != 0 ? a / eraseBlockSize : 0;
        return Format("Erase Block %d, %04X ~ %04X", static_cast<int>(block),
                      static_cast<unsigned>(a), static_cast<unsigned>(a + eraseBlockSize - 1));
    }
    return CommonText(answer.command(), answer.address(), answer.length());
}

std::string CommandText(const FeaturePacket& answer) {
    if (answer.command() == CmdErase) {
        const std::int32_t a = answer.address();
        // Data byte 0 counts pages of 128 bytes: 4 pages at 8000 end at 81FF.
        const std::int32_t last = a + 128 * static_cast<std::int32_t>(answer.data()[0]) - 1;
        return Format("Erase: %04X ~ %04X", static_cast<unsigned>(a), static_cast<unsigned>(last));
    }
    return CommonText(answer.command(), answer.address(), answer.length());
}

}  // namespace tq
