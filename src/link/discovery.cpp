#include "link/discovery.h"

#include <initializer_list>

#include "app/region.h"
#include "app/reporting.h"
#include "link/transport.h"

namespace tq {

namespace {

// The report lengths of a fit device, counting the report id byte.
constexpr std::uint16_t kReportLength = 64;
constexpr std::uint16_t kMinFeatureLength = 135;

struct Verdict {
    std::optional<std::size_t> row;  ///< the matched row, when the ids are known
    std::string reason;              ///< empty when the device is accepted
};

bool HasValueCapIn(const hid::Capabilities& caps, std::uint8_t reportId, std::uint16_t usagePage,
                   bool feature) {
    for (const hid::ValueCap& cap :
         caps.valueCaps(feature ? hid::ReportType::Feature : hid::ReportType::Input)) {
        if (cap.usagePage == usagePage && cap.reportId == reportId) return true;
    }
    return false;
}

// Why one collection's capabilities do not fit the row's mode; empty when they do.
std::string CollectionMisfit(const DeviceEntry& row, const hid::Capabilities& caps, bool known) {
    switch (row.mode) {
        case ExtDownload:
            if (caps.outputReportByteLength != kReportLength)
                return Format("output report length %u, not 64", caps.outputReportByteLength);
            if (caps.inputReportByteLength != kReportLength)
                return Format("input report length %u, not 64", caps.inputReportByteLength);
            break;
        case BootLoader:
        case OnBoard:
            if (caps.featureReportByteLength < kMinFeatureLength)
                return Format("feature report length %u, below 135", caps.featureReportByteLength);
            break;
        default:
            return "unknown mode";
    }
    const bool feature = row.mode != ExtDownload;
    // A descriptor that could not be read counts as a failed capability query.
    if (!known || !HasValueCapIn(caps, row.reportId, row.usagePage, feature)) {
        return Format("no %s value capability on usage page 0x%04X, report id %u",
                      feature ? "feature" : "input", row.usagePage, row.reportId);
    }
    return {};
}

// The row matching the device's ids and whether the device fits that row's mode.
Verdict Judge(const std::vector<DeviceEntry>& table, const hid::DeviceInfo& device) {
    Verdict v;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].vendorId == device.attributes.vendorId &&
            table[i].productId == device.attributes.productId) {
            v.row = i;
            break;
        }
    }
    if (!v.row) {
        v.reason = "unknown ids";
        return v;
    }
    const DeviceEntry& row = table[*v.row];
    if (device.collections.empty()) {
        v.reason = CollectionMisfit(row, device.capabilities, device.capabilitiesKnown);
        return v;
    }
    // Each top-level collection is a device of its own on the platform the rows were written
    // for: one that fits is enough.
    std::string reasons;
    for (std::size_t i = 0; i < device.collections.size(); ++i) {
        const std::string why =
            CollectionMisfit(row, device.collections[i].capabilities, device.capabilitiesKnown);
        if (why.empty()) return v;
        if (device.collections.size() == 1) {
            reasons = why;
        } else {
            reasons +=
                Format("%scollection %zu: %s", reasons.empty() ? "" : "; ", i + 1, why.c_str());
        }
    }
    v.reason = reasons;
    return v;
}

void ShowDevicePresent(Session& s) {
    OperatorPanel& panel = s.panel;
    ShowResult(panel, "Ready.", Colour::Black, true);
    panel.deviceReady(s.state.Mode, s.state.CommandRunning);
}

void ShowDeviceAbsent(Session& s) {
    const hid::CheckOutError& why = s.link.DeviceUnavailable;
    if (why.kind == hid::CheckOutFailure::None) {
        ShowResult(s.panel, "No Device.", Colour::Gray, true);
    } else {
        ShowResult(s.panel, UnavailableText(why, s.link.RetriesBusyDevice), Colour::Red, true);
    }
    s.panel.deviceGone();
}

}  // namespace

bool HasValueCap(const hid::DeviceInfo& device, std::uint8_t reportId, std::uint16_t usagePage,
                 bool feature) {
    // A descriptor that could not be read counts as a failed capability query.
    return device.capabilitiesKnown &&
           HasValueCapIn(device.capabilities, reportId, usagePage, feature);
}

bool ConsiderDevice(Session& session, const hid::DeviceInfo& device, int idx) {
    AppState& st = session.state;
    LinkState& link = session.link;
    const Verdict v = Judge(link.DeviceTable, device);
    if (!v.reason.empty()) {
        // A supported device whose node this user may not open shows only its ids; the
        // operator is told why it is not taken, as long as nothing better is found.
        const int selected = st.Mode;
        if (v.row && !device.accessError.empty() && !link.ActiveDevice &&
            link.DeviceUnavailable.kind == hid::CheckOutFailure::None &&
            (selected < 0 || selected == link.DeviceTable[*v.row].mode)) {
            link.DeviceUnavailable = {device.accessDenied ? hid::CheckOutFailure::NoPermission
                                                          : hid::CheckOutFailure::CannotOpen,
                                      device.accessError, device.path};
        }
        return true;
    }
    const DeviceEntry& row = link.DeviceTable[*v.row];

    // Counted for every accepted device, whatever the selected mode.
    for (const DeviceEntry& e : link.DeviceTable) {
        if (e.vendorId == row.vendorId && e.productId == row.productId && e.mode == OnBoard)
            ++link.OnBoardCount;
    }
    if (link.ActiveDevice) return true;

    const int selected = st.Mode;
    if (selected >= 0 && selected != row.mode) return true;
    if (selected < 0) {
        // The first device found picks the mode; selecting from code runs no change handler.
        st.Mode = row.mode;
        session.panel.showMode(row.mode);
        session.panel.modeInEffect(row.mode);
    }
    link.ActiveDevice = session.hid != nullptr ? session.hid->checkOutByIndex(idx) : nullptr;
    if (link.ActiveDevice) {
        link.ActiveEntry = *v.row;
        link.DeviceUnavailable = {};
    } else if (session.hid != nullptr &&
               link.DeviceUnavailable.kind == hid::CheckOutFailure::None) {
        link.DeviceUnavailable = session.hid->lastCheckOutError();
    }
    return true;
}

