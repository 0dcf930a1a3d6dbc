/*
 * Models one simulated device: it takes host reports, runs them through HandleRequest on the
 * flash, and returns answers with bus timing and armed faults applied. A burner gets requests
 * through writeOutput, which queues answers for takeInput; the other two models get them through
 * setFeature, which holds one pending answer until getFeature polls for it. Faults act at fixed
 * points on the way: before the request, after it, on the answer bytes or on the time it is ready.
 * The code takes no lock itself, and SimController calls it with the world's mutex held.
 */
#include "sim/sim_device.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "hid/descriptor_parser.h"
#include "sim/sim_descriptors.h"
#include "sim/wire.h"

namespace tq::sim {
namespace {

using std::chrono::milliseconds;

constexpr std::uint8_t kPacketReportId = 5;
constexpr std::uint8_t kUnlockReportId = 6;
constexpr std::uint8_t kLimitReportId = 7;
constexpr std::size_t kReportPacketSize = 64;
// The sizes here include the report id in byte 0, so each is one more than the count in the
// descriptor: 134 + 1, and likewise 63 + 1, 7 + 1 and 4 + 1.
constexpr std::size_t kFeaturePacketSize = 135;
constexpr std::size_t kUnlockReportSize = 8;
constexpr std::size_t kLimitReportSize = 5;
constexpr std::size_t kMaxQueuedInput = 64;    // like the kernel's per-reader report buffer
constexpr std::size_t kMaxReceivedLog = 4096;  // reports kept for tests to inspect
// Frames from a request to its answer, indexed by the fillers sent after it: 8 with none, 5 with
// one, 2 with two or more.
constexpr std::int64_t kBurnerLatency[] = {8, 5, 2};
constexpr std::int64_t kBurnerEraseFrames = 4;
constexpr auto kControlTransfer = milliseconds(1);

std::int64_t BurnerLatency(int fillers) {
    return kBurnerLatency[std::min(fillers, 2)];
}

// Time the chip works before a feature answer is ready. An erase with byte 5 zero takes 3 ms;
// otherwise byte 6 adds to the time by whole eighths, so 20 gives 2 + 2 = 4 ms. The request must
// hold at least seven bytes, which setFeature's length check ensures.
milliseconds FeatureProcessing(std::span<const std::uint8_t> request) {
    switch (request[1]) {
        case CmdRead:
            return milliseconds(1);
        case CmdErase: {
            if (request[5] == 0) return milliseconds(3);
            return milliseconds(2 + request[6] / 8);
        }
        default:
            return milliseconds(2);
    }
}

// A Crash fault ends the program here, as kill -9 would: no handler, no restore, no atexit.
// What the request changed is in the flash file already (the page cache outlives the process).
void CrashIfDue(const std::vector<Fault>& faults) {
    for (const Fault& f : faults)
        if (f.kind == FaultKind::Crash) std::_Exit(kCrashExitStatus);
}

const char* ModelName(SimModel model) {
    switch (model) {
        case SimModel::Burner:
            return "Simulated external burner";
        case SimModel::BootLoader:
            return "Simulated boot loader";
        case SimModel::OnBoard:
            return "Simulated on-board product";
    }
    return "";
}

}  // namespace

// flash_ and rng_ are built from config_, so config_ has to be declared before them in the class.
// The seed makes the chance faults repeat from run to run.
SimDevice::SimDevice(int id, SimDeviceConfig config)
    : id_(id), config_(std::move(config)), flash_(config_.cpBlock), rng_(config_.seed) {
    if (config_.descriptor.empty()) config_.descriptor = ModelDescriptor(config_.model);
    info_.attributes.vendorId = config_.vendorId.value_or(ModelVendorId(config_.model));
    info_.attributes.productId = config_.productId.value_or(ModelProductId(config_.model));
    info_.attributes.versionNumber = config_.versionNumber.value_or(ModelVersion(config_.model));
    // A custom descriptor changes what the host is told, not what the device accepts: report
    // lengths and transport follow the model.
    const hid::ParseResult parsed = hid::ParseReportDescriptor(config_.descriptor);
    info_.capabilitiesKnown = parsed.error.empty();
    info_.capabilities = parsed.caps;
    info_.collections = parsed.collections;
    info_.serial = config_.serial.value_or("SIM" + std::to_string(id));
    info_.product = ModelName(config_.model);
    // Byte 0 holds the report id for good; the places that clear the answer start at byte 1 to
    // keep it.
    answer_.assign(kFeaturePacketSize, 0);
    answer_[0] = kPacketReportId;
}

ChipSettings SimDevice::settings() const {
    ChipSettings s;
    s.featureTransport = config_.model != SimModel::Burner;
    s.i2cBus = config_.i2cBus;
    // One past the last free address, so a bootLoaderFree of 0xFFFF gives 0x10000, the same limit
    // the burner has.
    s.limit = s.featureTransport ? std::uint32_t{config_.bootLoaderFree} + 1 : 0x10000;
    return s;
}

// Zero means the model has no such feature report; setFeature and getFeature then fail at once and
// take no bus time.
std::uint8_t SimDevice::featureReportLength(std::uint8_t id) const {
    switch (config_.model) {
        case SimModel::Burner:
            return 0;
        case SimModel::OnBoard:
            if (id == kUnlockReportId) return kUnlockReportSize;
            [[fallthrough]];
        case SimModel::BootLoader:
            if (id == kPacketReportId) return kFeaturePacketSize;
            if (id == kLimitReportId) return kLimitReportSize;
            return 0;
    }
    return 0;
}

void SimDevice::record(std::span<const std::uint8_t> report) {
    if (received_.size() == kMaxReceivedLog) received_.pop_front();
    received_.emplace_back(report.begin(), report.end());
}

// Advances the count of each armed fault that matches the command (0 matches any) and returns
// those that strike, so it must run once per request. With atRequest 3 and times 2, the third and
// fourth matching requests are hit; times 0 keeps hitting.
std::vector<Fault> SimDevice::dueFaults(std::uint8_t command) {
    std::vector<Fault> due;
    for (ArmedFault& a : faults_) {
        const Fault& f = a.fault;
        if (f.command != 0 && f.command != command) continue;
        ++a.seen;
        // Refusals are counted here but carried out by refuseFeatureWrite, which relies on this
        // count.
        if (a.seen < f.atRequest || f.kind == FaultKind::FeatureRefused) continue;
        bool hit = false;
        if (f.chancePercent > 0) {
            // Draws 0 to 99, so 25 hits on 0 to 24 and 100 hits each time. The times limit does
            // not apply to chance faults.
            hit = std::uniform_int_distribution<int>(0, 99)(rng_) < f.chancePercent;
        } else {
            hit = f.times == 0 || a.hits < f.times;
        }
        if (hit) {
            ++a.hits;
            due.push_back(f);
        }
    }
    return due;
}

// Runs before dueFaults, and a refused write returns before it is counted there, so the host's
// repeats stand for the same request. With atRequest 2 and three refusals left, the second request
// is refused three times and accepted on the fourth try.
bool SimDevice::refuseFeatureWrite(std::uint8_t command) {
    for (ArmedFault& a : faults_) {
        const Fault& f = a.fault;
        if (f.kind != FaultKind::FeatureRefused || a.refusalsLeft <= 0) continue;
        if (f.command != 0 && f.command != command) continue;
        // The current request is not in seen yet, hence the + 1.
        if (a.seen + 1 < f.atRequest) continue;
        --a.refusalsLeft;
        return true;
    }
    return false;
}

// Builds the failed result for the first fault of this kind, with the delay until the device
// returns. It leaves the plugged state alone; acting on the result is up to the caller.
std::optional<SimDevice::TransferResult> SimDevice::UnplugFor(const std::vector<Fault>& faults,
                                                              FaultKind kind,
                                                              Clock::time_point now) {
    for (const Fault& f : faults) {
        if (f.kind != kind) continue;
        TransferResult r{false, now, true, false};
        r.backAfterMs = std::max(0, f.value);
        return r;
    }
    return std::nullopt;
}

// Alters the answer in place, or returns false when the host is to get none. The fields used are
// command in byte 1, status in 2, address in 3 and 4 (low byte first), length in 5, data from 6
// and the checksum in the last byte.
bool SimDevice::ApplyAnswerFaults(const std::vector<Fault>& faults, std::vector<std::uint8_t>& a) {
    bool reseal = false;
    for (const Fault& f : faults) {
        switch (f.kind) {
            case FaultKind::AnswerLost:
            case FaultKind::Unplug:
            case FaultKind::UnplugAfter:
                return false;
            case FaultKind::WrongAddress: {
                // Carries into the high byte and wraps at 16 bits: 0x12FF becomes 0x1300, and
                // 0xFFFF becomes 0.
                const auto address = static_cast<std::uint16_t>((a[3] | (a[4] << 8)) + 1);
                a[3] = static_cast<std::uint8_t>(address & 0xFF);
                a[4] = static_cast<std::uint8_t>(address >> 8);
                reseal = true;
                break;
            }
            case FaultKind::WrongLength:
                ++a[5];
                reseal = true;
                break;
            case FaultKind::WrongCommand:
                // Without a value the lowest bit is flipped, so the command is sure to differ from
                // the real one.
                a[1] = f.value != 0 ? static_cast<std::uint8_t>(f.value)
                                    : static_cast<std::uint8_t>(a[1] ^ 1);
                reseal = true;
                break;
            case FaultKind::WrongStatus:
                a[2] = static_cast<std::uint8_t>(f.value);
                reseal = true;
                break;
            case FaultKind::WrongDataByte: {
                const std::size_t dataSize = a.size() - 7;
                // At least 1, so that the remainder below has no zero divisor, and at most the
                // data area, so that the checksum is not hit. With length 16 and value 20, data
                // byte 4 is changed.
                const std::size_t length = std::clamp<std::size_t>(a[5], 1, dataSize);
                a[6 + static_cast<std::size_t>(std::max(0, f.value)) % length] ^= 0x01;
                reseal = true;
                break;
            }
            default:
                break;  // timing faults and refusals act elsewhere
        }
    }
    // Sealing again leaves the wrong field as the one thing out of place. The checksum fault comes
    // after it, or the new seal would undo it.
    if (reseal) SealPacket(a);
    for (const Fault& f : faults)
        if (f.kind == FaultKind::BadChecksum) ++a.back();
    return true;
}

// Takes a burner's output report. The result tells whether the transfer worked, not whether an
// answer follows: a lost answer still returns ok, and the host finds out by waiting.
SimDevice::TransferResult SimDevice::writeOutput(std::span<const std::uint8_t> report,
                                                 const FrameClock& clock, Clock::time_point now) {
    TransferResult r{false, now};
    if (!plugged || config_.model != SimModel::Burner) return r;
    if (report.size() != kReportPacketSize || report[0] != kPacketReportId) return r;
    record(report);
    // One output report per frame: three sent during frame 10 go out in frames 10, 11 and 12, and
    // each is done at the start of the following frame.
    const std::int64_t frame = std::max(clock.frameAt(now), lastOutFrame_ + 1);
    lastOutFrame_ = frame;
    r.ok = true;
    r.doneAt = clock.frameStart(frame + 1);

    if (report[1] == CmdFiller) {
        // A filler wakes the firmware sooner, as long as the answer is not ready yet.
        if (!input_.empty() && input_.back().readyFrame > frame) {
            // Fillers speed up the newest request alone. For a request in frame 100, due in 108, a
            // filler in 101 makes it 105 and one more in 102 makes it 102; extra frames stay
            // added, and the answer cannot be ready before the filler's own frame.
            PendingInput& p = input_.back();
            ++p.fillers;
            p.readyFrame =
                std::max(frame, p.requestFrame + BurnerLatency(p.fillers) + p.extraFrames);
        }
        return r;
    }
    const std::vector<Fault> faults = dueFaults(report[1]);
    // Unplug strikes before the request touches the flash, UnplugAfter once the flash has changed
    // but before an answer is queued.
    if (auto u = UnplugFor(faults, FaultKind::Unplug, now)) return *u;
    ChipAnswer answer = HandleRequest(flash_, settings(), report);
    CrashIfDue(faults);
    // A chip whose flash file no longer holds what it does answers nothing more.
    if (flash_.FileFailed()) return r;
    if (auto u = UnplugFor(faults, FaultKind::UnplugAfter, now)) return *u;
    if (!ApplyAnswerFaults(faults, answer.bytes)) return r;
    // Extra time is counted in frames here, where setFeature counts a Slow fault in milliseconds.
    // An erase sent in frame 100 without fillers is ready in 100 + 8 + 4 = 112.
    std::int64_t extra = report[1] == CmdErase ? kBurnerEraseFrames : 0;
    for (const Fault& f : faults)
        if (f.kind == FaultKind::Slow) extra += std::max(0, f.value);
    if (input_.size() == kMaxQueuedInput) return r;  // the host's buffer is full: dropped
    input_.push_back(
        PendingInput{std::move(answer.bytes), frame, extra, 0, frame + BurnerLatency(0) + extra});
    return r;
}

// Uses the same sum as takeInput, so a caller that waits until this time finds the report there;
// change both together. Input reports also go one per frame and arrive at the frame's end: ready
// in 108 with 108 already taken means frame 109, arriving at the start of 110.
std::optional<Clock::time_point> SimDevice::nextInputArrival(const FrameClock& clock) const {
    if (input_.empty()) return std::nullopt;
    const std::int64_t inFrame = std::max(input_.front().readyFrame, lastInFrame_ + 1);
    return clock.frameStart(inFrame + 1);
}

// Returns the size of the oldest report that has arrived, or 0. A report still under way lowers
// wakeAt to its arrival and leaves an earlier time as it is. A short buffer gets the first bytes
// and the rest is lost, as the report leaves the queue.
int SimDevice::takeInput(std::span<std::uint8_t> buf, const FrameClock& clock,
                         Clock::time_point now, Clock::time_point& wakeAt) {
    if (input_.empty()) return 0;
    const PendingInput& head = input_.front();
    const std::int64_t inFrame = std::max(head.readyFrame, lastInFrame_ + 1);
    const Clock::time_point arrives = clock.frameStart(inFrame + 1);
    if (now < arrives) {
        wakeAt = std::min(wakeAt, arrives);
        return 0;
    }
    const std::size_t n = std::min(buf.size(), head.report.size());
    std::copy_n(head.report.begin(), n, buf.begin());
    lastInFrame_ = inFrame;
    input_.pop_front();
    return static_cast<int>(n);
}

// Reads away what has arrived by now. A report still on its way stays queued and reaches the new
// owner.
void SimDevice::onCheckOut(const FrameClock& clock, Clock::time_point now) {
    std::vector<std::uint8_t> scratch(kReportPacketSize);
    Clock::time_point ignored = now;
    while (takeInput(scratch, clock, now, ignored) > 0) {
    }
}

// Drops what a device loses with its power: queued input, the answers and the unlocked state, so
// that an on-board product must be unlocked again. The flash, the armed faults and the received
// log stay.
void SimDevice::onUnplug() {
    plugged = false;
    checkedOut = false;
    input_.clear();
    std::fill(answer_.begin() + 1, answer_.end(), std::uint8_t{0});
    hasPending_ = false;
    stalePolls_ = 0;
    unlocked_ = false;
    unlockStep_ = 0;
}

// Takes one row of the unlock sequence: a zero row, then the eight key rows in order. unlockStep_
// is 0 before the zero row, 1 after it and one more per matching row, so 9 means unlocked. The
// return value becomes the transfer's success.
bool SimDevice::unlockRow(std::span<const std::uint8_t> report) {
    if (unlocked_) return false;  // in download mode the product no longer listens for it
    const auto row = report.subspan(1, 7);
    const bool zero = std::all_of(row.begin(), row.end(), [](std::uint8_t b) { return b == 0; });
    if (unlockStep_ >= 1 && config_.unlockKey.size() == 56) {
        // Step 1 compares key bytes 0 to 6, step 3 bytes 14 to 20 and step 8 bytes 49 to 55; the
        // size test above keeps this within the key.
        const auto key =
            std::span<const std::uint8_t>(config_.unlockKey).subspan((unlockStep_ - 1) * 7, 7);
        if (std::equal(row.begin(), row.end(), key.begin())) {
            if (++unlockStep_ == 9) unlocked_ = true;
            return true;
        }
    }
    unlockStep_ = zero ? 1 : 0;  // the zero row (re)starts the sequence
    return zero;
}

SimDevice::TransferResult SimDevice::setFeature(std::span<const std::uint8_t> report,
                                                Clock::time_point now) {
    TransferResult r{false, now};
    if (!plugged || report.empty()) return r;
    const std::uint8_t length = featureReportLength(report[0]);
    if (length == 0) return r;
    // Reads and writes share one control pipe: a transfer starts when the previous one is done, so
    // two issued together finish after 1 ms and 2 ms.
    const Clock::time_point start = std::max(now, controlFreeAt_);
    controlFreeAt_ = start + kControlTransfer;
    r.doneAt = controlFreeAt_;
    // A wrong size fails after taking its bus time, and is not recorded.
    if (report.size() != length) return r;
    // Recorded before the lock and refusal checks, so the log also shows the writes the device
    // turns down.
    record(report);

    if (report[0] == kUnlockReportId) {
        r.ok = unlockRow(report);
        return r;
    }
    // The limit report can be read but not written.
    if (report[0] != kPacketReportId) return r;
    if (config_.model == SimModel::OnBoard && !unlocked_) return r;
    if (refuseFeatureWrite(report[1])) return r;
    const std::vector<Fault> faults = dueFaults(report[1]);
    if (auto u = UnplugFor(faults, FaultKind::Unplug, now)) return *u;
    r.ok = true;
    ChipAnswer answer = HandleRequest(flash_, settings(), report);
    CrashIfDue(faults);
    // The write itself still succeeds, but the host will poll and find no answer.
    if (flash_.FileFailed()) {
        std::fill(answer_.begin() + 1, answer_.end(), std::uint8_t{0});
        hasPending_ = false;
        return r;
    }
    if (auto u = UnplugFor(faults, FaultKind::UnplugAfter, now)) return *u;
    if (answer.restart) {
        // The chip leaves download mode without answering; the product re-enumerates.
        unlocked_ = false;
        unlockStep_ = 0;
        r.restart = config_.model == SimModel::OnBoard;
        return r;
    }
    auto ready = r.doneAt + FeatureProcessing(report);
    stalePolls_ = 0;
    for (const Fault& f : faults) {
        if (f.kind == FaultKind::Slow) ready += milliseconds(std::max(0, f.value));
        // The number of due polls that still show the old answer: with 2, the third one gets the
        // new answer. A negative value keeps the old one until the next request.
        if (f.kind == FaultKind::StaleAnswer) stalePolls_ = f.value;
    }
    // Taking a request clears the answer report until the new answer is ready: the host
    // finds its answer by the command byte alone, so an old answer to the same command must
    // not stay visible.  A stale-answer fault is exactly a device that forgets to.
    if (stalePolls_ == 0) std::fill(answer_.begin() + 1, answer_.end(), std::uint8_t{0});
    // Also discards an answer still pending from an earlier request, so that it cannot be taken
    // for this one's.
    if (!ApplyAnswerFaults(faults, answer.bytes)) {
        hasPending_ = false;
        return r;
    }
    // There is a single slot, so a new request replaces an answer the host has not fetched.
    pending_ = std::move(answer.bytes);
    pendingAt_ = ready;
    hasPending_ = true;
    return r;
}

// Reads the report named by buf[0]. Polling too early is no failure: the host gets ok and, after
// the usual clearing, zeros behind the report id.
SimDevice::TransferResult SimDevice::getFeature(std::span<std::uint8_t> buf,
                                                Clock::time_point now) {
    TransferResult r{false, now};
    if (!plugged || buf.empty()) return r;
    const std::uint8_t id = buf[0];
    const std::uint8_t length = featureReportLength(id);
    if (length == 0) return r;
    const Clock::time_point start = std::max(now, controlFreeAt_);
    controlFreeAt_ = start + kControlTransfer;
    r.doneAt = controlFreeAt_;
    r.ok = true;
    std::vector<std::uint8_t> report(length, 0);
    report[0] = id;
    if (id == kPacketReportId) {
        // Readiness is judged at the start of the transfer: an answer that becomes ready while the
        // poll is running is seen by the next poll.
        if (hasPending_ && start >= pendingAt_) {
            if (stalePolls_ == 0) {
                // Copied into answer_, where it stays, so reading again returns the same answer
                // until a new request clears it.
                answer_ = pending_;
                hasPending_ = false;
            } else if (stalePolls_ > 0) {
                --stalePolls_;
            }
        }
        report = answer_;
    } else if (id == kLimitReportId) {
        // Low byte first; the last two bytes of the report stay zero.
        report[1] = static_cast<std::uint8_t>(config_.bootLoaderFree & 0xFF);
        report[2] = static_cast<std::uint8_t>(config_.bootLoaderFree >> 8);
    }
    // A longer buffer is zero-filled past the report, and a shorter one gets the first bytes.
    std::fill(buf.begin(), buf.end(), std::uint8_t{0});
    std::copy_n(report.begin(), std::min(buf.size(), report.size()), buf.begin());
    return r;
}

}  // namespace tq::sim
