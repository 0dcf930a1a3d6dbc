#pragma once
// A simulator with a queue pump, and helpers to run single requests through the HID
// interface the way the transports do, at packet level.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/queue_pump.h"
#include "link/packets.h"
#include "sim/sim_controller.h"

namespace tq::sim::testing {

/// A 56-byte unlock key for tests (any value works; the device is configured with it).
inline std::vector<std::uint8_t> TestKey() {
    std::vector<std::uint8_t> key(56);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i * 7);
    return key;
}

inline SimDeviceConfig Config(SimModel model) {
    SimDeviceConfig c;
    c.model = model;
    if (model == SimModel::OnBoard) c.unlockKey = TestKey();
    return c;
}

template <typename P>
P MakePacket(std::uint8_t command, std::uint16_t address, std::uint8_t length,
             std::vector<std::uint8_t> data = {}, std::uint8_t parameter = 0) {
    P p;
    p.setReportId(5);
    p.setCommand(command);
    p.setStatus(parameter);
    p.setAddress(address);
    p.setLength(length);
    std::copy_n(data.begin(), std::min(data.size(), P::kDataSize), p.data().begin());
    p.setChecksum(PacketChecksum(p));
    return p;
}

class SimFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        sim.setDeviceDataHandler(
            [this](hid::OpenDevice&, std::uint8_t id, std::span<const std::uint8_t> data) {
                std::vector<std::uint8_t> report{id};
                report.insert(report.end(), data.begin(), data.end());
                inputs.push_back(std::move(report));
            });
        sim.setDeviceChangeHandler([this] { ++changes; });
    }

    /// Runs the pump until pred holds or ms have passed; returns pred().
    template <typename Pred>
    bool PumpUntil(Pred pred, std::uint32_t ms = 2000) {
        const std::uint32_t deadline = pump.tickMs() + ms;
        while (!pred()) {
            if (static_cast<std::int32_t>(deadline - pump.tickMs()) <= 0) return pred();
            pump.waitForEvents(deadline);
        }
        return true;
    }

    /// Checks out the device with this id; nullptr when it is not listed or not free.
    std::unique_ptr<hid::OpenDevice> Open(int id) {
        const std::string prefix = "sim:" + std::to_string(id) + ":";
        int index = -1;
        sim.enumerate([&](const hid::DeviceInfo& info, int i) {
            if (info.path.rfind(prefix, 0) == 0) index = i;
            return index < 0;
        });
        return index < 0 ? nullptr : sim.checkOutByIndex(index);
    }

    /// One report transaction: request, fillers, then the next input report (or none).
    std::optional<ReportPacket> Transact(hid::OpenDevice& dev, const ReportPacket& request,
                                         int fillers = 0, std::uint32_t timeoutMs = 500) {
        inputs.clear();
        if (!dev.writeOutput(request.bytes)) return std::nullopt;
        ReportPacket filler = request;
        filler.setCommand(CmdFiller);
        for (int i = 0; i < fillers; ++i) dev.writeOutput(filler.bytes);
        if (!PumpUntil([&] { return !inputs.empty(); }, timeoutMs)) return std::nullopt;
        ReportPacket answer;
        if (inputs.front().size() != answer.bytes.size()) return std::nullopt;
        std::copy(inputs.front().begin(), inputs.front().end(), answer.bytes.begin());
        return answer;
    }

    /// One feature transaction: SetFeature (up to maxTries), then GetFeature polls until the
    /// report carries the request's command (at most maxPolls).
    std::optional<FeaturePacket> TransactFeature(hid::OpenDevice& dev, const FeaturePacket& request,
                                                 int maxTries = 101, int maxPolls = 101) {
        bool sent = false;
        for (int i = 0; i < maxTries && !sent; ++i) sent = dev.setFeature(request.bytes);
        if (!sent) return std::nullopt;
        for (int i = 0; i < maxPolls; ++i) {
            FeaturePacket answer;
            answer.setReportId(5);
            answer.setCommand(static_cast<std::uint8_t>(~request.command()));
            if (dev.getFeature(answer.bytes) && answer.command() == request.command())
                return answer;
            pump.sleepMs(1);
        }
        return std::nullopt;
    }

    QueuePump pump;
    SimController sim{pump};
    std::vector<std::vector<std::uint8_t>> inputs;
    int changes = 0;
};

}  // namespace tq::sim::testing
