#pragma once
// The four passes over a flash region.  Each logs its title and a rule, sends one request
// at a time through the transport of the current mode, moves the progress bar, and stops
// after the current request when the operator aborts, the application closes, or the pass
// has failed.  A pass fails when a request failed or data differed; an early stop by an
// abort alone is no failure, and the caller tests AbortRequested.

#include <cstdint>

#include "app/command_options.h"
#include "flash/outcome.h"
#include "link/session.h"

namespace tq {

/// What a pass did.
struct PassResult {
    Step step;                       ///< went well, or its first failure
    std::uint32_t bytesWritten = 0;  ///< the write: bytes whose request was answered and echoed
    bool complete = false;  ///< the verify: every request of the region compared, all equal
    /// The write: a request that carries a byte of options.serial was sent (answered or not).
    bool serialWriteSent = false;
};

/// Erases the region: in EXT-Download one request per erase block; in the feature modes one
/// request for the whole region, preceded by the parameter area's erase with clearParameter.
PassResult ErasePass(Session& s, const Region& region, const CommandOptions& options);

/// Writes the region from FileImage, checking each chunk against the echo the device
/// returns (WriteEchoImage).  Closes with passTitle + "Pass." or, whenever it fails,
/// passTitle + "Fail!".
PassResult WritePass(Session& s, const Region& region, const CommandOptions& options);

/// Reads the region back and compares it with FileImage (in EXT-Download, CpInfo stands in
/// for the calibration bytes the file leaves at 0xFF).  With verifyOnly it goes on past
/// differing chunks and "Verify Error!" answers to show every difference.
PassResult VerifyPass(Session& s, const Region& region, const CommandOptions& options);

/// Reads the region into ReadBackImage (filled with 0xFF first) without comparing.
PassResult ReadPass(Session& s, const Region& region);

}  // namespace tq
