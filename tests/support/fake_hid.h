#pragma once
// A scripted HID controller for tests: devices are plugged and unplugged by the test, and
// each answers output and feature reports from a function the test provides.  Input reports
// reach the data handler through the pump, as a back end's read thread hands them over.

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "app/event_pump.h"
#include "hid/hid.h"
#include "link/link_state.h"

namespace tq::test {

using Bytes = std::vector<std::uint8_t>;

struct FakeDevice {
    hid::DeviceInfo info;
    /// Answers to one output report: the input reports to hand over (report id in byte 0).
    std::function<std::vector<Bytes>(std::span<const std::uint8_t>)> onOutput;
    /// Whether the device accepts a feature report.
    std::function<bool(std::span<const std::uint8_t>)> onSetFeature;
    /// Fills buf with the feature report whose id is in buf[0]; false when the read fails.
    std::function<bool(std::span<std::uint8_t>)> onGetFeature;
    bool openable = true;
};

class FakeController : public hid::Controller {
  public:
    explicit FakeController(EventPump& pump) : pump_(pump) {}
    ~FakeController() override { *alive_ = false; }

    /// Adds a device at the end of the list; with notify the device-change handler is queued.
    int plug(FakeDevice device, bool notify = true) {
        const int id = nextId_++;
        devices_.push_back({id, std::move(device)});
        if (notify) notifyChange();
        return id;
    }
    /// Removes a device; an open handle to it fails from now on.
    void unplug(int id, bool notify = true) {
        std::erase_if(devices_, [id](const auto& d) { return d.first == id; });
        if (notify) notifyChange();
    }
    void notifyChange() {
        pump_.post([this, alive = alive_] {
            if (*alive && changeHandler_) changeHandler_();
        });
    }
    /// Queues an input report of a device for the data handler (dropped if not checked out).
    void sendInput(int id, Bytes report) {
        pump_.post([this, alive = alive_, id, report = std::move(report)] {
            if (!*alive || !dataHandler_) return;
            auto it = open_.find(id);
            if (it == open_.end()) return;
            dataHandler_(*it->second, report.at(0),
                         std::span<const std::uint8_t>(report).subspan(1));
        });
    }
    FakeDevice* device(int id) {
        for (auto& d : devices_)
            if (d.first == id) return &d.second;
        return nullptr;
    }
    [[nodiscard]] bool isOpen(int id) const { return open_.count(id) != 0; }

    std::vector<Bytes> outputs;      ///< every output report written, in order
    std::vector<Bytes> featuresSet;  ///< every feature report sent, accepted or not
    int featureReads = 0;
    int checkOuts = 0;

    // --- hid::Controller ---------------------------------------------------------------------
    void enumerate(const std::function<bool(const hid::DeviceInfo&, int)>& fn) override {
        listed_.clear();
        for (const auto& d : devices_) listed_.push_back(d.first);
        for (std::size_t i = 0; i < listed_.size(); ++i) {
            const FakeDevice* d = device(listed_[i]);
            if (d != nullptr && !fn(d->info, static_cast<int>(i))) break;
        }
    }
    std::unique_ptr<hid::OpenDevice> checkOutByIndex(int index) override {
        if (index < 0 || static_cast<std::size_t>(index) >= listed_.size()) return nullptr;
        const int id = listed_[static_cast<std::size_t>(index)];
        FakeDevice* d = device(id);
        if (d == nullptr || !d->openable || open_.count(id) != 0) return nullptr;
        ++checkOuts;
        return std::make_unique<Open>(*this, id);
    }
    void setDeviceChangeHandler(std::function<void()> handler) override {
        changeHandler_ = std::move(handler);
    }
    void setDeviceDataHandler(hid::DeviceDataHandler handler) override {
        dataHandler_ = std::move(handler);
    }

  private:
    class Open : public hid::OpenDevice {
      public:
        Open(FakeController& c, int id) : c_(c), id_(id), info_(c.device(id)->info) {
            c_.open_[id_] = this;
        }
        ~Open() override { c_.open_.erase(id_); }
        const hid::DeviceInfo& info() const override { return info_; }
        bool writeOutput(std::span<const std::uint8_t> report) override {
            FakeDevice* d = c_.device(id_);
            if (d == nullptr) return false;
            c_.outputs.emplace_back(report.begin(), report.end());
            // Copies of the scripts: one may unplug its own device, which destroys it.
            auto onOutput = d->onOutput;
            if (!onOutput) return true;
            for (auto& answer : onOutput(report)) c_.sendInput(id_, std::move(answer));
            return true;
        }
        bool setFeature(std::span<const std::uint8_t> report) override {
            FakeDevice* d = c_.device(id_);
            if (d == nullptr) return false;
            c_.featuresSet.emplace_back(report.begin(), report.end());
            auto onSetFeature = d->onSetFeature;
            return onSetFeature ? onSetFeature(report) : false;
        }
        bool getFeature(std::span<std::uint8_t> buf) override {
            FakeDevice* d = c_.device(id_);
            if (d == nullptr) return false;
            ++c_.featureReads;
            auto onGetFeature = d->onGetFeature;
            return onGetFeature ? onGetFeature(buf) : false;
        }

      private:
        FakeController& c_;
        int id_;
        hid::DeviceInfo info_;
    };

    EventPump& pump_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<std::pair<int, FakeDevice>> devices_;
    std::vector<int> listed_;
    std::map<int, Open*> open_;
    std::function<void()> changeHandler_;
    hid::DeviceDataHandler dataHandler_;
    int nextId_ = 1;
};

// --- devices as the example device list describes them ----------------------------------------

inline constexpr std::uint16_t kTestVendor = 0x1209;

/// The rows of data/devices.toml: burner 0x0001, boot loader 0x0002, product 0x0003.
inline std::vector<DeviceEntry> ExampleTable() {
    return {
        {kTestVendor, 0x0001, 5, 0, 0x000C, ExtDownload, "External burner"},
        {kTestVendor, 0x0002, 5, 0, 0xFE08, BootLoader, "Boot loader"},
        {kTestVendor, 0x0003, 5, 6, 0xFF19, OnBoard, "Example product"},
    };
}

inline hid::DeviceInfo DeviceInfoFor(const DeviceEntry& row, std::uint16_t version = 0x0100) {
    hid::DeviceInfo info;
    info.attributes = {row.vendorId, row.productId, version};
    info.capabilitiesKnown = true;
    info.path = "fake:" + row.name;
    info.product = row.name;
    if (row.mode == ExtDownload) {
        info.capabilities.inputReportByteLength = 64;
        info.capabilities.outputReportByteLength = 64;
        info.capabilities.inputValueCaps = {{row.usagePage, row.reportId}};
    } else {
        info.capabilities.featureReportByteLength = 135;
        info.capabilities.featureValueCaps = {{row.usagePage, row.reportId}};
    }
    return info;
}

}  // namespace tq::test
