#include "flash/default_file.h"

#include "flash/confirm.h"
#include "image/image.h"

namespace tq {

void OfferDefaultFile(Session& s, const std::vector<std::string>& args) {
    s.state.DefaultFileName.clear();
    if (args.size() != 1) return;
    std::uint32_t checksum = 0;
    if (!ConfirmDownload(s, args[0], &checksum, false)) return;
    s.state.DefaultFileName = args[0];
    s.panel.showDefaultFile(s.state.DefaultFileName, FormatChecksum(checksum));
}

}  // namespace tq
