#include "session/station_source.h"

namespace tq {

namespace {

// Shows only the devices at place, whatever their arrival count.
FilteredController::Predicate AtPlace(const std::string& place) {
    return [place](const hid::DeviceInfo& info) { return StationPlaceOf(info.path) == place; };
}

}  // namespace

std::string StationPlaceOf(const std::string& path) {
    // A simulated device's path is sim:ID:N, N counting its arrivals.
    if (path.rfind("sim:", 0) == 0) {
        const auto colon = path.rfind(':');
        if (colon > 3) return path.substr(0, colon);
    }
    return path;
}

std::unique_ptr<StationSource> MakeStationSource(const RunOptions& options,
                                                 const std::vector<std::uint8_t>& configuredKey,
                                                 std::string* error) {
    if (options.simulate) return SimulatedStationSource::Make(options, configuredKey, error);
    {
        // The reason there is no real back end (a build without hidapi) is told here, before
        // the station starts.
        QueuePump probePump;
        if (!MakeBackEnd(probePump, std::nullopt, {}, error).controller) return nullptr;
    }
    return std::make_unique<HidStationSource>();
}

std::unique_ptr<SimulatedStationSource> SimulatedStationSource::Make(
    const RunOptions& options, const std::vector<std::uint8_t>& configuredKey, std::string* error) {
    auto source = std::make_unique<SimulatedStationSource>();
    const auto simulate = SimulationOf(options, error);
    if (!simulate) return nullptr;
    for (int i = 1; i <= options.count; ++i) {
        Link link;
        link.pump = std::make_unique<QueuePump>();
        SimulationSettings settings = SimulationSettingsOf(options, configuredKey);
        settings.serial = "SIM" + std::to_string(i);
        settings.firstNumber = i;  // its node sim:i, as list --simulate --count shows it
        link.backend = MakeBackEnd(*link.pump, simulate, settings, error);
        if (!link.backend.controller) return nullptr;
        link.unlockKey = link.backend.sessionKey(configuredKey);
        link.controller = std::make_unique<FilteredController>(*link.backend.controller,
                                                               AtPlace("sim:" + std::to_string(i)));
        source->simulators_.push_back(link.backend.simulator);
        source->ids_.push_back(link.backend.simulated->id());
        source->links_.push_back(std::move(link));
    }
    return source;
}

std::vector<std::string> SimulatedStationSource::places(const std::vector<DeviceEntry>&,
                                                        DownloadMode) {
    // A slot for every simulated device from the start, whether it is seated or not.
    std::vector<std::string> all;
    for (std::size_t i = 1; i <= links_.size(); ++i) all.push_back("sim:" + std::to_string(i));
    return all;
}

std::optional<StationSource::Link> SimulatedStationSource::open(const std::string& place,
                                                                const std::vector<std::uint8_t>&,
                                                                std::string* error) {
    for (std::size_t i = 0; i < links_.size(); ++i) {
        if (place != "sim:" + std::to_string(i + 1) || !links_[i]) continue;
        std::optional<Link> link = std::move(links_[i]);
        links_[i].reset();
        return link;
    }
    if (error != nullptr) *error = "no simulated device at " + place;
    return std::nullopt;
}

sim::SimController* SimulatedStationSource::simulator(int n) const {
    return n >= 1 && n <= count() ? simulators_[static_cast<std::size_t>(n - 1)] : nullptr;
}

int SimulatedStationSource::deviceId(int n) const {
    return n >= 1 && n <= count() ? ids_[static_cast<std::size_t>(n - 1)] : -1;
}

void HidStationSource::watch(EventPump& pump, std::function<void()> changed) {
    watcher_ = MakeBackEnd(pump, std::nullopt, {}, nullptr);
    if (watcher_.controller) watcher_.controller->setDeviceChangeHandler(std::move(changed));
}

std::vector<std::string> HidStationSource::places(const std::vector<DeviceEntry>& table,
                                                  DownloadMode mode) {
    std::vector<std::string> found;
    if (!watcher_.controller) return found;
    for (const auto& d :
         MatchingDevices(ListAcceptedDevices(*watcher_.controller, table), mode, {}))
        found.push_back(StationPlaceOf(d.path));
    return found;
}

std::optional<StationSource::Link> HidStationSource::open(
    const std::string& place, const std::vector<std::uint8_t>& configuredKey, std::string* error) {
    Link link;
    link.pump = std::make_unique<QueuePump>();
    link.backend = MakeBackEnd(*link.pump, std::nullopt, {}, error);
    if (!link.backend.controller) return std::nullopt;
    link.unlockKey = configuredKey;
    link.controller =
        std::make_unique<FilteredController>(*link.backend.controller, AtPlace(place));
    return link;
}

void HidStationSource::unwatch() {
    if (watcher_.controller) watcher_.controller->setDeviceChangeHandler({});
    watcher_ = BackEnd{};
}

}  // namespace tq
