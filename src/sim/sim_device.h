#pragma once
// One simulated device: its identity, flash, protocol state, USB timing and faults.  Used by
// SimController only; every member function runs with the controller's lock held and never
// blocks; the times it returns tell the caller how long to block, as a real transfer would.
//
// Timing, in 1 ms USB full-speed frames counted from the controller's start:
//  - an output report takes the next free OUT frame (one per frame) and the write returns at
//    the end of that frame; an input report takes the next free IN frame at or after the
//    frame its answer is ready, and reaches the host at the end of it;
//  - a feature report is a control transfer of 1 ms; transfers to one device do not overlap.
//
// The burner's answer latency: its firmware looks at its OUT endpoint only every 8 ms unless
// reports keep arriving behind a request; each report after the request wakes it sooner.
// The answer is ready kBurnerLatency[k] frames after the request's frame, k the number of
// fillers received so far (0: 8, 1: 5, 2 or more: 2), plus 4 frames for a block erase.
// A filler that arrives after the answer is ready is dropped.  So with FillerCount k a
// request costs about max(k + 1, latency + 1) frames: 9, 6, 3 and 4 ms for k = 0..3, and
// FillerCount 2 is clearly the fastest.
//
// The feature models' answer is ready after a processing time counted from the end of the
// SetFeature transfer: 1 ms for a read, 2 ms for init and write, 2 ms + 1 ms per 8 pages for
// an erase (3 ms for Clear Parameter).  Taking a request clears the answer report (zeros
// after the report id) until the new answer is ready; the host tells its answer from an old
// one only by the command byte, so an old answer to the same command must not stay visible.
//
// A device whose flash is kept in a file (FlashModel::KeepInFile) stops answering once writing
// that file has failed: the file no longer holds what the chip does, and a run that went on
// would leave it silently wrong.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "hid/hid.h"
#include "sim/flash_model.h"
#include "sim/sim_chip.h"
#include "sim/sim_config.h"

namespace tq::sim {

using Clock = std::chrono::steady_clock;

/// Frame arithmetic from a fixed start.
struct FrameClock {
    Clock::time_point epoch;
    [[nodiscard]] std::int64_t frameAt(Clock::time_point t) const {
        return std::chrono::duration_cast<std::chrono::microseconds>(t - epoch).count() / 1000;
    }
    [[nodiscard]] Clock::time_point frameStart(std::int64_t frame) const {
        return epoch + std::chrono::microseconds(frame * 1000);
    }
};

class SimDevice {
  public:
    SimDevice(int id, SimDeviceConfig config);

    struct TransferResult {
        bool ok = false;
        Clock::time_point doneAt;      ///< when the transfer ends (the caller blocks until then)
        bool unplug = false;           ///< an Unplug fault hit: the device leaves the bus now
        bool restart = false;          ///< the product restarts and re-enumerates
        std::int32_t backAfterMs = 0;  ///< after an unplug: back on the bus this much later
    };

    TransferResult writeOutput(std::span<const std::uint8_t> report, const FrameClock& clock,
                               Clock::time_point now);
    /// Copies the next input report that has reached the host by now into buf and returns its
    /// length; otherwise 0 and, if one is on its way, sets wakeAt to when it arrives.
    int takeInput(std::span<std::uint8_t> buf, const FrameClock& clock, Clock::time_point now,
                  Clock::time_point& wakeAt);
    /// When the next input report reaches the host (it may have already), as things stand:
    /// a filler can still bring it forward.  Nothing when no report is on its way.
    [[nodiscard]] std::optional<Clock::time_point> nextInputArrival(const FrameClock& clock) const;
    TransferResult setFeature(std::span<const std::uint8_t> report, Clock::time_point now);
    TransferResult getFeature(std::span<std::uint8_t> buf, Clock::time_point now);

    /// A new reader.  Input reports wait for a reader (in the system's buffer, or in the
    /// device's endpoint while nobody polls it) also when the program that sent the request
    /// has gone; the back end's check-out discards those that have reached the host by now, as
    /// the real back end does when it opens a device.  A report still on its way, such as the
    /// answer to an erase that a killed program sent, reaches the new reader.
    void onCheckOut(const FrameClock& clock, Clock::time_point now);
    /// Leaves the bus: pending answers, unlock state and the answer report are lost.
    void onUnplug();

    void arm(const Fault& fault) { faults_.push_back(ArmedFault{fault, 0, 0, fault.value}); }
    void clearFaults() { faults_.clear(); }

    [[nodiscard]] int id() const { return id_; }
    [[nodiscard]] const SimDeviceConfig& config() const { return config_; }
    [[nodiscard]] const hid::DeviceInfo& info() const { return info_; }
    FlashModel& flash() { return flash_; }
    [[nodiscard]] const std::deque<std::vector<std::uint8_t>>& received() const {
        return received_;
    }

    bool plugged = true;
    bool removed = false;  ///< taken away for good by SimController::remove
    bool checkedOut = false;
    int generation = 0;  ///< grows at each arrival; an open device of an older one is dead

  private:
    struct ArmedFault {
        Fault fault;
        std::uint32_t seen;  ///< matching requests since arming
        std::uint32_t hits;
        std::int32_t refusalsLeft;
    };
    struct PendingInput {
        std::vector<std::uint8_t> report;
        std::int64_t requestFrame;
        std::int64_t extraFrames;  ///< processing and Slow faults, on top of the wake-up
        int fillers;
        std::int64_t readyFrame;
    };
    /// The faults that hit a request with this command (and counts it for every fault).
    std::vector<Fault> dueFaults(std::uint8_t command);
    bool refuseFeatureWrite(std::uint8_t command);
    /// The unplug that one of the faults asks for, before (Unplug) or after (UnplugAfter) the
    /// request is carried out; nullopt when none does.
    static std::optional<TransferResult> UnplugFor(const std::vector<Fault>& faults, FaultKind kind,
                                                   Clock::time_point now);
    /// Applies answer faults; false when the answer is lost.
    static bool ApplyAnswerFaults(const std::vector<Fault>& faults,
                                  std::vector<std::uint8_t>& answer);
    void record(std::span<const std::uint8_t> report);
    bool unlockRow(std::span<const std::uint8_t> report);
    [[nodiscard]] ChipSettings settings() const;
    [[nodiscard]] std::uint8_t featureReportLength(std::uint8_t id) const;

    int id_;
    SimDeviceConfig config_;
    hid::DeviceInfo info_;
    FlashModel flash_;
    std::mt19937 rng_;
    std::vector<ArmedFault> faults_;
    std::deque<std::vector<std::uint8_t>> received_;

    // Report transport (burner)
    std::deque<PendingInput> input_;
    std::int64_t lastOutFrame_ = -1;
    std::int64_t lastInFrame_ = -1;

    // Feature transport
    Clock::time_point controlFreeAt_{};
    std::vector<std::uint8_t> answer_;   ///< what GetFeature(5) returns now
    std::vector<std::uint8_t> pending_;  ///< the next answer, visible from pendingAt_
    Clock::time_point pendingAt_{};
    bool hasPending_ = false;
    std::int32_t stalePolls_ = 0;
    bool unlocked_ = false;
    int unlockStep_ = 0;
};

}  // namespace tq::sim
