/*
 * Finds the chart library on disk and returns its source ready to be pasted into a script element.
 * LoadChartLibrary walks the paths from ChartLibraryCandidates and takes the first regular file. A
 * file that opens but lacks the word "Chart" ends the search with an error. The environment
 * variable is read again for the error text, so that the message fits the way the path was chosen.
 */
#include "report/chart_library.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/arguments.h"
#include "platform/folders.h"

namespace tq::report {
namespace {

constexpr const char* kChartPackage = "libjs-chart.js";
/// Names another chart library file than the package's (a test's, or a newer build's).
constexpr const char* kChartVariable = "TQ26B41_CHART_JS";

}  // namespace

std::vector<std::string> ChartLibraryCandidates() {
    // An empty variable counts as unset. A named file is the sole candidate, so a wrong name ends
    // in an error and not in the package's file.
    if (const char* file = std::getenv(kChartVariable); file != nullptr && *file != '\0')
        return {file};
#ifdef _WIN32
    // No package system: the ZIP holds the library beside the program.
    const std::u8string beside = ExecutableFolder().u8string();
    const std::string folder =
        beside.empty() ? std::string() : std::string(beside.begin(), beside.end()) + "\\";
#else
    const std::string folder = "/usr/share/javascript/chart.js/";
#endif
    return {folder + "chart.umd.min.js", folder + "chart.umd.js", folder + "chart.min.js"};
}

std::optional<std::string> LoadChartLibrary(std::string* error) {
    const auto candidates = ChartLibraryCandidates();
    for (const auto& path : candidates) {
        std::error_code ec;
        // With ec, a path that is missing or cannot be examined gives false instead of an
        // exception, and the next form is tried.
        if (!std::filesystem::is_regular_file(PathOfUtf8(path), ec)) continue;
        std::ifstream in(PathOfUtf8(path), std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A failed open sets failbit without eofbit. The loop then ends and the message below is
        // given.
        if (!in.good() && !in.eof()) break;
        if (text.find("Chart") == std::string::npos) {
            *error = "Cannot make the report: " + path + " is no chart library";
            return std::nullopt;
        }
        // "</script" anywhere would end the element: inside a string or a regular
        // expression, "<\/" is the same text.
        for (std::size_t at = 0; (at = text.find("</", at)) != std::string::npos; at += 3) {
            // Six letters are enough to tell "script". Lower-casing is needed because HTML matches
            // tag names in any case: "</SCRIPT" closes the element too.
            std::string word = text.substr(at + 2, 6);
            std::transform(word.begin(), word.end(), word.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (word == "script") text.replace(at, 2, "<\\/");
        }
        return text;
    }
    const char* named = std::getenv(kChartVariable);
    // With the variable set there is one candidate, so front() is the named file.
    if (named != nullptr && *named != '\0') {
        *error = "Cannot make the report: the chart library " + candidates.front() + " (" +
                 kChartVariable + ") cannot be read; without " + kChartVariable +
#ifdef _WIN32
                 " the report takes the one beside the program";
#else
                 " the report takes the one of the package " + kChartPackage;
#endif
    } else {
#ifdef _WIN32
        *error = "Cannot make the report: the chart library is not beside the program (" +
                 candidates.back() + "). Unpack the program's ZIP again, or name the file in " +
                 kChartVariable;
#else
        *error = std::string("Cannot make the report: the chart library of the package ") +
                 kChartPackage + " is not installed (" + candidates.back() +
                 "). Install it: sudo apt install " + kChartPackage;
#endif
    }
    return std::nullopt;
}

}  // namespace tq::report
