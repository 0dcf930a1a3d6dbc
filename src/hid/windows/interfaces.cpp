#include "hid/windows/interfaces.h"

#include <windows.h>

#include <setupapi.h>

#include <vector>

#include "hid/wide_text.h"
#include "hid/windows/hid_dll.h"

namespace tq::hid::windows {
namespace {

// USB string descriptors hold at most 126 characters; room for those and the end mark.
constexpr std::size_t kMaxStringChars = 128;

std::string Narrow(const wchar_t* text, std::size_t capacity) {
    std::u16string wide;
    for (std::size_t i = 0; i < capacity && text[i] != L'\0'; ++i)
        wide += static_cast<char16_t>(text[i]);
    return Utf16ToUtf8(wide);
}

using StringQuery = BOOLEAN(NTAPI*)(HANDLE, PVOID, ULONG);

// A device string through one of hid.dll's queries; empty when the device has none.
std::string DeviceString(HANDLE handle, StringQuery query) {
    wchar_t text[kMaxStringChars] = {};
    if (!query(handle, text, sizeof(text) - sizeof(wchar_t))) return {};
    return Narrow(text, kMaxStringChars);
}

// One report type's value capabilities; false when the parser refuses them.
bool ReadValueCaps(HIDP_REPORT_TYPE type, USHORT count, PHIDP_PREPARSED_DATA data,
                   std::vector<ValueCap>& out) {
    if (count == 0) return true;
    std::vector<HIDP_VALUE_CAPS> caps(count);
    USHORT n = count;
    if (HidP_GetValueCaps(type, caps.data(), &n, data) != HIDP_STATUS_SUCCESS) return false;
    for (USHORT i = 0; i < n && i < count; ++i)
        out.push_back({caps[i].UsagePage, caps[i].ReportID});
    return true;
}

// HIDP_CAPS and the value capabilities of an interface opened for queries.
void ReadCaps(HANDLE handle, InterfaceRecord& record) {
    PHIDP_PREPARSED_DATA data = nullptr;
    if (!HidD_GetPreparsedData(handle, &data)) {
        record.capsError = "HidD_GetPreparsedData failed: " + SystemReason(GetLastError());
        return;
    }
    HIDP_CAPS caps{};
    if (HidP_GetCaps(data, &caps) != HIDP_STATUS_SUCCESS) {
        record.capsError = "HidP_GetCaps refused the preparsed data";
    } else {
        InterfaceCaps& out = record.caps;
        out.usagePage = caps.UsagePage;
        out.usage = caps.Usage;
        out.inputReportByteLength = caps.InputReportByteLength;
        out.outputReportByteLength = caps.OutputReportByteLength;
        out.featureReportByteLength = caps.FeatureReportByteLength;
        if (!ReadValueCaps(HidP_Input, caps.NumberInputValueCaps, data, out.inputValueCaps) ||
            !ReadValueCaps(HidP_Output, caps.NumberOutputValueCaps, data, out.outputValueCaps) ||
            !ReadValueCaps(HidP_Feature, caps.NumberFeatureValueCaps, data, out.featureValueCaps)) {
            record.capsError = "HidP_GetValueCaps refused the preparsed data";
        }
    }
    HidD_FreePreparsedData(data);
}

// What an interface tells when opened with access 0: queries only, which neither disturb nor
// are refused by a program that has the device open (sharing applies to reads and writes).
InterfaceRecord QueryInterface(const std::wstring& path) {
    InterfaceRecord record;
    record.path = Narrow(path.c_str(), path.size());
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        record.openError = GetLastError();
        record.openReason = SystemReason(record.openError);
        return record;
    }
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof(attributes);
    if (HidD_GetAttributes(handle, &attributes)) {
        record.attributesKnown = true;
        record.attributes = {attributes.VendorID, attributes.ProductID, attributes.VersionNumber};
    }
    ReadCaps(handle, record);
    record.product = DeviceString(handle, HidD_GetProductString);
    record.serial = DeviceString(handle, HidD_GetSerialNumberString);
    CloseHandle(handle);
    return record;
}

// The device path of one interface of set; empty when the system does not give it.
std::wstring InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return {};
    // The detail is a header with the path after it, in memory aligned for the header.
    const std::size_t words = (size + sizeof(DWORD) - 1) / sizeof(DWORD);
    std::vector<DWORD> storage(words);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr)) return {};
    return detail->DevicePath;
}

}  // namespace

std::vector<std::wstring> HidInterfacePaths() {
    std::vector<std::wstring> out;
    GUID guid;
    HidD_GetHidGuid(&guid);
    HDEVINFO set =
        SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return out;
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof(data);
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data)) break;
        std::wstring path = InterfacePath(set, data);
        if (!path.empty()) out.push_back(std::move(path));
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
}

std::vector<ListedInterface> ListHidInterfaces() {
    std::vector<ListedInterface> out;
    for (std::wstring& path : HidInterfacePaths()) {
        InterfaceRecord record = QueryInterface(path);
        out.push_back({std::move(path), std::move(record)});
    }
    return out;
}

std::string SystemReason(std::uint32_t systemError) {
    wchar_t* message = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, systemError, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (n == 0 || message == nullptr) return "system error " + std::to_string(systemError);
    std::string text = Narrow(message, n);
    LocalFree(message);
    // The system's messages end in ".\r\n"; ours are parts of a sentence.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text;
}

}  // namespace tq::hid::windows
