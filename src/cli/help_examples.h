#pragma once
// The examples at the foot of each command's --help, and the exit statuses at the foot of
// the program's own.

#include <CLI/CLI.hpp>

namespace tq::cli {

/// Sets the footer of app and of every subcommand that has an example.
void AddHelpExamples(CLI::App& app);

}  // namespace tq::cli
