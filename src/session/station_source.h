#pragma once
// Where a station's boards show up (StationSource, session/station_loop.h): the real back end,
// watched on the front end's pump, with a back end of its own for each slot's place; or the
// simulator, one simulated device per slot (--simulate --count N: nodes sim:1 to sim:N), each
// on a simulator of its own made on the slot's pump, so that a test or the station's simulated
// operator can take it out and seat it again.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/station_loop.h"
#include "sim/sim_controller.h"

namespace tq {

/// --count simulated devices, a slot each (serials SIM1..SIMn, the --fault faults armed on
/// each as it is made).  Every place is there from the start, plugged in.
class SimulatedStationSource final : public StationSource {
  public:
    /// None, with the reason in *error, when a simulated device cannot be made.
    static std::unique_ptr<SimulatedStationSource> Make(
        const RunOptions& options, const std::vector<std::uint8_t>& configuredKey,
        std::string* error);

    void watch(EventPump&, std::function<void()>) override {}
    std::vector<std::string> places(const std::vector<DeviceEntry>& table,
                                    DownloadMode mode) override;
    std::optional<Link> open(const std::string& place,
                             const std::vector<std::uint8_t>& configuredKey,
                             std::string* error) override;
    void unwatch() override {}

    /// The n-th slot's simulator (from 1) and its device's id, also once its slot is open.
    [[nodiscard]] sim::SimController* simulator(int n) const;
    [[nodiscard]] int deviceId(int n) const;
    [[nodiscard]] int count() const { return static_cast<int>(simulators_.size()); }

  private:
    std::vector<std::optional<Link>> links_;  ///< handed over as their slots open
    std::vector<sim::SimController*> simulators_;
    std::vector<int> ids_;
};

/// The real back end: a controller watched on the front end's pump, and for each slot a
/// back end of its own that shows only the slot's place.
class HidStationSource final : public StationSource {
  public:
    void watch(EventPump& pump, std::function<void()> changed) override;
    std::vector<std::string> places(const std::vector<DeviceEntry>& table,
                                    DownloadMode mode) override;
    std::optional<Link> open(const std::string& place,
                             const std::vector<std::uint8_t>& configuredKey,
                             std::string* error) override;
    void unwatch() override;

  private:
    BackEnd watcher_;
};

}  // namespace tq
