#pragma once
// The default file: a HEX file named on the command line is offered at start-up and, when the
// operator accepts it, used by every Download instead of the open dialog.

#include <string>
#include <vector>

#include "link/session.h"

namespace tq {

/// Clears s.state.DefaultFileName; then, when args (the command-line arguments after the
/// program name) hold exactly one, asks ConfirmDownload about it with the boot-loader check
/// off.  On Yes the file becomes DefaultFileName and the panel shows it with its checksum.
/// Other argument counts do nothing.
void OfferDefaultFile(Session& s, const std::vector<std::string>& args);

}  // namespace tq
