/*
 * Turns enumeration records into DeviceInfo values and words the errors for nodes that cannot be
 * used. BuildDeviceInfo calls the supplied reader once, then parses the bytes it got; a failure at
 * either step returns early with accessError set and capabilitiesKnown still false.
 */
#include "hid/hidapi/enumeration.h"

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "hid/descriptor_parser.h"
#include "hid/hidapi/udev_rules.h"

namespace tq::hid {

std::vector<EnumRecord> DedupeByPath(std::vector<EnumRecord> records) {
    std::vector<EnumRecord> out;
    std::unordered_set<std::string> seen;
    for (EnumRecord& record : records) {
        // The set takes its own copy of the path before the record is moved out; paths a, b, a
        // give the first a, then b.
        if (seen.insert(record.path).second) out.push_back(std::move(record));
    }
    return out;
}

std::string AccessErrorText(const std::string& path, int errorNumber) {
    std::string text = "cannot open " + path + ": " + std::strerror(errorNumber);
    if (errorNumber == EACCES || errorNumber == EPERM) {
        text += "; install the udev rules " + std::string(kUdevRulesFileName) +
                " (in packaging/, or printed by `tq26b41-flash-cli udev-rules`): " +
                UdevRulesInstallHint();
    }
    return text;
}

std::string InUseText(const std::string& path) {
    return path + " is in use by another program: close it, or wait until its command ends";
}

DeviceInfo BuildDeviceInfo(const EnumRecord& record, const DescriptorReader& readDescriptor) {
    DeviceInfo info;
    // Filled in before the descriptor is read, so a device that fails below can still be told by
    // its ids and path.
    info.attributes = {record.vendorId, record.productId, record.releaseNumber};
    info.path = record.path;
    info.serial = record.serial;
    info.product = record.product;

    const DescriptorRead read = readDescriptor(record.path);
    if (read.errorNumber != 0) {
        info.accessError = AccessErrorText(record.path, read.errorNumber);
        info.accessDenied = read.errorNumber == EACCES || read.errorNumber == EPERM;
        return info;
    }
    ParseResult parsed = ParseReportDescriptor(read.bytes);
    if (!parsed.error.empty()) {
        // accessDenied stays false here: the node did open, so permissions are not the problem.
        info.accessError =
            "cannot use the report descriptor of " + record.path + ": " + parsed.error;
        return info;
    }
    info.capabilities = std::move(parsed.caps);
    info.collections = std::move(parsed.collections);
    info.capabilitiesKnown = true;
    return info;
}

}  // namespace tq::hid
