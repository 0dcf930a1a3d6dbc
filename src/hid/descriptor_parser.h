#pragma once
// Our own HID report descriptor parser: it works out from a device's report descriptor the
// capabilities the tool needs (report byte lengths and value capabilities), the way the
// Windows HID parser reports them.  Every back end (hidapi and the simulator) uses it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hid/hid.h"

namespace tq::hid {

struct ParseResult {
    Capabilities caps;                    ///< the whole descriptor
    std::vector<Collection> collections;  ///< per top-level collection, in order
    std::string error;  ///< empty when the descriptor parsed; otherwise what is wrong and where
};

/// Parses a HID report descriptor (the raw bytes a device returns).
///
/// Report lengths: the largest report of each type in bytes (the sum of size*count bits of
/// its main items for one report id, rounded up to bytes) plus one byte for the report id,
/// which is counted also when the descriptor uses no report ids; 0 when the type has none.
/// A value capability is an Input, Output or Feature item that is Variable, not Constant and
/// whose report size is above 1 bit; it carries the usage page of its first usage (a 4-byte
/// usage carries its own page) and the report id.  Long items are skipped.
///
/// The same is worked out for each top-level collection from its own main items (a report id
/// that two collections share is counted in each for its own items only).  Main items outside
/// every collection form a collection of their own (usage page and usage 0).
///
/// Malformed input (a truncated item, Pop without Push, a report too long for a 16-bit
/// length, an unbalanced collection, report id 0, more than 32 top-level collections) gives an
/// error text; the parser never
/// allocates more than a bounded amount whatever the input.
ParseResult ParseReportDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace tq::hid
