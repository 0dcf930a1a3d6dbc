#pragma once
// The chip's side of the protocol, shared by the three device models: one request packet in,
// one answer packet out, carried out on the flash model.

#include <cstdint>
#include <span>
#include <vector>

#include "sim/flash_model.h"

namespace tq::sim {

struct ChipSettings {
    bool featureTransport = false;  ///< 135-byte packets (boot loader, product) or 64-byte
    bool i2cBus = false;            ///< the bus the chip answers init on
    std::uint32_t limit = 0x10000;  ///< writes and erases at or above get status 4; 0x10000: none
};

struct ChipAnswer {
    std::vector<std::uint8_t> bytes;  ///< the answer packet, same size as the request
    bool restart = false;             ///< the request was CmdRestart
};

/// Carries out one request (a whole packet, report id in byte 0) and builds the answer:
///  - a bad request checksum gives status 1 and nothing is done; an unknown command 255;
///  - CmdInit: status 0 when parameter bit 0 (I2C) names the chip's bus, else 2;
///  - CmdErase, 64-byte packets: the 4096-byte block holding the address;
///    135-byte packets: data[0] pages of 128 bytes from the page holding the address, or, for
///    address 0 with length 0 (Clear Parameter), the parameter area of the flash model;
///  - CmdWrite: flash &= data; the answer carries what the flash then holds;
///  - CmdRead: the answer carries the flash contents (the request's data is not compared);
///  - CmdRestart: status 0 (whether it is answered is the device model's affair).
/// The answer echoes command, address and length; its data beyond length is zero.
ChipAnswer HandleRequest(FlashModel& flash, const ChipSettings& settings,
                         std::span<const std::uint8_t> request);

/// Sets the last byte of a packet to the sum of the bytes before it.
void SealPacket(std::span<std::uint8_t> packet);

}  // namespace tq::sim
