/*
 * Keeps a set of emulated hidraw nodes in step with the simulator's device list. Simulator events
 * and the jobs posted by onBus() run on one bus thread, where sync() compares the list with
 * plugged_, unplugs what has left and plugs in what is new. Input reports go from the simulator's
 * data handler into the queue of the node that holds the device. Queries from other threads read
 * plugged_ under mutex_, and waitForNode() sleeps on changed_ until a sync() has finished. mutex_
 * is taken before a node's own lock, an order to keep.
 */
#include "emulated_bus.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <utility>

#include "hidraw_node.h"
#include "sim/sim_descriptors.h"
#include "sysfs_records.h"
#include "uevent.h"

namespace tq::simhidraw {
namespace {

// One sysfs device (name: its path under /sys/devices); returns its sysfs path.
std::string AddDevice(UMockdevTestbed* testbed, const char* subsystem, const std::string& name,
                      const Pairs& attributes, const Pairs& properties) {
    // Gives the NULL-ended name, value, name, value list that umockdev takes: two pairs make five
    // pointers. They point into the pairs' own strings, which must outlive the call.
    auto flatten = [](const Pairs& pairs) {
        std::vector<gchar*> out;
        for (const auto& [key, value] : pairs) {
            out.push_back(const_cast<gchar*>(key.c_str()));
            out.push_back(const_cast<gchar*>(value.c_str()));
        }
        out.push_back(nullptr);
        return out;
    };
    auto attrs = flatten(attributes);
    auto props = flatten(properties);
    gchar* path = umockdev_testbed_add_devicev(testbed, subsystem, name.c_str(), nullptr,
                                               attrs.data(), props.data());
    std::string result = path != nullptr ? path : "";
    g_free(path);
    return result;
}

// The simulator's id of a listed device, from its path "sim:ID:N".
int SimIdOf(const std::string& path) {
    // Skips "sim:"; atoi then stops at the next colon, so "sim:12:3" gives 12.
    return std::atoi(path.c_str() + 4);
}

}  // namespace

// What it takes to undo one arrival: unplug() walks syspaths and uevents backwards, and plug()
// relies on their order when it picks entries 2 and 3.
struct EmulatedBus::Plugged {
    int simId = 0;
    std::string simPath;                ///< "sim:ID:N": a new N is a new arrival
    std::vector<std::string> syspaths;  ///< USB device, interface, HID device, hidraw
    std::vector<UeventRecord> uevents;  ///< the same, as they are announced
    std::unique_ptr<HidrawNode> node;
    std::chrono::steady_clock::time_point announced;
};

EmulatedBus::EmulatedBus() {
    testbed_ = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    rootDir_ = root;
    g_free(root);
    simulator_ = std::make_unique<sim::SimController>(pump_);
    simulator_->setDeviceChangeHandler([this] { sync(); });
    simulator_->setDeviceDataHandler(
        [this](hid::OpenDevice& device, std::uint8_t reportId, std::span<const std::uint8_t> data) {
            std::vector<std::uint8_t> report;
            report.reserve(data.size() + 1);
            // A report id of 7 with 3 data bytes is queued as 4 bytes, the id first.
            report.push_back(reportId);
            report.insert(report.end(), data.begin(), data.end());
            std::lock_guard lock(mutex_);
            for (const auto& p : plugged_)
                if (p->node->device() == &device) p->node->pushInput(report);
        });
    thread_ = std::thread([this] {
        while (!stop_) pump_.waitForEvents(pump_.tickMs() + 1000);
    });
}

EmulatedBus::~EmulatedBus() {
    // Unplugging needs the test bed for the remove uevents and sysfs records, so it comes before
    // the unref below; the nodes move to gone_ and outlive it.
    onBus([this] {
        std::lock_guard lock(mutex_);
        for (auto& p : plugged_) {
            unplug(*p);
            gone_.push_back(std::move(p->node));
        }
        plugged_.clear();
    });
    // The test bed's worker thread answers the nodes' calls: it goes first.
    g_object_unref(testbed_);
    onBus([this] {
        simulator_->setDeviceChangeHandler({});
        simulator_->setDeviceDataHandler({});
        gone_.clear();  // checks the simulated devices in, on the thread they belong to
        // Set on the bus thread, which alone reads it, so no lock is needed.
        stop_ = true;
    });
    thread_.join();
    simulator_.reset();
}

void EmulatedBus::onBus(const std::function<void()>& fn) {
    std::promise<void> done;
    // fn and done are captured by reference; the wait below keeps them alive until the job has
    // run.
    pump_.post([&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

int EmulatedBus::add(sim::SimDeviceConfig config, bool denied) {
    int id = -1;
    onBus([&] {
        // Worked out before config is moved from; a config without a descriptor gets its model's.
        std::vector<std::uint8_t> descriptor =
            config.descriptor.empty() ? sim::ModelDescriptor(config.model) : config.descriptor;
        id = simulator_->add(std::move(config));
        if (id < 0) return;
        {
            std::lock_guard lock(mutex_);
            // Both lists must be filled before sync(), as plug() looks them up by id. Entries stay
            // for the life of the bus, so a device that comes back gets the same descriptor and
            // the same refusal.
            descriptors_.emplace_back(id, std::move(descriptor));
            if (denied) denied_.push_back(id);
        }
        sync();
    });
    return id;
}

bool EmulatedBus::remove(int id) {
    bool removed = false;
    onBus([&] {
        removed = simulator_->remove(id);
        sync();
    });
    return removed;
}

std::string EmulatedBus::node(int id) const {
    std::lock_guard lock(mutex_);
    for (const auto& p : plugged_)
        if (p->simId == id) return p->node->devnode();
    return {};
}

std::optional<std::chrono::steady_clock::time_point> EmulatedBus::announcedAt(int id) const {
    std::lock_guard lock(mutex_);
    for (const auto& p : plugged_)
        if (p->simId == id) return p->announced;
    return std::nullopt;
}

std::optional<std::chrono::steady_clock::time_point> EmulatedBus::firstRequestAt(int id) const {
    std::lock_guard lock(mutex_);
    for (const auto& p : plugged_)
        if (p->simId == id) return p->node->firstRequestAt();
    return std::nullopt;
}

std::size_t EmulatedBus::queuedInput(int id) const {
    std::lock_guard lock(mutex_);
    for (const auto& p : plugged_)
        if (p->simId == id) return p->node->queuedInput();
    return 0;
}

std::string EmulatedBus::waitForNode(int id, const std::string& notNode, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    std::string found;
    // The predicate is tried before any waiting, so a node already there is returned at once.
    // Minors are not reused: a device that restarts on /dev/hidraw1 after /dev/hidraw0 is told
    // apart by passing the old node.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& p : plugged_) {
            if (p->simId == id && p->node->devnode() != notNode) {
                found = p->node->devnode();
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<std::string> EmulatedBus::environment() const {
    // Values already set here are merged in, since a child given these variables ahead of its
    // inherited ones would otherwise lose them: "a.so" becomes "libumockdev-preload.so.0:a.so".
    std::string preload = "libumockdev-preload.so.0";
    if (const char* more = std::getenv("LD_PRELOAD"); more != nullptr && *more != '\0')
        preload += std::string(":") + more;
    // A program built with AddressSanitizer wants its runtime first in line; the preload
    // library takes that place, which works all the same once the check is off.
    std::string asan = "verify_asan_link_order=0";
    if (const char* more = std::getenv("ASAN_OPTIONS"); more != nullptr && *more != '\0')
        asan = std::string(more) + ":" + asan;
    return {"LD_PRELOAD=" + preload, "UMOCKDEV_DIR=" + rootDir_, "ASAN_OPTIONS=" + asan};
}

void EmulatedBus::sync() {
    std::vector<std::pair<hid::DeviceInfo, int>> listed;
    simulator_->enumerate([&](const hid::DeviceInfo& info, int index) {
        listed.emplace_back(info, index);
        return true;
    });
    std::unique_lock lock(mutex_);
    // Departures go first, matched by path and not by id: when "sim:2:0" is replaced by "sim:2:1",
    // the old node is removed and announced as gone before the new one appears.
    for (auto it = plugged_.begin(); it != plugged_.end();) {
        const bool present = std::any_of(listed.begin(), listed.end(), [&](const auto& l) {
            return l.first.path == (*it)->simPath;
        });
        if (present) {
            ++it;
            continue;
        }
        unplug(**it);
        gone_.push_back(std::move((*it)->node));
        it = plugged_.erase(it);
    }
    for (const auto& entry : listed) {
        const hid::DeviceInfo& info = entry.first;  // a lambda may not capture a binding (clang 14)
        const bool known = std::any_of(plugged_.begin(), plugged_.end(),
                                       [&](const auto& p) { return p->simPath == info.path; });
        // A device that plug() could not check out is not in plugged_, so the next sync() tries it
        // again.
        if (!known) plug(info, entry.second, SimIdOf(info.path));
    }
    lock.unlock();
    changed_.notify_all();
}

void EmulatedBus::plug(const hid::DeviceInfo& info, int index, int simId) {
    auto device = simulator_->checkOutByIndex(index);
    if (!device) return;
    std::vector<std::uint8_t> descriptor;
    for (const auto& [id, bytes] : descriptors_)
        if (id == simId) descriptor = bytes;
    const bool denied = std::find(denied_.begin(), denied_.end(), simId) != denied_.end();

    auto p = std::make_unique<Plugged>();
    p->simId = simId;
    p->simPath = info.path;
    const int minor = nextMinor_++;
    for (const SysfsDevice& d : UsbHidRecords(info, simId, nextHidInstance_++, minor)) {
        p->syspaths.push_back(
            AddDevice(testbed_, d.subsystem.c_str(), d.path, d.attributes, d.properties));
        UeventRecord record;
        record.devpath = p->syspaths.back().substr(4);  // without "/sys"
        record.subsystem = d.subsystem;
        for (const auto& [name, value] : d.properties) {
            if (name == "DEVTYPE") {
                record.devtype = value;
            } else if (name == "DEVNAME") {
                record.devname = value;
            } else {
                record.properties.emplace_back(name, value);
            }
        }
        p->uevents.push_back(std::move(record));
    }
    // The HID device's report descriptor, and the hidraw node's link to its device.
    umockdev_testbed_set_attribute_binary(testbed_, p->syspaths[2].c_str(), "report_descriptor",
                                          descriptor.data(), static_cast<gint>(descriptor.size()));
    umockdev_testbed_set_attribute_link(testbed_, p->syspaths[3].c_str(), "device", "../..");

    // The node is set up before anything is announced, so a program that opens it on the uevent
    // finds it there. The descriptor is moved away only now, after its copy went to sysfs.
    p->node = std::make_unique<HidrawNode>(std::move(device), std::move(descriptor), minor, denied);
    std::string error;
    if (!p->node->attach(testbed_, rootDir_, &error))
        std::fprintf(stderr, "tq26b41-sim-hidraw: %s\n", error.c_str());
    // The kernel announces the USB device first and the hidraw node last.
    for (UeventRecord& record : p->uevents) {
        record.action = "add";
        // Overwritten on each pass, so the hidraw record's time remains; taken before sending, so
        // a program cannot react ahead of it.
        p->announced = std::chrono::steady_clock::now();
        SendUevent(rootDir_, UeventMessage(record, nextSeqnum_++));
    }
    plugged_.push_back(std::move(p));
}

// Undoes plug() in reverse: requests are refused first, then the remove uevents go from the hidraw
// node up to the USB device, then the sysfs records in the same order, children before parents.
// The callers move the node to gone_ afterwards.
void EmulatedBus::unplug(Plugged& p) {
    p.node->detach(testbed_);
    for (auto it = p.uevents.rbegin(); it != p.uevents.rend(); ++it) {
        it->action = "remove";
        SendUevent(rootDir_, UeventMessage(*it, nextSeqnum_++));
    }
    for (auto it = p.syspaths.rbegin(); it != p.syspaths.rend(); ++it)
        umockdev_testbed_remove_device(testbed_, it->c_str());
}

}  // namespace tq::simhidraw
