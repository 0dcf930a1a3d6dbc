#pragma once
// What Download and Read check of the device before they start.

#include "link/session.h"

namespace tq {

/// The On Board guard of Download and Read: in On Board mode without exactly one product
/// attached, sounds the alarm, shows "Find multiple devices!" and returns true.
bool OnBoardGuardRefuses(Session& s);

/// Queries the boot loader's limit (feature report 7: a little-endian word, the limit is one
/// above it) into BootLoaderLimit; leaves it alone when the device refuses.
void QueryBootLoaderLimit(Session& s);

}  // namespace tq
