#pragma once
// The HID platform interface: one controller that lists the HID devices and tells about
// arrival and removal, and the devices it lists.  A device is checked out to be used; while
// it is checked out a read thread of the back end hands every input report over to the
// event pump's thread, and waits until the hand-over has run.
//
// Buffers always carry the report id in byte 0, also for devices whose descriptor uses no
// report ids (byte 0 is then 0).  Report lengths count that byte.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tq::hid {

enum class ReportType : std::uint8_t { Input = 0, Output = 1, Feature = 2 };

struct Attributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;  ///< BCD release number
};

/// One value capability: a main item that is a variable of more than one bit.
struct ValueCap {
    std::uint16_t usagePage = 0;
    std::uint8_t reportId = 0;
    bool operator==(const ValueCap&) const = default;
};

/// What a device's report descriptor declares, as the rest of the tool needs it.
struct Capabilities {
    std::uint16_t inputReportByteLength = 0;   ///< largest input report + report id byte; 0 if none
    std::uint16_t outputReportByteLength = 0;  ///< likewise for output reports
    std::uint16_t featureReportByteLength = 0;  ///< likewise for feature reports
    std::vector<ValueCap> inputValueCaps;
    std::vector<ValueCap> outputValueCaps;
    std::vector<ValueCap> featureValueCaps;

    [[nodiscard]] const std::vector<ValueCap>& valueCaps(ReportType type) const {
        switch (type) {
            case ReportType::Input:
                return inputValueCaps;
            case ReportType::Output:
                return outputValueCaps;
            case ReportType::Feature:
                return featureValueCaps;
        }
        return inputValueCaps;
    }
};

/// One top-level collection of a report descriptor and what its own main items declare.  A
/// device with several of them is several devices to the platform the tool was first written
/// for: each has its own report lengths and value capabilities.
struct Collection {
    std::uint16_t usagePage = 0;  ///< of the collection's usage
    std::uint16_t usage = 0;
    Capabilities capabilities;
};

/// A device as the enumeration sees it; valid only during the enumerate callback.
struct DeviceInfo {
    Attributes attributes;
    /// The whole descriptor at once: the longest report of each type and every value
    /// capability, whatever collection declares them.
    Capabilities capabilities;
    /// Per top-level collection; a device is used when one of them fits.  Empty means one
    /// collection with the capabilities above.
    std::vector<Collection> collections;
    bool capabilitiesKnown = false;  ///< false when the descriptor could not be read
    std::string path;                ///< back-end specific location, unique while plugged in
    std::string serial;
    std::string product;        ///< product string, may be empty
    std::string accessError;    ///< why the device could not be opened, empty when it could
    bool accessDenied = false;  ///< it could not be opened for want of permission
};

/// A checked-out device.  Destroying it checks it in: the read thread stops, the handles
/// close, and the device is free for check-out again.  Destroy it on the pump's thread.
class OpenDevice {
  public:
    virtual ~OpenDevice() = default;

    [[nodiscard]] virtual const DeviceInfo& info() const = 0;

    /// Sends one output report (report id in byte 0).  False when the write failed.
    virtual bool writeOutput(std::span<const std::uint8_t> report) = 0;

    /// Sends one feature report (report id in byte 0).  True when the device accepted it.
    virtual bool setFeature(std::span<const std::uint8_t> report) = 0;

    /// Reads the feature report whose id is in byte 0 of buf into buf.  True on success.
    virtual bool getFeature(std::span<std::uint8_t> buf) = 0;
};

/// Called on the pump's thread for each input report of a checked-out device.
/// data is the report after its id byte (so data.size() is the report length minus one).
using DeviceDataHandler = std::function<void(OpenDevice& device, std::uint8_t reportId,
                                             std::span<const std::uint8_t> data)>;

/// Why a check-out gave no device.
enum class CheckOutFailure : std::uint8_t {
    None,          ///< the last check-out worked, or nothing is known
    InUse,         ///< another program holds the device
    NoPermission,  ///< this user may not open the node (the udev rules are missing)
    CannotOpen,    ///< the system refused to open it for another reason (gone, broken)
};

struct CheckOutError {
    CheckOutFailure kind = CheckOutFailure::None;
    std::string text;  ///< for the operator: what and why, and the fix when there is one
    std::string path;  ///< the device's path
};

class Controller {
  public:
    virtual ~Controller() = default;

    /// Calls fn(info, index) for every HID device present, in list order, until fn returns
    /// false.  index is what checkOutByIndex takes; it stays valid until the next enumerate.
    virtual void enumerate(const std::function<bool(const DeviceInfo&, int)>& fn) = 0;

    /// Opens the device at index; nullptr when it is already checked out or cannot be opened.
    /// A device checked out is this program's alone: another program that asks for it gets
    /// nullptr (and lastCheckOutError() says it is in use) until it is checked in.  Input
    /// reports that were already queued when it was opened (sent for an earlier program) are
    /// discarded, never handed over.
    virtual std::unique_ptr<OpenDevice> checkOutByIndex(int index) = 0;

    /// Why the last checkOutByIndex gave nullptr; kind None after one that worked.
    [[nodiscard]] virtual CheckOutError lastCheckOutError() const { return {}; }

    /// Handler run on the pump's thread after a device arrived or left.
    virtual void setDeviceChangeHandler(std::function<void()> handler) = 0;

    /// Handler run on the pump's thread for every input report of every checked-out device.
    virtual void setDeviceDataHandler(DeviceDataHandler handler) = 0;
};

}  // namespace tq::hid
