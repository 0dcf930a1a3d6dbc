#include "flash/default_file.h"

#include "flash/confirm.h"
#include "image/image.h"

namespace tq {

void OfferDefaultFile(Session& s, const std::vector<std::string>& args) {
    s.state.DefaultFileName.clear();
    s.state.DefaultFileWarnings.clear();
    if (args.size() != 1) return;
    // Yes makes the file the one every Download uses; each Download still asks about it.
    const Confirmation asked = AskToDownload(s, args[0], false, {}, {kDefaultFileQuestion});
    if (!asked.confirmed) return;
    s.state.DefaultFileName = args[0];
    s.state.DefaultFileWarnings = asked.summary->warnings;
    s.panel.showDefaultFile(s.state.DefaultFileName, FormatChecksum(asked.summary->checksum));
}

}  // namespace tq
