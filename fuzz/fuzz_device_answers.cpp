// libFuzzer target for the two transports and the answer handler: whatever a device answers,
// SendReportCommand, OnInputReport and SendFeatureCommand must return -1..255, never wait
// for ever, and store answer data only inside the 64 KiB images, only where an answer that
// came during a transaction said, and never into the file image or the calibration block.
// The images sit next to each other in AppState, where AddressSanitizer cannot see one
// overrun into the next; the comparison of every image at the end of a run does.
//
// The input is read front to back (0 once it runs out):
//   u32    start of the clock, so that deadlines may wrap
//   then up to kMaxTransactions transactions, each
//     u8   setup: bit 0 feature transport, bit 1 InitInProgress, bits 2-3 FillerCount,
//          bits 4-6 active entry (0-2 a row, 3-6 past the table, 7 none), bit 7 no device
//     u8   report id of the active row
//     u8   command: 0-4 Init, Erase, Write, Read, Restart; any other value as it is
//     u16  address, u8 length, u8 parameter, u8 n and n data bytes
//   and, as the transaction runs, what the device does (see FuzzDevice's writeOutput,
//   setFeature and getFeature, and ReadAnswer, below).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/null_panel.h"
#include "fuzz_bytes.h"
#include "fuzz_clock_pump.h"
#include "link/packets.h"
#include "link/session.h"
#include "link/transport.h"

namespace tq::fuzz {
namespace {

constexpr int kMaxTransactions = 4;
constexpr std::uint32_t kDelayStepMs = 16;  // delays of 0..4080 ms straddle the 3000 ms wait
constexpr std::uint8_t kCommands[] = {CmdInit, CmdErase, CmdWrite, CmdRead, CmdRestart};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// What the harness knows independently of the code under test.
struct Ledger {
    // The address ranges [begin, end) that answers which came during a transaction claimed.
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    Ranges readClaimed;
    Ranges writeClaimed;
    int ownAnswersWhileWaiting = 0;  // input reports of the active device during a wait
    int featureReadsAnswered = 0;    // getFeature calls that returned true

    // Claims the range of the answer in bytes (report id in byte 0) for the image it names.
    void claim(std::span<const std::uint8_t> bytes, bool initInProgress) {
        if (bytes.size() < 6) return;
        Ranges* claimed = bytes[1] == CmdWrite                     ? &writeClaimed
                          : bytes[1] == CmdRead && !initInProgress ? &readClaimed
                                                                   : nullptr;
        if (claimed == nullptr) return;
        const std::size_t address = bytes[3] | (bytes[4] << 8);
        claimed->emplace_back(address, std::min<std::size_t>(address + bytes[5], kImageSize));
    }
};

// Whether image holds initial everywhere outside the ranges (libc-fast: the check runs
// once per input over 64 KiB).
bool KeptOutside(const Image& image, const Ledger::Ranges& ranges, std::uint8_t initial) {
    static Image scratch;
    static Image expected;
    scratch = image;
    expected.fill(initial);
    for (const auto& [begin, end] : ranges)
        if (begin < end) std::memset(scratch.data() + begin, initial, end - begin);
    return std::memcmp(scratch.data(), expected.data(), kImageSize) == 0;
}

// Builds one answer packet from the input, based on trigger (the request the device saw).
//   u8 flags: bit 0 start from trigger (else zeros), bit 1 a report id byte follows,
//             bit 2 patches follow (u8 count, then count pairs of u8 index, u8 value),
//             bit 3 keep the checksum as it comes out (else set it right)
//   u8 status
template <std::size_t Size>
Packet<Size> ReadAnswer(ByteReader& in, std::span<const std::uint8_t> trigger,
                        std::uint8_t reportId) {
    Packet<Size> p;
    const std::uint8_t flags = in.u8();
    if (flags & 1) std::copy_n(trigger.begin(), std::min(trigger.size(), Size), p.bytes.begin());
    p.setReportId((flags & 2) ? in.u8() : reportId);
    p.setStatus(in.u8());
    if (flags & 4) {
        for (int n = in.u8() & 15; n > 0; --n) {
            const std::uint8_t index = in.u8();
            p.bytes[index % Size] = in.u8();
        }
    }
    if (!(flags & 8)) p.setChecksum(PacketChecksum(p));
    return p;
}

template <typename P>
P MakeRequest(std::uint8_t command, std::uint16_t address, std::uint8_t length,
              std::uint8_t parameter, std::span<const std::uint8_t> data) {
    P p;
    p.setCommand(command);
    p.setStatus(parameter);
    p.setAddress(address);
    p.setLength(length);
    std::copy_n(data.begin(), std::min(data.size(), P::kDataSize), p.data().begin());
    return p;
}

class Harness;

// A checked-out device whose behaviour comes from the input.
class FuzzDevice final : public hid::OpenDevice {
  public:
    explicit FuzzDevice(Harness& h) : h_(h) {}
    ~FuzzDevice() override { *alive_ = false; }

