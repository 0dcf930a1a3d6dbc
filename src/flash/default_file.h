#pragma once
// The default file: a HEX file named on the command line is offered at start-up and, when the
// operator accepts it, used by every Download instead of the open dialog.

#include <string>
#include <vector>

#include "link/session.h"

namespace tq {

/// The caption of the start-up question: Yes chooses the file as the default file.
inline constexpr const char* kDefaultFileQuestion = "Use as the default file?";

/// Clears s.state.DefaultFileName and DefaultFileWarnings; then, when args (the command-line
/// arguments after the program name) hold exactly one, shows its summary (the boot-loader
/// check off) and asks kDefaultFileQuestion.  On Yes the file becomes DefaultFileName, the
/// summary's warnings DefaultFileWarnings, and the panel shows the file with its checksum.
/// Other argument counts do nothing.
void OfferDefaultFile(Session& s, const std::vector<std::string>& args);

}  // namespace tq
