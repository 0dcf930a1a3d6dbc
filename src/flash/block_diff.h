#pragma once
// The compare dump: one request's data against what the device returned, in 16-byte rows.

#include <algorithm>
#include <cstdint>
#include <span>

#include "app/colour.h"
#include "link/packets.h"
#include "link/session.h"

namespace tq {

/// Logs the request data (address, data) against the reference image: WriteEchoImage with
/// the labels "[W]"/"[W-R]" when forWrite, else ReadBackImage with "[S]"/"[S-R]".  A row
/// that matches is one line in goodColour; a row that differs is the expected bytes in
/// expectedColour and the received bytes in badColour, or, with detail (the operator's "Show
/// Detail"), in goodColour with the differing bytes and the "[R]" prefix recoloured to
/// badColour.
void ShowBlockDiff(Session& s, std::uint16_t address, std::span<const std::uint8_t> data,
                   bool forWrite, Colour expectedColour, Colour goodColour, Colour badColour,
                   bool detail = false);

/// The same for a request packet of either size (its address, length and data).
template <std::size_t N>
void ShowBlockDiff(Session& s, const Packet<N>& request, bool forWrite, Colour expectedColour,
                   Colour goodColour, Colour badColour, bool detail = false) {
    const std::size_t n = std::min<std::size_t>(request.length(), Packet<N>::kDataSize);
    ShowBlockDiff(s, request.address(), request.data().first(n), forWrite, expectedColour,
                  goodColour, badColour, detail);
}

}  // namespace tq
