#pragma once
// What every operation works with: the shared state and the two ports, plus the HID
// controller when the operation talks to devices.

#include "app/event_pump.h"
#include "app/operator_panel.h"
#include "app/state.h"
#include "hid/hid.h"

namespace tq {

struct Session {
    Session(OperatorPanel& panel_, EventPump& pump_, hid::Controller* hid_ = nullptr)
        : panel(panel_), pump(pump_), hid(hid_) {}

    AppState state;
    OperatorPanel& panel;
    EventPump& pump;
    hid::Controller* hid;
};

}  // namespace tq
