#pragma once
// The two request/answer transports.  In EXT-Download mode a request goes out as an output
// report (with FillerCount filler copies) and the answer comes back on its own as an input
// report, which OnInputReport checks, stores and logs while SendReportCommand waits.  In
// BootLoader and On Board modes SendFeatureCommand sends the request as a feature report and
// polls the device's feature report until it carries the answer.  Both return the answer's
// status code (0 success) or -1 when there was no usable answer; a transaction that failed
// leaves why in ResponseState.failure.

#include <cstdint>
#include <span>

#include "link/packets.h"
#include "link/session.h"

namespace tq {

/// How long an EXT-Download transaction waits for its answer.
inline constexpr std::uint32_t kReportTimeoutMs = 3000;
/// The most feature writes, and the most feature reads, of one feature transaction.
inline constexpr int kMaxFeatureAttempts = 101;
/// Logged (red, after the answer's description and "...") for an input report that answers
/// another command than the request in flight; the transaction goes on waiting.
inline constexpr const char* kNotThisAnswer = "Not the answer to this request!";

/// Sends one request over output reports and waits for its answer (at most 3000 ms; at once
/// -1 when the device goes).  Sets reportId, checksum and, for CmdRestart, the parameter 50 in
/// the caller's packet.  Logs "No Response!" when no usable answer came.
int SendReportCommand(Session& session, ReportPacket& packet);

/// The data handler for input reports of checked-out devices.  Takes the report only while a
/// transaction waits, from ActiveDevice, with the active report id and 63 data bytes; records
/// it in ResponseState, stores write echoes and read data into the images, and logs the answer.
/// A report whose command is not the request's is only logged (kNotThisAnswer): it changes
/// nothing, and the wait for the request's answer goes on.
void OnInputReport(Session& session, hid::OpenDevice& device, std::uint8_t reportId,
                   std::span<const std::uint8_t> data);

/// Sends one request as a feature report (retried up to 101 times) and polls the feature
/// report (up to 101 reads) until it answers this command; checks, stores and logs the answer
/// as OnInputReport does.  A CmdRestart is sent once and returns 0 without an answer.
int SendFeatureCommand(Session& session, FeaturePacket& packet);

}  // namespace tq
