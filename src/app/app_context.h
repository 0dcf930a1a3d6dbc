#pragma once
// What the application's own operations work with: the shared state and the two ports.  A
// device session (link/session.h) is one of these with the device link added.

#include "app/event_pump.h"
#include "app/operator_panel.h"
#include "app/state.h"

namespace tq {

struct AppContext {
    AppContext(OperatorPanel& panel_, EventPump& pump_) : panel(panel_), pump(pump_) {}
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    AppState state;
    OperatorPanel& panel;
    EventPump& pump;
};

}  // namespace tq
