// info FILE [--mode ext|bootloader|onboard]: prints the summary that the download
// confirmation would show for FILE, warnings included, without asking anything.

#include <cstdio>
#include <memory>
#include <string>

#include "app/mode_words.h"
#include "app/queue_pump.h"
#include "cli/command.h"
#include "cli/summary_panel.h"
#include "flash/confirm.h"
#include "image/text_format.h"
#include "link/session.h"

namespace tq::cli {
namespace {

struct InfoOptions {
    std::string file;
    std::string mode;
};

int RunInfo(const InfoOptions& options) {
    const DownloadMode mode = ModeOfWord(options.mode).value_or(NoMode);
    SummaryPanel panel;
    QueuePump pump;
    auto session = std::make_unique<Session>(panel, pump);
    session->state.Mode = mode;
    session->state.BootLoaderLimit = kDefaultBootLoaderLimit;
    // The Download command checks the boot loader's area; with no mode chosen nothing is
    // checked, as when the file is offered at start-up.
    const bool bootLoaderCheck = mode == BootLoader || mode == OnBoard;
    FileRefusal refusal;
    const auto summary = BuildDownloadSummary(*session, options.file, bootLoaderCheck, &refusal);
    if (!summary) {
        // The reason, as the download gives it ("... it is a directory."), not the status line.
        const std::string& why = refusal.problem.empty() ? panel.status() : refusal.problem;
        std::fprintf(stderr, "%s\n", ShownText(why, TextLines::Many).c_str());
        return kExitFile;
    }
    // The file's texts are escaped already; its name is the operator's, but may come from a
    // folder listing.
    const std::string text = ShownText(summary->text, TextLines::Many);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

const CommandRegistrar kRegistrar([](CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* info = app.add_subcommand(
        "info", "Print the download summary of a HEX file (information texts, checksum, warnings)");
    info->add_option("FILE", options->file, "Intel HEX file")->required();
    info->add_option("--mode", options->mode,
                     "Apply the checks of this download mode (default: none selected)")
        ->check(CLI::IsMember({"ext", "bootloader", "onboard"}));
    info->callback([options, &run] { run = [options] { return RunInfo(*options); }; });
});

}  // namespace
}  // namespace tq::cli