    const hid::DeviceInfo& info() const override { return info_; }
    bool writeOutput(std::span<const std::uint8_t> report) override;
    bool setFeature(std::span<const std::uint8_t> report) override;
    bool getFeature(std::span<std::uint8_t> buf) override;

    std::shared_ptr<bool> alive() const { return alive_; }

  private:
    Harness& h_;
    hid::DeviceInfo info_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class Harness {
  public:
    explicit Harness(std::span<const std::uint8_t> data)
        : in(data), pump(in.u32()), session(panel, pump) {
        session.link.DeviceTable = {
            {0x1209, 0x0001, 5, 0, 0x000C, ExtDownload, "burner"},
            {0x1209, 0x0002, 5, 0, 0xFE08, BootLoader, "boot loader"},
            {0x1209, 0x0003, 5, 6, 0xFF19, OnBoard, "product"},
        };
    }

    void run() {
        for (int i = 0; i < kMaxTransactions && !in.empty(); ++i) transaction();
        checkImages();
    }

    ByteReader in;
    FuzzClockPump pump;
    NullPanel panel;
    Session session;
    Ledger ledger;
    std::vector<std::vector<std::uint8_t>> outputs;  // of the transaction in flight
    std::vector<std::uint8_t> lastAccepted;          // the last feature report accepted
    FuzzDevice foreign{*this};                       // checked out too, but not active

    // Hands an input report to the handler as a back end's read thread would, unless the
    // device has been checked in since.
    void deliver(FuzzDevice* device, const std::shared_ptr<bool>& alive,
                 const std::vector<std::uint8_t>& report) {
        if (!*alive) return;
        LinkState& link = session.link;
        if (link.AwaitingResponse) {
            ledger.claim(report, link.InitInProgress);
            if (device == link.ActiveDevice.get()) ++ledger.ownAnswersWhileWaiting;
        }
        OnInputReport(session, *device, report[0],
                      std::span<const std::uint8_t>(report).subspan(1));
    }

    // A device change or a request to close, some time from now.
    void scheduleEvent(FuzzDevice* device, bool unplug, std::uint32_t delayMs) {
        if (unplug) {
            pump.after(delayMs, [this, device, alive = device->alive()] {
                if (*alive && session.link.ActiveDevice.get() == device)
                    session.link.ActiveDevice.reset();
            });
        } else {
            pump.after(delayMs, [this] { pump.requestTerminate(); });
        }
    }

    [[nodiscard]] std::uint8_t activeReportId() const {
        const DeviceEntry* entry = session.link.activeEntry();
        return entry != nullptr ? entry->reportId : 0;
    }

  private:
    void transaction() {
        LinkState& link = session.link;
        const std::uint8_t setup = in.u8();
        const bool feature = setup & 1;
        link.InitInProgress = setup & 2;
        link.FillerCount = (setup >> 2) & 3;
        const unsigned entry = (setup >> 4) & 7;
        link.ActiveEntry = entry == 7 ? std::nullopt : std::optional<std::size_t>(entry);
        const std::uint8_t reportId = in.u8();
        if (entry < link.DeviceTable.size()) link.DeviceTable[entry].reportId = reportId;
        if (setup & 0x80) {
            link.ActiveDevice.reset();
        } else if (!link.ActiveDevice) {
            link.ActiveDevice = std::make_unique<FuzzDevice>(*this);
        }
        const bool hadDevice = link.ActiveDevice != nullptr;

        const std::uint8_t pick = in.u8();
        const std::uint8_t command = pick < std::size(kCommands) ? kCommands[pick] : pick;
        const std::uint16_t address = in.u16();
        const std::uint8_t length = in.u8();
        const std::uint8_t parameter = in.u8();
        std::vector<std::uint8_t> data(in.u8());
        in.fill(data);

        outputs.clear();
        ledger.ownAnswersWhileWaiting = 0;
        ledger.featureReadsAnswered = 0;
        int result;
        if (feature) {
            auto p = MakeRequest<FeaturePacket>(command, address, length, parameter, data);
            result = SendFeatureCommand(session, p);
            checkSentRequest(p, hadDevice);
            if (result >= 0 && command != CmdRestart) Check(ledger.featureReadsAnswered > 0);
            if (hadDevice && !lastAccepted.empty())
                Check(std::equal(p.bytes.begin(), p.bytes.end(), lastAccepted.begin()));
        } else {
            auto p = MakeRequest<ReportPacket>(command, address, length, parameter, data);
            result = SendReportCommand(session, p);
            checkSentRequest(p, hadDevice);
            if (result >= 0) Check(ledger.ownAnswersWhileWaiting > 0);
            checkOutputs(p, hadDevice);
        }
        Check(result >= -1 && result <= 255);
        Check(!link.AwaitingResponse);
        if (!hadDevice) Check(result == -1);
        if (result >= 0 && !(feature && command == CmdRestart))
            Check(link.ResponseState.validity == AnswerCheck::Passed &&
                  link.ResponseState.command == command);

        // Answers that come late must change nothing.
        const Response before = link.ResponseState;
        pump.drain();
        Check(!link.AwaitingResponse);
        Check(link.ResponseState.command == before.command &&
              link.ResponseState.status == before.status &&
              link.ResponseState.validity == before.validity);
        lastAccepted.clear();
    }

    // The request the caller gets back is the one that went out: the active row's report id,
    // the restart parameter, a checksum that adds up.
    template <typename P>
    void checkSentRequest(const P& p, bool hadDevice) const {
        if (!hadDevice) return;
        Check(p.reportId() == activeReportId());
        Check(PacketChecksum(p) == p.checksum());
        if (p.command() == CmdRestart) Check(p.status() == kRestartParameter);
    }

    // The request first, then FillerCount copies that differ only in the command byte.
    void checkOutputs(const ReportPacket& p, bool hadDevice) const {
        if (!hadDevice) return Check(outputs.empty());
        Check(outputs.size() == 1 + static_cast<std::size_t>(session.link.FillerCount));
        Check(std::equal(p.bytes.begin(), p.bytes.end(), outputs[0].begin()));
        for (std::size_t i = 1; i < outputs.size(); ++i) {
            ReportPacket filler = p;
            filler.setCommand(CmdFiller);
            Check(std::equal(filler.bytes.begin(), filler.bytes.end(), outputs[i].begin()));
        }
    }

    // Every stored byte lies where a timely answer claimed it; the file image and the
    // calibration block, which no answer may touch, keep their initial 0xFF.
    void checkImages() const {
        const AppState& st = session.state;
        Check(KeptOutside(st.FileImage, {}, 0xFF));
        Check(KeptOutside(st.ReadBackImage, ledger.readClaimed, 0));
        Check(KeptOutside(st.WriteEchoImage, ledger.writeClaimed, 0));
        for (std::uint8_t b : st.CpInfo) Check(b == 0xFF);
    }
};

// Each output report makes the device schedule some input reports and events:
//   u8 count (low 2 bits), then count items, each
//     u8 kind: 0-4 an answer of this device, 5 the same from another checked-out device,
//              6 this device is unplugged, 7 the application is asked to close
//     u8 delay in steps of kDelayStepMs
//     for an answer: the fields of ReadAnswer, then u8 flags: bit 0 a length byte follows
//     (the report is that long after its id byte, zero-padded; else 63 bytes)
bool FuzzDevice::writeOutput(std::span<const std::uint8_t> report) {
    Check(report.size() == ReportPacket::kSize);
    h_.outputs.emplace_back(report.begin(), report.end());
    for (int n = h_.in.u8() & 3; n > 0; --n) {
        const std::uint8_t kind = h_.in.u8() & 7;
        const std::uint32_t delay = h_.in.u8() * kDelayStepMs;
        if (kind >= 6) {
            h_.scheduleEvent(this, kind == 6, delay);
            continue;
        }
        const ReportPacket p = ReadAnswer<ReportPacket::kSize>(h_.in, report, h_.activeReportId());
        const std::size_t length = (h_.in.u8() & 1) ? h_.in.u8() : ReportPacket::kSize - 1;
        std::vector<std::uint8_t> bytes(1 + length, 0);
        std::copy_n(p.bytes.begin(), std::min(bytes.size(), p.bytes.size()), bytes.begin());
        FuzzDevice* from = kind == 5 ? &h_.foreign : this;
        h_.pump.after(delay, [h = &h_, from, alive = from->alive(), bytes = std::move(bytes)] {
            h->deliver(from, alive, bytes);
        });
    }
    return true;
}

// u8: bit 0 refuse the report; bits 1-2: 2 unplug, 3 close, some time later (u8 delay)
bool FuzzDevice::setFeature(std::span<const std::uint8_t> report) {
    Check(report.size() == FeaturePacket::kSize);
    const std::uint8_t how = h_.in.u8();
    if (const int event = (how >> 1) & 3; event >= 2)
        h_.scheduleEvent(this, event == 2, h_.in.u8());
    if (how & 1) return false;
    h_.lastAccepted.assign(report.begin(), report.end());
    return true;
}

// u8: bit 0 the read fails, bit 1 it succeeds but leaves buf alone, bit 2 only the first
// u8 bytes are written, bit 3 an event follows (u8: bit 0 unplug, else close; u8 delay);
// then the fields of ReadAnswer, based on the last feature report accepted.
bool FuzzDevice::getFeature(std::span<std::uint8_t> buf) {
    Check(buf.size() == FeaturePacket::kSize);
    const std::uint8_t how = h_.in.u8();
    if (how & 8) {
        const bool unplug = h_.in.u8() & 1;
        h_.scheduleEvent(this, unplug, h_.in.u8());
    }
    if (how & 1) return false;
    if (!(how & 2)) {
        const std::size_t length = (how & 4) ? h_.in.u8() % (buf.size() + 1) : buf.size();
        const FeaturePacket p =
            ReadAnswer<FeaturePacket::kSize>(h_.in, h_.lastAccepted, h_.activeReportId());
        std::copy_n(p.bytes.begin(), length, buf.begin());
    }
    ++h_.ledger.featureReadsAnswered;
    if (h_.session.link.AwaitingResponse) h_.ledger.claim(buf, h_.session.link.InitInProgress);
    return true;
}

}  // namespace
}  // namespace tq::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The state holds three 64 KiB images: in static storage, neither on the stack nor
    // mapped and unmapped by the allocator on every run.
    static std::optional<tq::fuzz::Harness> harness;
    harness.emplace(std::span(data, size));
    harness->run();
    harness.reset();
    return 0;
}
