#pragma once
// What every operation that talks to devices works with: the application's state and ports,
// the device link's state, and the HID controller.

#include "app/app_context.h"
#include "hid/hid.h"
#include "link/link_state.h"

namespace tq {

struct Session : AppContext {
    Session(OperatorPanel& panel_, EventPump& pump_, hid::Controller* hid_ = nullptr)
        : AppContext(panel_, pump_), hid(hid_) {}

    LinkState link;
    hid::Controller* hid;
};

}  // namespace tq
