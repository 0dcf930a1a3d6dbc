#pragma once
// The tool's buffers always start with the report id, 0 for a device that declares none.
// hidapi keeps that rule for writes and feature reports, but hands over the input reports of
// such a device without the leading byte; these helpers put it back.

#include <cstdint>
#include <functional>
#include <span>

namespace tq::hid {

/// Whether the descriptor declares report ids.
bool DescriptorUsesReportIds(std::span<const std::uint8_t> descriptor);

/// Reads into buf(data, size): the byte count, 0 on a time-out, negative on an error.
using RawRead = std::function<int(std::uint8_t* data, std::size_t size)>;

/// Reads one input report into buf with its report id in byte 0: for a device without
/// report ids the report is read after a 0 byte.  Returns the byte count including byte 0,
/// 0 on a time-out, negative on an error.
int ReadInputReport(std::span<std::uint8_t> buf, bool usesReportIds, const RawRead& read);

}  // namespace tq::hid
