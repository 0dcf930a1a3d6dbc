#include "cli/terminal_panel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/table.h"
#include "image/text_format.h"
#include "platform/terminal.h"

namespace tq::cli {

namespace {

const char* AnsiColour(Colour colour) {
    switch (colour) {
        case Colour::Black:
            return "\033[0m";  // the terminal's own text colour
        case Colour::Blue:
            return "\033[34m";
        case Colour::Green:
            return "\033[32m";
        case Colour::Red:
            return "\033[31m";
        case Colour::Gray:
            return "\033[90m";
        case Colour::Maroon:
            return "\033[31m";
        case Colour::Purple:
            return "\033[35m";
        case Colour::Teal:
            return "\033[36m";
    }
    return "\033[0m";
}

constexpr const char* kReset = "\033[0m";
constexpr const char* kClearLine = "\r\033[K";
constexpr std::string_view kRule = "------------------------------";

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> WrapLine(const std::string& text,
                                                          std::size_t width) {
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    const auto continuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    std::size_t begin = 0;
    while (ShownWidth(text.substr(begin)) > width && width > 0) {
        // The byte where the width is used up, and the last space at or before it.
        std::size_t end = begin;
        for (std::size_t shown = 0; end < text.size(); ++end) {
            if (continuation(end)) continue;
            if (shown == width) break;
            ++shown;
        }
        std::size_t cut = end;
        if (end < text.size() && text[end] != ' ') {
            const auto space = text.rfind(' ', end);
            if (space != std::string::npos && space > begin) cut = space;
        }
        std::size_t last = cut;
        while (last > begin && text[last - 1] == ' ') --last;
        pieces.emplace_back(begin, last);
        begin = cut;
        while (begin < text.size() && text[begin] == ' ') ++begin;
    }
    pieces.emplace_back(begin, text.size());
    return pieces;
}

void PrintWrapped(std::FILE* to, const std::string& text) {
    const auto pieces =
        IsTerminal(to)
            ? WrapLine(text, static_cast<std::size_t>(std::max(TerminalColumns(to) - 2, 20)))
            : std::vector<std::pair<std::size_t, std::size_t>>{{0, text.size()}};
    for (std::size_t p = 0; p < pieces.size(); ++p)
        std::fprintf(to, "%s%.*s\n", p > 0 ? "  " : "",
                     static_cast<int>(pieces[p].second - pieces[p].first),
                     text.data() + pieces[p].first);
}

TerminalSettings TerminalSettings::Detect(bool assumeYes, std::FILE* out) {
    TerminalSettings s;
    s.out = out;
    // The bar is redrawn in place with escape sequences: a terminal that takes none gets the
    // lines a file gets.
    const bool escapes = TakesEscapes(out);
    const char* noColour = std::getenv("NO_COLOR");
    s.colour = escapes && (noColour == nullptr || *noColour == '\0');
    s.progress = escapes;
    s.progressLines = out != nullptr && !escapes;
    s.assumeYes = assumeYes;
    s.interactive = IsTerminal(stdin);
    return s;
}

namespace {

// Quiet or a missing stream wins over both progress flags, and the redrawn bar wins over plain
// lines.
ProgressStyle StyleOf(const TerminalSettings& s) {
    if (s.quiet || s.out == nullptr) return ProgressStyle::Off;
    if (s.progress) return ProgressStyle::Bar;
    return s.progressLines ? ProgressStyle::Lines : ProgressStyle::Off;
}

}  // namespace

TerminalPanel::TerminalPanel(TerminalSettings settings)
    : settings_(settings), progress_(settings.out, StyleOf(settings)) {}

TerminalPanel::~TerminalPanel() {
    endProgress();
}

void TerminalPanel::endProgress() {
    progress_.clear();
}

void TerminalPanel::printLine(const std::string& text, const std::vector<Colour>& colours,
                              bool logLine, bool routine) {
    // The whole log of the run, as the --log file has it, for its production record.
    if (logText_.size() + text.size() < kMaxKeptLog) {
        logText_ += text;
        logText_ += '\n';
    } else if (!logCut_) {
        logCut_ = true;
        logText_ += "(the rest of the log is in the --log file only)\n";
    }
    if (settings_.log != nullptr && logErrno_ == 0) {
        // Flushed line by line, so a full disk shows at the line it hits.
        errno = 0;
        const bool written =
            std::fwrite(text.data(), 1, text.size(), settings_.log) == text.size() &&
            std::fputc('\n', settings_.log) != EOF && std::fflush(settings_.log) == 0;
        if (!written) logErrno_ = errno != 0 ? errno : EIO;
    }
    if (settings_.out == nullptr || (logLine && settings_.quiet) || (routine && !settings_.verbose))
        return;
    const bool rule = logLine && text == kRule;
    if (rule && ruleShown_ && !settings_.verbose) return;
    ruleShown_ = rule;
    endProgress();
    // On a terminal a line longer than its width is broken at spaces, the rest indented, so
    // that the terminal never wraps it mid-word; a file or pipe gets it whole.
    const auto pieces =
        settings_.progress
            ? WrapLine(text,
                       static_cast<std::size_t>(std::max(TerminalColumns(settings_.out) - 2, 20)))
            : std::vector<std::pair<std::size_t, std::size_t>>{{0, text.size()}};
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const auto [begin, end] = pieces[p];
        if (p > 0) std::fputs("  ", settings_.out);
        if (!settings_.colour) {
            std::fwrite(text.data() + begin, 1, end - begin, settings_.out);
        } else {
            std::optional<Colour> current;
            for (std::size_t i = begin; i < end; ++i) {
                if (!current || *current != colours[i]) {
                    current = colours[i];
                    std::fputs(AnsiColour(*current), settings_.out);
                }
                std::fputc(text[i], settings_.out);
            }
            std::fputs(kReset, settings_.out);
        }
        std::fputc('\n', settings_.out);
    }
    std::fflush(settings_.out);
}

void TerminalPanel::appendLog(std::string_view text, Colour colour, bool) {
    std::size_t begin = 0;
    for (;;) {
        const auto nl = text.find('\n', begin);
        // A line may hold outside text (a file's texts, a device's strings, a path): its
        // control characters are shown, not sent to the terminal.
        std::string line = ShownText(
            text.substr(begin, nl == std::string_view::npos ? std::string_view::npos : nl - begin));
        std::vector<Colour> colours(line.size(), colour);
        if (batchDepth_ > 0) {
            pending_.push_back({logLength_, std::move(line), std::move(colours), routine_});
            logLength_ += pending_.back().text.size() + 1;
        } else {
            logLength_ += line.size() + 1;
            printLine(line, colours, true, routine_);
        }
        if (nl == std::string_view::npos) break;
        begin = nl + 1;
    }
}

void TerminalPanel::appendRoutineLog(std::string_view text, Colour colour, bool refreshNow) {
    routine_ = true;
    appendLog(text, colour, refreshNow);
    routine_ = false;
}

// Positions are those of logLength(). For a line starting at 50, a start of 59 and a count of 2
// recolour its characters 9 and 10.
void TerminalPanel::recolourLog(std::size_t start, std::size_t count, Colour colour) {
    // Only lines still waiting in a batch can change; printed ones stay as they are.
    for (auto& line : pending_) {
        for (std::size_t i = 0; i < line.text.size(); ++i) {
            const std::size_t position = line.start + i;
            if (position >= start && position < start + count) line.colours[i] = colour;
        }
    }
}

// Batches nest: an inner end only lowers the depth, and the outermost one prints the waiting lines
// in order. A call without a matching begin leaves the depth at 0.
void TerminalPanel::endLogUpdate() {
    if (batchDepth_ > 0) --batchDepth_;
    if (batchDepth_ > 0) return;
    for (const auto& line : pending_) printLine(line.text, line.colours, true, line.routine);
    pending_.clear();
}

// Waiting lines are dropped unprinted and so reach neither log. The kept log text and the batch
// depth stay as they are.
void TerminalPanel::clearLog() {
    // Lines already on the terminal stay there; positions start again from the empty log.
    pending_.clear();
    logLength_ = 0;
}

// Only stores the text; printStatus puts it on the terminal.
void TerminalPanel::showResult(std::string_view text, Colour colour, bool) {
    status_ = ShownText(text, TextLines::Many);
    statusColour_ = colour;
}

void TerminalPanel::setCaption(const std::string& caption) {
    caption_ = ShownText(caption);
}

void TerminalPanel::printStatus() {
    printNote(status_, statusColour_);
}

// Goes straight to printLine, so a note given during a batch appears ahead of the lines still
// waiting.
void TerminalPanel::printNote(const std::string& text, Colour colour) {
    printLine(text, std::vector<Colour>(text.size(), colour), false);
}

void TerminalPanel::progress(const ProgressEvent& event) {
    if (settings_.onProgress) settings_.onProgress(event);
    // A pass that ends, finished or failed, clears its bar (off a terminal: prints its line).
    switch (event.kind) {
        case ProgressKind::Start:
            progress_.begin(0, event.total, std::string(event.phase));
            return;
        case ProgressKind::Step:
            progress_.update(event.done);
            return;
        case ProgressKind::Finish:
            progress_.update(event.done);
            progress_.end();
            return;
        case ProgressKind::Failure:
            // The line says how far the pass got before it failed.
            progress_.end();
            return;
    }
}

bool TerminalPanel::askYesNo(const std::string& question, const std::string& title,
                             MessageIcon icon, bool yesIsDefault) {
    endProgress();
    // The question may quote a file's texts and name: shown, never acted on.
    const std::string text = ShownText(question, TextLines::Many);
    const std::string caption = ShownText(title);
    // --yes stands for an operator who read the question and saw nothing to stop for: a
    // question with warnings needs --force as well (or the same text confirmed for a gang).
    const bool warned = icon == MessageIcon::Warning && !settings_.forceWarnings &&
                        settings_.confirmedText != question;
    if (settings_.assumeYes && warned) {
        // The warnings that stopped the run, whatever else is shown: they say what to mend.
        std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
        PrintWrapped(stderr, kWarningsNeedForce);
        const std::string answer = caption + " No (warnings need --force)";
        printLine(answer, std::vector<Colour>(answer.size(), Colour::Black), true);
        return false;
    }
    if (settings_.assumeYes) {
        // The question and its answer belong to the log; quiet runs and gang members with
        // --yes print nothing of it.
        std::string lines = caption + "\n" + text;
        for (std::size_t b = 0, nl;; b = nl + 1) {
            nl = lines.find('\n', b);
            const std::string line = lines.substr(b, nl == std::string::npos ? nl : nl - b);
            printLine(line, std::vector<Colour>(line.size(), Colour::Black), true);
            if (nl == std::string::npos) break;
        }
        const std::string answer = caption + " Yes (--yes)";
        printLine(answer, std::vector<Colour>(answer.size(), Colour::Black), true);
        return true;
    }
    std::FILE* out = settings_.out != nullptr ? settings_.out : stderr;
    std::fprintf(out, "%s\n%s\n", caption.c_str(), text.c_str());
    if (!settings_.interactive) {
        std::fflush(out);
        PrintWrapped(stderr, std::string("Not confirmed: standard input is not a terminal; pass ") +
                                 (warned ? "--yes --force" : "--yes") + " to answer Yes.");
        return false;
    }
    std::fprintf(out, "%s %s ", caption.c_str(), yesIsDefault ? "[Y/n]" : "[y/N]");
    std::fflush(out);
    char answer[64];
    if (std::fgets(answer, sizeof answer, settings_.in) == nullptr) {
        std::fputc('\n', out);
        return false;  // end of input or Ctrl-C: no
    }
    const char* p = answer;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\n' || *p == '\0') return yesIsDefault;
    return *p == 'y' || *p == 'Y';
}

// Printed as a note, so quiet runs show it too.
void TerminalPanel::showMessage(const std::string& text, const std::string& caption, MessageIcon) {
    printNote(ShownText(caption.empty() ? text : caption + " " + text, TextLines::Many),
              Colour::Red);
}

void TerminalPanel::alarm() {
    if (IsTerminal(stderr)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

}  // namespace tq::cli
