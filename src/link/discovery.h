#pragma once
// Finding the one device in use: every connected HID device is matched against the device
// table, checked for its report lengths and its value capability, and the first accepted
// device of the selected mode is checked out as ActiveDevice.  The result shows in the window
// caption, on the status line and in the enabled controls.

#include <cstdint>
#include <string>
#include <vector>

#include "link/session.h"

namespace tq {

/// The window title that the caption starts with.
inline constexpr const char* kWindowTitle = "TQ26B41 Flash Download App";

/// Whether the device (any of its collections) declares a value capability with this usage
/// page and report id, among its feature reports when feature is true, else among its input
/// reports.  False when the device's capabilities could not be read.  A scan asks it of each
/// top-level collection on its own, together with that collection's report lengths.
bool HasValueCap(const hid::DeviceInfo& device, std::uint8_t reportId, std::uint16_t usagePage,
                 bool feature);

/// Runs once per connected device during a scan (idx is the controller's index of it): counts
/// accepted On Board devices and checks out the first accepted device of the selected mode,
/// selecting that mode when none is selected yet.  Always true, so the walk visits every device.
bool ConsiderDevice(Session& session, const hid::DeviceInfo& device, int idx);

/// Releases ActiveDevice, walks all devices and writes the caption.  Returns whether a device
/// of the selected mode was found; with keep it stays checked out as ActiveDevice, without it
/// is checked in again at once (a probe).
bool ScanDevices(Session& session, bool keep);

/// The status line for a supported device that is present but cannot be taken: in use by
/// another program (retried: the program takes it once it is free), no permission with the
/// fix, or the back end's reason it cannot be opened.  Empty for kind None.
std::string UnavailableText(const hid::CheckOutError& why, bool retried);
/// What the caption adds for such a device, the short form of the above; empty for kind None.
std::string UnavailableCaption(const hid::CheckOutError& why);

/// A BCD release number as text: 0x0100 "1.00", 0x1234 "12.34", 0x0A5F "A.5F".
std::string FormatBcdVersion(std::uint16_t value);

/// The device-change handler (also the first scan at start-up and the rescan after a mode
/// change): rescans, keeps the device found, resets the transaction state and shows
/// "Ready." or "No Device." with the matching control states.  A supported device that is
/// present but cannot be taken shows why instead of "No Device." (UnavailableText).  While a
/// command runs it still rescans, re-acquires or loses the device and resets the transaction state,
/// but leaves the command's controls and its flash region alone: the command's own ready set
/// restores them.
void OnDeviceChange(Session& session);

/// The mode selector's change handler: the operator picked mode; drops the device and
/// rescans for it.  Does nothing while a command runs (it keeps the mode it started in).
void SelectMode(Session& session, DownloadMode mode);

/// Why a scan passes over a connected device (for listing all devices): empty when it would
/// be accepted, else "unknown ids", a report length or value capability that does not fit the
/// row's mode, or the back end's reason it cannot be opened.
std::string PassOverReason(const std::vector<DeviceEntry>& table, const hid::DeviceInfo& device);

/// Installs the controller's device-change handler (OnDeviceChange) and data handler
/// (OnInputReport) for this session.  The session must outlive the handlers.
void AttachController(Session& session);

}  // namespace tq
