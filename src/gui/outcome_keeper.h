#pragma once
// Keeps the outcome of a command on the status line while its device re-enumerates.  A
// product restarted at the end of a download leaves the bus and comes back moments later; the
// scans of its leaving and of its return would put "No Device." and then "Ready." over the
// outcome before the operator had read it.
//
// For a while after a command that wrote the status line, a scan that finds the command's
// device again (the same ids and serial, whatever its new path) leaves the outcome where it
// is and only updates the caption and the controls.  A scan that finds no device keeps the
// outcome too, with the controls of the absent device; "No Device." goes onto the status line
// when the while is over and the device has not come back.  A scan that finds another device
// shows "Ready." at once.  A new command or a mode change ends the while.

#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>

#include "gui/qt_operator_panel.h"
#include "link/session.h"

namespace tq::gui {

class OutcomeKeeper {
  public:
    /// keepMs: how long after a command's end its outcome outlasts a re-enumeration.
    OutcomeKeeper(Session& session, QtOperatorPanel& panel, int keepMs);

    OutcomeKeeper(const OutcomeKeeper&) = delete;
    OutcomeKeeper& operator=(const OutcomeKeeper&) = delete;

    /// Before a command's handler runs: takes note of the device in use and of the status line.
    void commandStarting();
    /// After it returned: keeps its outcome, when it wrote one, for the while.
    void commandEnded();
    /// Ends the while (the operator changed the mode).
    void forget();
    /// The device-change handler: the scan, held back while an outcome is kept.
    void deviceChanged();
    /// Whether an outcome is being kept.
    [[nodiscard]] bool keeping() const { return timer_.isActive(); }

  private:
    /// A device as far as "the same device" goes: a re-enumerated one has a new path.
    struct Identity {
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        std::string serial;
        bool operator==(const Identity&) const = default;
    };
    [[nodiscard]] std::optional<Identity> deviceInUse() const;
    void timeUp();

    Session& session_;
    QtOperatorPanel& panel_;
    std::optional<Identity> device_;  ///< the command's device
    unsigned shownAtStart_ = 0;
    std::optional<StatusText> absent_;  ///< the scan's "No Device.", shown when time is up
    QTimer timer_;
};

}  // namespace tq::gui
