#include <cstdio>

#include "app/precise_timers.h"
#include "cli/command.h"
#include "cli/help_examples.h"
#include "cli/interrupt.h"

namespace tq::cli {

std::vector<Registration>& Registrations() {
    static std::vector<Registration> registrations;
    return registrations;
}

CommandRegistrar::CommandRegistrar(Registration registration) {
    Registrations().push_back(std::move(registration));
}

}  // namespace tq::cli

int main(int argc, char** argv) {
    // Output that nobody reads any more must not end a download half-way.
    tq::cli::IgnoreBrokenPipes();
    tq::UsePreciseTimers();
    CLI::App app{"Flash TQ26B41 microcontrollers over USB HID", "tq26b41-flash-cli"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "tq26b41-flash-cli " TQ_VERSION);
    std::function<int()> run;
    for (auto& registration : tq::cli::Registrations()) registration(app, run);
    tq::cli::AddHelpExamples(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : tq::cli::kExitUsage;
    }
    return run ? run() : tq::cli::kExitUsage;
}
