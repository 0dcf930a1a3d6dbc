#include <cstdio>
#include <string>
#include <string_view>

#include "app/precise_timers.h"
#include "cli/command.h"
#include "cli/help_examples.h"
#include "cli/interrupt.h"
#include "cli/json_summary.h"

namespace tq::cli {

std::vector<Registration>& Registrations() {
    static std::vector<Registration> registrations;
    return registrations;
}

CommandRegistrar::CommandRegistrar(Registration registration) {
    Registrations().push_back(std::move(registration));
}

namespace {

// The subcommand that argv names, when it takes --json and --json is among its arguments:
// a script that asked for JSON gets it also when the arguments are refused.
CLI::App* JsonCommand(CLI::App& app, int argc, char** argv) {
    CLI::App* command = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (command == nullptr) {
            for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
                if (sub->check_name(std::string(arg))) command = sub;
        } else if (arg == "--json") {
            return command->get_option_no_throw("--json") != nullptr ? command : nullptr;
        }
    }
    return nullptr;
}

bool HasArgument(int argc, char** argv, std::string_view wanted) {
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i)
        if (argv[i] == wanted) return true;
    return false;
}

/// The --json answer to arguments the parser refused: the summary with exit status 2 and the
/// parser's reason (a gang's summary for download --all).
void PrintArgumentError(CLI::App& app, int argc, char** argv, const std::string& reason) {
    CLI::App* command = JsonCommand(app, argc, argv);
    if (command == nullptr) return;
    const std::string name = command->get_name();
    const std::string json = HasArgument(argc, argv, "--all")
                                 ? JsonGangSummary(name, {}, kExitUsage, reason)
                                 : JsonArgumentError(name, reason);
    std::printf("%s\n", json.c_str());
    std::fflush(stdout);
}

}  // namespace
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
        if (code == 0) return 0;
        tq::cli::PrintArgumentError(app, argc, argv, e.what());
        return tq::cli::kExitUsage;
    }
    return run ? run() : tq::cli::kExitUsage;
}
