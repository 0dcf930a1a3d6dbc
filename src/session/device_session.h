#pragma once
// How every program sets a session up to work with devices and takes it down again: the
// command line for its one device, each member of a gang, and the window.

#include <cstdint>
#include <string>
#include <vector>

#include "link/session.h"

namespace tq {

/// What a session needs before it meets devices.
struct SessionSetup {
    std::vector<DeviceEntry> deviceTable;
    std::vector<std::uint8_t> unlockKey;  ///< the On Board unlock key; empty when none
    DownloadMode mode = NoMode;           ///< NoMode: the first device found picks it
    /// Scan again while a supported device is held by another program (the window).
    bool retriesBusyDevice = false;
};

/// Readies session for devices: the device table, the key and the mode go into its state,
/// no device is held yet, and the back end reports arrivals, removals and answers to it.  The
/// scans wait until the session is started.
void OpenSession(Session& session, SessionSetup setup);

/// The session is ready: scans act from here, and the first one runs now.  A program that
/// goes on to a command at once handles the events the scan raised first.
void StartSession(Session& session);

/// Stops the back end's reports to the session and gives its device back.
void CloseSession(Session& session);

/// Closes the session when it goes out of scope, however the run ends.
class SessionCloser {
  public:
    explicit SessionCloser(Session& session) : session_(session) {}
    ~SessionCloser() { CloseSession(session_); }
    SessionCloser(const SessionCloser&) = delete;
    SessionCloser& operator=(const SessionCloser&) = delete;

  private:
    Session& session_;
};

}  // namespace tq
