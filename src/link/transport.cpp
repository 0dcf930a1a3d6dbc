#include "link/transport.h"

#include <algorithm>

#include "app/reporting.h"

namespace tq {

namespace {

constexpr std::size_t kAddressSpace = 0x10000;

// Copies the answer's data into image when the length fits the packet and the range ends
// within the 64 KiB address space; anything else is never stored.
template <std::size_t Size>
void StoreData(const Packet<Size>& answer, Image& image) {
    const std::size_t length = answer.length();
    const std::size_t address = answer.address();
    if (length > Packet<Size>::kDataSize || address + length > kAddressSpace) return;
    std::copy_n(answer.data().begin(), length,
                image.begin() + static_cast<std::ptrdiff_t>(address));
}

// Records the answer, stores its data and checks it, in that order: a rejected answer has
// already written its bytes into the image.  Leaves validity Passed when the checks pass.
// The transaction's failure, unless it has one already.
void NoteTransferFailure(LinkState& link, int address, std::string_view reason, int status = -1) {
    if (link.ResponseState.failure) return;
    link.ResponseState.failure = TransferFailure{address, status, std::string(reason)};
}

template <std::size_t Size, typename Describe>
void TakeAnswer(Session& s, const Packet<Size>& answer, Describe describe) {
    AppState& st = s.state;
    LinkState& link = s.link;
    link.ResponseState.command = answer.command();
    link.ResponseState.status = answer.status();
    if (answer.command() == CmdWrite) StoreData(answer, st.WriteEchoImage);
    if (!link.InitInProgress && answer.command() == CmdRead) StoreData(answer, st.ReadBackImage);
    link.ResponseState.validity = AnswerCheck::Failed;

    const char* failure = nullptr;
    if (PacketChecksum(answer) != answer.checksum()) {
        failure = "Packet Checksum Fail!";
    } else if (answer.address() != link.ResponseState.expectedAddress) {
        failure = "Addr Error!";
    } else if (answer.length() != link.ResponseState.expectedLength) {
        failure = "Data Length Error!";
    }
    // The filler calibration reads are timed; a failed one only goes untimed.
    const bool timing = link.InitInProgress && answer.command() == CmdRead;
    if (failure != nullptr) {
        LogLine(s.panel, describe(answer) + "..." + failure, Colour::Red);
        if (!timing) NoteTransferFailure(link, link.ResponseState.expectedAddress, failure);
        return;
    }
    link.ResponseState.validity = AnswerCheck::Passed;
    if (timing) return;
    const std::string line = describe(answer) + "..." + StatusText(answer.status());
    if (answer.status() != 0) {
        LogLine(s.panel, line, Colour::Red);
        NoteTransferFailure(link, answer.address(), StatusText(answer.status()), answer.status());
    } else {
        LogRoutineLine(s.panel, line, Colour::Green);
    }
}

// A request that got no usable answer: noted as the command's failure unless it was one of
// the filler calibration's timed reads.
void NoteNoAnswer(Session& s, std::uint8_t command, std::uint16_t address, const char* reason) {
    if (s.link.InitInProgress && command == CmdRead) return;
    NoteTransferFailure(s.link, address, reason);
}

void LogNoResponse(Session& s) {
    LogLine(s.panel, "No Response!", Colour::Red, true);
}

// Starts a transaction: a clean answer state, the expected address and length, the restart
// parameter, the report id and the checksum.
template <std::size_t Size>
void PrepareRequest(LinkState& link, Packet<Size>& packet) {
    link.ResponseState.command = 0;
    link.ResponseState.expectedCommand = packet.command();
    link.ResponseState.validity = AnswerCheck::Undecided;
    link.ResponseState.expectedAddress = packet.address();
    link.ResponseState.expectedLength = packet.length();
    if (packet.command() == CmdRestart) packet.setStatus(kRestartParameter);
    const DeviceEntry* entry = link.activeEntry();
    packet.setReportId(entry != nullptr ? entry->reportId : 0);
    packet.setChecksum(PacketChecksum(packet));
}

bool Reached(std::uint32_t now, std::uint32_t deadline) {
    return static_cast<std::int32_t>(now - deadline) >= 0;
}

}  // namespace

int SendReportCommand(Session& session, ReportPacket& packet) {
    LinkState& link = session.link;
    EventPump& pump = session.pump;
    link.AwaitingResponse = false;
    link.ResponseState.failure.reset();
    if (!link.ActiveDevice) {
        LogNoResponse(session);
        NoteNoAnswer(session, packet.command(), packet.address(), "no device");
        return -1;
    }
    PrepareRequest(link, packet);
    link.AwaitingResponse = true;
    link.ActiveDevice->writeOutput(packet.bytes);
    // The burner answers sooner when copies of the request follow it; they differ only in
    // the command byte and keep the request's checksum.
    ReportPacket filler = packet;
    filler.setCommand(CmdFiller);
    for (int i = 0; i < link.FillerCount; ++i) link.ActiveDevice->writeOutput(filler.bytes);

    // The one-shot time-out: expired once the clock reaches the deadline.
    const std::uint32_t deadline = pump.tickMs() + kReportTimeoutMs;
    bool expired = false;
    for (;;) {
        expired = Reached(pump.tickMs(), deadline);
        if (pump.terminating() || expired || link.ResponseState.command == packet.command() ||
            link.ResponseState.validity != AnswerCheck::Undecided)
            break;
        // Blocks until the next event (an answer, a click, a device change) or the deadline.
        pump.waitForEvents(deadline);
        if (!link.ActiveDevice) {
            link.AwaitingResponse = false;
            NoteNoAnswer(session, packet.command(), packet.address(), "device removed");
            return -1;
        }
    }
    link.AwaitingResponse = false;
    if (!expired) {
        if (link.ResponseState.validity == AnswerCheck::Failed)
            return -1;  // the handler has logged why
        if (link.ResponseState.command == packet.command()) return link.ResponseState.status;
    }
    LogNoResponse(session);
    NoteNoAnswer(session, packet.command(), packet.address(), "No Response!");
    return -1;
}

void OnInputReport(Session& session, hid::OpenDevice& device, std::uint8_t reportId,
                   std::span<const std::uint8_t> data) {
    AppState& st = session.state;
    LinkState& link = session.link;
    const DeviceEntry* entry = link.activeEntry();
    if (session.pump.terminating() || !link.ActiveDevice || entry == nullptr ||
        &device != link.ActiveDevice.get() || !link.AwaitingResponse ||
        reportId != entry->reportId || data.size() != ReportPacket::kSize - 1)
        return;
    ReportPacket answer;
    answer.bytes[0] = reportId;
    std::copy(data.begin(), data.end(), answer.bytes.begin() + 1);
    const std::int32_t blockSize = st.FlashRegion.eraseBlockSize;
    auto describe = [blockSize](const ReportPacket& p) { return CommandText(p, blockSize); };
    // An answer to another command is left over from an earlier request (one whose program
    // was killed, or one answered after its time-out); the answer to this one may still come.
    if (answer.command() != link.ResponseState.expectedCommand) {
        LogLine(session.panel, describe(answer) + "..." + kNotThisAnswer, Colour::Red);
        return;
    }
    TakeAnswer(session, answer, describe);
}

int SendFeatureCommand(Session& session, FeaturePacket& packet) {
    LinkState& link = session.link;
    EventPump& pump = session.pump;
    link.AwaitingResponse = false;
    link.ResponseState.failure.reset();
    if (!link.ActiveDevice) {
        LogNoResponse(session);
        NoteNoAnswer(session, packet.command(), packet.address(), "no device");
        return -1;
    }
    PrepareRequest(link, packet);
    link.AwaitingResponse = true;
    const std::uint8_t command = packet.command();
    const std::uint8_t reportId = packet.reportId();

    // Runs before each attempt; false ends the transaction with -1 and no log line.
    // The device is tested again after the events ran, since a device change among them
    // may have taken it away.
    auto attempt = [&](int counter) {
        if (pump.terminating() || !link.ActiveDevice || counter >= kMaxFeatureAttempts)
            return false;
        pump.processEvents();
        return !pump.terminating() && link.ActiveDevice != nullptr;
    };
    auto giveUp = [&] {
        link.AwaitingResponse = false;
        NoteNoAnswer(session, command, packet.address(),
                     link.ActiveDevice ? "No Response!" : "device removed");
        return -1;
    };

    for (int counter = 0;; ++counter) {
        if (!attempt(counter)) return giveUp();
        const bool sent = link.ActiveDevice->setFeature(packet.bytes);
        // A restart request is sent once and no answer is read: the device resets.  A
        // request the device refused did not restart it.
        if (command == CmdRestart) {
            link.AwaitingResponse = false;
            if (sent) return 0;
            NoteNoAnswer(session, command, packet.address(), "the restart request was refused");
            return -1;
        }
        if (sent) break;
        pump.sleepMs(1);
    }

    FeaturePacket answer;
    for (int counter = 0;; ++counter) {
        if (!attempt(counter)) return giveUp();
        // The complement of the command in byte 1 keeps a buffer the read left alone from
        // passing for the answer.
        answer.bytes.fill(0);
        answer.setReportId(reportId);
        answer.setCommand(static_cast<std::uint8_t>(~command));
        const std::uint32_t polled = pump.tickMs();
        if (link.ActiveDevice->getFeature(answer.bytes) && answer.reportId() == reportId &&
            answer.command() == command)
            break;
        // Polls stay about a millisecond apart; one whose control transfer took that long has
        // waited its millisecond already, and polls again at once (an answer that is ready
        // just after a poll costs no extra millisecond).
        if (pump.tickMs() == polled) pump.sleepMs(1);
    }
    TakeAnswer(session, answer, [](const FeaturePacket& p) { return CommandText(p); });
    link.AwaitingResponse = false;
    return link.ResponseState.validity == AnswerCheck::Failed ? -1 : link.ResponseState.status;
}

}  // namespace tq