bool ScanDevices(Session& session, bool keep) {
    LinkState& link = session.link;
    link.ActiveDevice.reset();
    link.OnBoardCount = 0;
    link.DeviceUnavailable = {};
    if (session.hid != nullptr) {
        session.hid->enumerate([&session](const hid::DeviceInfo& info, int idx) {
            return ConsiderDevice(session, info, idx);
        });
    }
    const DeviceEntry* entry = link.activeEntry();
    const std::uint16_t version =
        link.ActiveDevice ? link.ActiveDevice->info().attributes.versionNumber : 0;
    std::string caption =
        Format("%s...%d, [%s]...%s", kWindowTitle, link.OnBoardCount,
               entry != nullptr ? entry->name.c_str() : "", FormatBcdVersion(version).c_str());
    if (!link.ActiveDevice) caption += UnavailableCaption(link.DeviceUnavailable);
    session.panel.setCaption(caption);
    if (!link.ActiveDevice) return false;
    if (!keep) link.ActiveDevice.reset();
    return true;
}

std::string UnavailableText(const hid::CheckOutError& why, bool retried) {
    switch (why.kind) {
        case hid::CheckOutFailure::None:
            return {};
        case hid::CheckOutFailure::InUse:
            return retried ? "Device in use by another program: close it, and the device is "
                             "taken when it is free."
                           : "Device in use by another program: close it, or wait until its "
                             "command ends.";
        case hid::CheckOutFailure::NoPermission:
            return "No permission to open " + why.path +
                   ": install the udev rules (tq26b41-flash-cli udev-rules), then plug the "
                   "device in again.";
        case hid::CheckOutFailure::CannotOpen:
            break;
    }
    std::string text = why.text.empty() ? "cannot open " + why.path : why.text;
    if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    if (text.back() != '.') text += '.';
    return text;
}

std::string UnavailableCaption(const hid::CheckOutError& why) {
    switch (why.kind) {
        case hid::CheckOutFailure::None:
            return {};
        case hid::CheckOutFailure::InUse:
            return " - Device in use by another program";
        case hid::CheckOutFailure::NoPermission:
            return " - No permission to open the device: install the udev rules";
        case hid::CheckOutFailure::CannotOpen:
            break;
    }
    return " - Device cannot be opened";
}

std::string FormatBcdVersion(std::uint16_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    if ((value >> 12) != 0) text += kDigits[value >> 12];
    text += kDigits[(value >> 8) & 0xF];
    text += '.';
    text += kDigits[(value >> 4) & 0xF];
    text += kDigits[value & 0xF];
    return text;
}

void OnDeviceChange(Session& session) {
    AppState& st = session.state;
    LinkState& link = session.link;
    if (session.pump.terminating() || !st.Started) return;

    // A probe, then the scan that keeps the device.  Should the device vanish between the
    // two, the tool shows the absent state rather than "Ready." without a device.
    if (ScanDevices(session, false) && ScanDevices(session, true)) {
        // The flash region belongs to a running command (it may have narrowed it to the
        // firmware's end); the mode cannot change during one, so it is left alone then.
        if (!st.CommandRunning) SelectRegionForMode(session);
        link.ResponseState.command = 0;
        link.ResponseState.status = -1;
        link.ResponseState.validity = AnswerCheck::Undecided;
        link.AwaitingResponse = false;
        ShowDevicePresent(session);
    } else {
        ShowDeviceAbsent(session);
        link.ActiveDevice.reset();
    }
}

void SelectMode(Session& session, DownloadMode mode) {
    // The selector is locked while a command runs; a change that slips through is ignored.
    if (session.state.CommandRunning) return;
    session.state.Mode = mode;
    session.link.ActiveDevice.reset();
    session.link.ActiveEntry.reset();
    OnDeviceChange(session);
    SelectRegionForMode(session);
}

std::string PassOverReason(const std::vector<DeviceEntry>& table, const hid::DeviceInfo& device) {
    Verdict v = Judge(table, device);
    if (!v.row) return v.reason;
    // A device that cannot be opened is reported by the back end's own reason, which says
    // more than the empty capabilities it leaves behind.
    if (!device.accessError.empty()) return device.accessError;
    if (!device.capabilitiesKnown) return "report descriptor could not be read";
    return v.reason;
}

void AttachController(Session& session) {
    if (session.hid == nullptr) return;
    session.hid->setDeviceChangeHandler([&session] { OnDeviceChange(session); });
    session.hid->setDeviceDataHandler([&session](hid::OpenDevice& device, std::uint8_t reportId,
                                                 std::span<const std::uint8_t> data) {
        OnInputReport(session, device, reportId, data);
    });
}

}  // namespace tq
