#include "session/station_loop.h"

namespace tq {

struct StationLoop::State {
    bool stopped = true;
};

std::string StationPlaceOf(const std::string& path) {
    if (path.rfind("sim:", 0) == 0) {
        const auto colon = path.rfind(':');
        if (colon > 3) return path.substr(0, colon);
    }
    return path;
}

std::unique_ptr<StationSource> MakeStationSource(const RunOptions&, std::string* error) {
    if (error != nullptr) *error = "not yet";
    return nullptr;
}

std::string RunStationBoardQuietly(StationBoard&, RunOutcome&, const BoardCommand&) {
    return {};
}

bool IsTransportFailure(const RunOutcome&) {
    return false;
}

StationLoop::StationLoop(EventPump&, StationSetup, StationEvents, std::unique_ptr<StationSource>)
    : state_(std::make_shared<State>()) {}
StationLoop::~StationLoop() = default;
std::optional<std::string> StationLoop::start() {
    return std::string("not yet");
}
void StationLoop::stop() {}
void StationLoop::interrupt(int) {}
bool StationLoop::stopped() const {
    return state_->stopped;
}
bool StationLoop::calibrationExposed() const {
    return false;
}
StationCounts StationLoop::counts() const {
    return {};
}
bool StationLoop::closeAsked() const {
    return false;
}

}  // namespace tq
