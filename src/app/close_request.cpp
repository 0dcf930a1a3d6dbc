/*
 * Turns close and interrupt requests into pump termination, parking them in CloseHeld while
 * CalibrationExposed is set; EndCalibrationExposure releases a parked one.
 */
#include "app/close_request.h"

namespace tq {

void RequestClose(AppContext& s) {
    if (s.state.CalibrationExposed) {
        s.state.CloseHeld = true;
        return;
    }
    s.pump.requestTerminate();
}

void HandleInterrupt(AppContext& s, int count) {
    if (!s.state.CommandRunning) {
        RequestClose(s);
        return;
    }
    s.state.AbortRequested = true;
    if (count >= 2) RequestClose(s);
}

void BeginCalibrationExposure(AppContext& s) {
    s.state.CalibrationExposed = true;
}

void EndCalibrationExposure(AppContext& s) {
    // Cleared first, so that a RequestClose made after this goes straight to the pump.
    s.state.CalibrationExposed = false;
    if (s.state.CloseHeld) {
        s.state.CloseHeld = false;
        s.pump.requestTerminate();
    }
}

}  // namespace tq
