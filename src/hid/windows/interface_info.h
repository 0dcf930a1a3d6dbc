#pragma once
// What the Windows back end makes of one HID interface, kept apart from the system calls so
// that it can be tested without devices: the records below hold what SetupAPI and hid.dll
// report as plain values, and the functions turn them into the tool's DeviceInfo and
// CheckOutError.
//
// Windows lists every top-level collection of a device as an interface of its own, with its
// own path and its own HIDP_CAPS; so each DeviceInfo holds exactly one Collection, whose
// capabilities are the interface's.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hid/hid.h"

namespace tq::hid::windows {

/// HIDP_CAPS and the value capabilities of one interface.  The byte lengths count the report
/// id byte, as HIDP_CAPS does (and as hid::Capabilities does); 0 for a type with no reports.
struct InterfaceCaps {
    std::uint16_t usagePage = 0;  ///< of the top-level collection
    std::uint16_t usage = 0;
    std::uint16_t inputReportByteLength = 0;
    std::uint16_t outputReportByteLength = 0;
    std::uint16_t featureReportByteLength = 0;
    /// One per HIDP_VALUE_CAPS (a range or a single usage alike): its usage page and report id.
    std::vector<ValueCap> inputValueCaps;
    std::vector<ValueCap> outputValueCaps;
    std::vector<ValueCap> featureValueCaps;
};

/// What the enumeration learnt about one interface.
struct InterfaceRecord {
    std::string path;  ///< the interface's device path, UTF-8
    /// The system error of opening the interface for queries; 0 when it opened.
    std::uint32_t openError = 0;
    std::string openReason;  ///< the system's wording of openError
    bool attributesKnown = false;
    Attributes attributes;  ///< HidD_GetAttributes, when attributesKnown
    /// Empty when caps holds the interface's capabilities; otherwise why they are unknown.
    std::string capsError;
    InterfaceCaps caps;
    std::string product;  ///< UTF-8, may be empty
    std::string serial;   ///< UTF-8, may be empty
};

/// The capabilities of an interface in the tool's terms.
Capabilities CapabilitiesOf(const InterfaceCaps& caps);

/// The DeviceInfo of one interface.  An interface that could not be opened, or whose
/// capabilities could not be read, is still listed: capabilitiesKnown false, accessError
/// saying why, and the ids taken from its path when the attributes could not be read.
DeviceInfo BuildInterfaceInfo(const InterfaceRecord& record);

/// The vendor and product id that an interface path names ("...#vid_1209&pid_0001#..."); 0
/// for one it does not name.
Attributes IdsFromInterfacePath(std::string_view path);

/// Why an interface could not be opened, from the system error of CreateFileW (reason is the
/// system's own wording, used for the errors this back end has no words of its own for):
///  - ERROR_SHARING_VIOLATION: InUse, another program has the device checked out;
///  - ERROR_ACCESS_DENIED: CannotOpen; Windows has no per-user device permissions to fix (as
///    udev rules fix them on Linux), it denies the devices it keeps for itself (keyboards,
///    mice) and those a security policy blocks;
///  - the device gone (not found, not connected): CannotOpen, saying so;
///  - anything else: CannotOpen with the system's reason and the error number.
CheckOutError OpenFailure(const std::string& path, std::uint32_t systemError,
                          const std::string& reason);

}  // namespace tq::hid::windows
