#pragma once
// Each command of tq26b41-flash-cli lives in its own file and registers itself here: it adds
// its subcommand to the parser and says what to run once the arguments are parsed.

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "session/exit_status.h"

namespace tq::cli {

/// Adds a subcommand to app; stores in run what to do when it is the one chosen.
using Registration = std::function<void(CLI::App& app, std::function<int()>& run)>;

/// Called from a static object of each command's file.
struct CommandRegistrar {
    explicit CommandRegistrar(Registration registration);
};

std::vector<Registration>& Registrations();

/// The name of the check that MarkFileValue() adds.
inline constexpr const char* kFileValueCheck = "file value";

/// Tells the shell completions (the completion command) that option's value is a file name,
/// where its type name is one of its own (a string option shown as TEXT is taken for one).
inline CLI::Option* MarkFileValue(CLI::Option* option) {
    return option->check(
        CLI::Validator([](const std::string&) { return std::string(); }, "", kFileValueCheck));
}

}  // namespace tq::cli
