#pragma once
// The four passes over a flash region.  Each logs its title and a rule, sends one request
// at a time through the transport of the current mode, moves the progress bar when asked,
// and stops after the current request when the operator aborts, the application closes, or
// the pass has failed.  The result is false when a request failed or data differed; an
// early stop by an abort alone leaves it true, and the caller tests AbortRequested.

#include "link/session.h"

namespace tq {

/// Erases the region: in EXT-Download one request per erase block; in the feature modes one
/// request for the whole region, preceded by the Clear Parameter erase when
/// CheckBoxClearParameter is checked.
bool ErasePass(Session& s, const Region& region, bool showProgress);

/// Writes the region from FileImage, checking each chunk against the echo the device
/// returns (WriteEchoImage).  Closes with passTitle + "Pass." or, whenever it fails,
/// passTitle + "Fail!".
bool WritePass(Session& s, const Region& region, bool showProgress);

/// Reads the region back and compares it with FileImage (in EXT-Download, CpInfo stands in
/// for the calibration bytes the file leaves at 0xFF).  With CheckBoxVerifyOnly checked it
/// goes on past differing chunks and "Verify Error!" answers to show every difference.
bool VerifyPass(Session& s, const Region& region, bool showProgress);

/// Reads the region into ReadBackImage (filled with 0xFF first) without comparing.
bool ReadPass(Session& s, const Region& region, bool showProgress);

}  // namespace tq
