#pragma once
// Closing the application, and the interrupt signals that ask for it, without ever cutting a
// transaction short while the chip's calibration block is erased and not yet written back.

#include "app/app_context.h"

namespace tq {

/// Asks the application to close: at once, or, while the calibration block is exposed, once
/// the block is safe again (the request is held in CloseHeld).
void RequestClose(AppContext& s);

/// An interrupt (Ctrl-C, SIGTERM, SIGHUP; count of them so far): the first presses Abort,
/// a second also asks to close (held while the calibration block is exposed).  With no
/// command running the first already asks to close.
void HandleInterrupt(AppContext& s, int count);

/// Marks the calibration block exposed (its erase is about to be sent).
void BeginCalibrationExposure(AppContext& s);

/// Marks the calibration block safe again, and passes a held close request on to the pump.
void EndCalibrationExposure(AppContext& s);

}  // namespace tq
