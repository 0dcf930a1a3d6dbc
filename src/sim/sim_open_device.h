#pragma once
// A checked-out simulated device.  Internal to the simulator: SimController hands these out.
//
// In real time a read thread waits for each input report and hands it to the pump's thread.
// In virtual time there is no thread: each report is handed over by a callback of the time
// source at the time it reaches the host, one report per callback, so that the core sees
// them one at a time, as the read thread's hand-over gives them.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "hid/hid.h"
#include "hid/read_thread.h"
#include "sim/sim_device.h"
#include "sim/sim_world.h"

namespace tq::sim {

class SimOpenDevice final : public hid::OpenDevice {
  public:
    /// The device must have been checked out (SimDevice::checkedOut set) by the caller.
    SimOpenDevice(std::shared_ptr<SimWorld> world, std::shared_ptr<SimDevice> device,
                  int generation, hid::DeviceInfo info);
    /// Checks the device in; reports still on their way are no longer handed over.
    ~SimOpenDevice() override;

    SimOpenDevice(const SimOpenDevice&) = delete;
    SimOpenDevice& operator=(const SimOpenDevice&) = delete;

    [[nodiscard]] const hid::DeviceInfo& info() const override { return info_; }
    bool writeOutput(std::span<const std::uint8_t> report) override;
    bool setFeature(std::span<const std::uint8_t> report) override;
    bool getFeature(std::span<std::uint8_t> buf) override;

  private:
    /// What the hand-over callbacks share with the device; guarded by the world's lock.
    struct Link {
        bool closing = false;
        std::uint64_t ticket = 0;              ///< virtual time: the callback that counts
        std::optional<std::uint32_t> armedAt;  ///< when that callback runs
    };

    [[nodiscard]] bool alive() const;
    /// Runs one transfer under the lock, then blocks the caller until it has ended.
    template <typename Fn>
    bool transfer(bool mayAnswer, Fn&& fn);
    /// Runs the device-data handler with one whole report (report id in byte 0).
    void handOver(std::span<const std::uint8_t> report);

    // Virtual time.  With the lock held: makes sure a callback runs when the next input
    // report reaches the host (one already due by then is enough).
    void armDeliveryLocked();
    /// The callback: hands over the report that has arrived, if any, and arms the next.
    void deliverOne();

    static int Read(SimWorld& world, SimDevice& device, int generation, const bool& closing,
                    std::span<std::uint8_t> buf, int timeoutMs);

    std::shared_ptr<SimWorld> world_;
    std::shared_ptr<SimDevice> device_;
    int generation_;
    hid::DeviceInfo info_;
    std::shared_ptr<Link> link_;
    std::unique_ptr<hid::ReadThread> reader_;  ///< real time only
};

}  // namespace tq::sim
