#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/help_examples.h"
#include "cli/json_summary.h"
#include "cli/run_events.h"
#include "image/text_format.h"
#include "platform/arguments.h"
#include "platform/timers.h"
#include "session/interrupt.h"

namespace tq::cli {

std::vector<Registration>& Registrations() {
    static std::vector<Registration> registrations;
    return registrations;
}

CommandRegistrar::CommandRegistrar(Registration registration) {
    Registrations().push_back(std::move(registration));
}

namespace {

// The subcommand that argv names, when it takes flag (--json, --events) and flag is among its
// arguments: a script that asked for JSON gets it also when the arguments are refused.
CLI::App* JsonCommand(CLI::App& app, int argc, char** argv, std::string_view flag = "--json") {
    CLI::App* command = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (command == nullptr) {
            for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
                if (sub->check_name(std::string(arg))) command = sub;
        } else if (arg == flag) {
            return command->get_option_no_throw(std::string(flag)) != nullptr ? command : nullptr;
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
    if (command == nullptr) {
        // --events without --json: the run's one line, its end.
        if (JsonCommand(app, argc, argv, "--events") != nullptr)
            RunEventLines(stdout).ended(kExitUsage, {}, reason);
        return;
    }
    const std::string name = command->get_name();
    const std::string json = HasArgument(argc, argv, "--all")
                                 ? JsonGangSummary(name, {}, kExitUsage, reason)
                                 : JsonArgumentError(name, reason);
    std::printf("%s\n", json.c_str());
    std::fflush(stdout);
}

// The edit distance of two words (insertions, deletions, substitutions and swaps of two
// neighbours each count one).
std::size_t Distance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The candidate closest to word, when it is close enough to be what was meant ("" if none).
std::string Closest(std::string_view word, const std::vector<std::string>& candidates) {
    std::string best;
    std::size_t bestDistance = std::max<std::size_t>(1, std::min<std::size_t>(2, word.size() / 3));
    for (const std::string& c : candidates) {
        const std::size_t d = Distance(word, c);
        if (d <= bestDistance && (best.empty() || d < bestDistance)) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

// For a mistyped command or long option: "did you mean ...?" on standard error.
void SuggestSpelling(CLI::App& app, int argc, char** argv) {
    std::vector<std::string> commands;
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
        commands.push_back(sub->get_name());
    CLI::App* command = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (command == nullptr && !arg.empty() && arg[0] != '-') {
            for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
                if (sub->check_name(arg)) command = sub;
            if (command != nullptr) continue;
            if (const std::string near = Closest(arg, commands); !near.empty()) {
                std::fprintf(stderr, "Unknown command '%s': did you mean '%s'?\n",
                             ShownText(arg).c_str(), near.c_str());
            } else {
                std::fprintf(stderr, "Unknown command '%s' (--help lists the commands).\n",
                             ShownText(arg).c_str());
            }
            return;
        }
        if (command == nullptr || arg.rfind("--", 0) != 0) continue;
        const std::string name = arg.substr(0, arg.find('='));
        if (command->get_option_no_throw(name) != nullptr || app.get_option_no_throw(name))
            continue;
        std::vector<std::string> options;
        for (const CLI::Option* o : command->get_options())
            for (const std::string& n : o->get_lnames()) options.push_back("--" + n);
        if (const std::string near = Closest(name, options); !near.empty())
            std::fprintf(stderr, "Unknown option '%s': did you mean '%s'?\n",
                         ShownText(name).c_str(), near.c_str());
    }
}

}  // namespace
}  // namespace tq::cli

int main(int argc, char** argv) {
    // Output that nobody reads any more must not end a download half-way.
    tq::IgnoreBrokenPipes();
    tq::UsePreciseTimers();
    CLI::App app{"Flash TQ26B41 microcontrollers over USB HID", "tq26b41-flash-cli"};
    app.require_subcommand(1);
    // Options are --name and -n on every system: a path such as /tmp/a.hex is a path, also
    // where options may be written /name.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "tq26b41-flash-cli " TQ_VERSION);
    std::function<int()> run;
    for (auto& registration : tq::cli::Registrations()) registration(app, run);
    tq::cli::AddHelpExamples(app);
    // Names of files as UTF-8, also where main() gets them in the system's code page.
    std::vector<std::string> arguments = tq::ProgramArguments(argc, argv);
    std::vector<char*> utf8;
    for (std::string& argument : arguments) utf8.push_back(argument.data());
    utf8.push_back(nullptr);
    char** const args = utf8.data();
    try {
        app.parse(argc, args);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        if (code == 0) return 0;
        tq::cli::SuggestSpelling(app, argc, args);
        tq::cli::PrintArgumentError(app, argc, args, e.what());
        return tq::kExitUsage;
    }
    return run ? run() : tq::kExitUsage;
}
