#include "hid/windows/interface_info.h"

#include <windows.h>  // the system error codes only: nothing here calls the system

#include <cctype>

namespace tq::hid::windows {
namespace {

// The four hexadecimal digits after key ("vid_") in path, compared without case; 0 when the
// path has no such key.
std::uint16_t HexAfter(std::string_view path, std::string_view key) {
    for (std::size_t at = 0; at + key.size() + 4 <= path.size(); ++at) {
        bool match = true;
        for (std::size_t i = 0; i < key.size() && match; ++i) {
            match = std::tolower(static_cast<unsigned char>(path[at + i])) == key[i];
        }
        if (!match) continue;
        std::uint16_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int c = std::tolower(static_cast<unsigned char>(path[at + key.size() + i]));
            if (!std::isxdigit(c)) return 0;
            value = static_cast<std::uint16_t>(value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10));
        }
        return value;
    }
    return 0;
}

}  // namespace

Capabilities CapabilitiesOf(const InterfaceCaps& caps) {
    Capabilities out;
    out.inputReportByteLength = caps.inputReportByteLength;
    out.outputReportByteLength = caps.outputReportByteLength;
    out.featureReportByteLength = caps.featureReportByteLength;
    out.inputValueCaps = caps.inputValueCaps;
    out.outputValueCaps = caps.outputValueCaps;
    out.featureValueCaps = caps.featureValueCaps;
    return out;
}

DeviceInfo BuildInterfaceInfo(const InterfaceRecord& record) {
    DeviceInfo info;
    info.path = record.path;
    info.product = record.product;
    info.serial = record.serial;
    // Without the attributes the ids still come from the path, so that a supported device
    // that cannot be opened is told apart from a stranger and its reason is shown.
    info.attributes =
        record.attributesKnown ? record.attributes : IdsFromInterfacePath(record.path);
    if (record.openError != 0) {
        const CheckOutError why = OpenFailure(record.path, record.openError, record.openReason);
        info.accessError = why.text;
        info.accessDenied = why.kind == CheckOutFailure::NoPermission;
        return info;
    }
    if (!record.capsError.empty()) {
        info.accessError =
            "cannot read the HID capabilities of " + record.path + ": " + record.capsError;
        return info;
    }
    info.capabilities = CapabilitiesOf(record.caps);
    info.collections = {Collection{record.caps.usagePage, record.caps.usage, info.capabilities}};
    info.capabilitiesKnown = true;
    return info;
}

Attributes IdsFromInterfacePath(std::string_view path) {
    const std::uint16_t vendorId = HexAfter(path, "vid_");
    const std::uint16_t productId = HexAfter(path, "pid_");
    if (vendorId == 0 || productId == 0) return {};
    return {vendorId, productId, 0};
}

CheckOutError OpenFailure(const std::string& path, std::uint32_t systemError,
                          const std::string& reason) {
    switch (systemError) {
        case ERROR_SHARING_VIOLATION:
            return {CheckOutFailure::InUse,
                    path +
                        " is in use by another program: close it, or wait until its command "
                        "ends",
                    path};
        case ERROR_ACCESS_DENIED:
            return {CheckOutFailure::CannotOpen,
                    "cannot open " + path +
                        ": access denied (Windows keeps this device for itself, or a security "
                        "policy blocks it)",
                    path};
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEV_NOT_EXIST:
            return {CheckOutFailure::CannotOpen,
                    "cannot open " + path + ": the device is no longer attached", path};
        default:
            break;
    }
    std::string text = "cannot open " + path + ": ";
    text += reason.empty() ? "system error" : reason;
    text += " (error " + std::to_string(systemError) + ")";
    return {CheckOutFailure::CannotOpen, text, path};
}

}  // namespace tq::hid::windows
