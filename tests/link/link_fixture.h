#pragma once
// A session wired to the scripted fake controller and the fake-clock pump, with devices that
// answer like sound ones unless a test tells them otherwise.

#include <gtest/gtest.h>

#include "link/discovery.h"
#include "link/transport.h"
#include "support/fake_clock_pump.h"
#include "support/fake_hid.h"
#include "support/recording_panel.h"

namespace tq::test {

/// The answer a sound device gives to a request: its head with the status, the request's
/// data (a write echo), a fresh checksum.
template <std::size_t Size>
Packet<Size> SoundAnswer(std::span<const std::uint8_t> request, std::uint8_t status = 0) {
    Packet<Size> p;
    std::copy_n(request.begin(), std::min(request.size(), Size), p.bytes.begin());
    p.setStatus(status);
    p.setChecksum(PacketChecksum(p));
    return p;
}

inline Bytes ToBytes(const auto& packet) {
    return Bytes(packet.bytes.begin(), packet.bytes.end());
}

/// The session and its fakes; a test may make several.
struct LinkRig {
    LinkRig() {
        s.link.DeviceTable = ExampleTable();
        s.state.Started = true;
        AttachController(s);
    }

    /// Plugs the device of a table row (without a change notice) and scans, so that it is
    /// ActiveDevice when it fits the selected mode.
    int Connect(std::size_t row, FakeDevice device = {}) {
        device.info = DeviceInfoFor(s.link.DeviceTable.at(row));
        const int id = hid.plug(std::move(device), false);
        OnDeviceChange(s);
        return id;
    }

    /// A burner whose answers come from answer(request); filler copies get no answer.
    int ConnectBurner(std::function<std::vector<Bytes>(std::span<const std::uint8_t>)> answer) {
        FakeDevice d;
        d.onOutput = [answer](std::span<const std::uint8_t> r) {
            return r[1] == CmdFiller ? std::vector<Bytes>{} : answer(r);
        };
        return Connect(0, std::move(d));
    }
    int ConnectSoundBurner() {
        return ConnectBurner(
            [](auto r) { return std::vector<Bytes>{ToBytes(SoundAnswer<64>(r))}; });
    }

    /// A feature device (boot loader by default) whose feature report holds what answer()
    /// makes of the last request it accepted.
    int ConnectFeatureDevice(std::function<FeaturePacket(std::span<const std::uint8_t>)> answer,
                             std::size_t row = 1) {
        auto last = std::make_shared<Bytes>();
        FakeDevice d;
        d.onSetFeature = [last](std::span<const std::uint8_t> r) {
            last->assign(r.begin(), r.end());
            return true;
        };
        d.onGetFeature = [last, answer](std::span<std::uint8_t> buf) {
            if (last->empty()) return false;
            const FeaturePacket p = answer(*last);
            std::copy_n(p.bytes.begin(), std::min(buf.size(), p.bytes.size()), buf.begin());
            return true;
        };
        return Connect(row, std::move(d));
    }

    std::vector<std::pair<std::string, Colour>> Log() const {
        std::vector<std::pair<std::string, Colour>> out;
        for (const auto& e : panel.log) out.emplace_back(e.text, e.colour);
        return out;
    }

    RecordingPanel panel;
    FakeClockPump pump;
    FakeController hid{pump};
    Session s{panel, pump, &hid};
};

class LinkTest : public ::testing::Test, public LinkRig {};

}  // namespace tq::test
