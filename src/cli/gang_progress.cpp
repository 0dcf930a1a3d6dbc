/*
 * Keeps one record per member and renders terminal output from it: pass() and ended() update the
 * record, and draw() rebuilds the whole picture through memberLine() or combinedLine(). The style
 * fixed at construction steers every call: Block and Combined redraw in place with escape
 * sequences, Lines prints as a pass or a member ends, Off returns early. Redrawing relies on the
 * cursor staying where the last draw left it, so nothing else may print to the terminal until
 * finish() has erased the lines. After that, pass() and ended() are ignored.
 */
#include "cli/gang_progress.h"

#include <algorithm>

#include "app/reporting.h"
#include "cli/progress.h"
#include "cli/table.h"
#include "platform/terminal.h"

namespace tq::cli {

namespace {

int TerminalRows(std::FILE* out) {
    if (const auto size = TerminalSizeOf(out); size && size->rows > 0) return size->rows;
    return 24;
}

// With 8 members, 11 rows and 40 columns give Block; 10 rows or 39 columns give Combined.
GangProgress::Style StyleFor(std::FILE* out, std::size_t members) {
    if (out == nullptr) return GangProgress::Style::Off;
    if (!IsTerminal(out)) return GangProgress::Style::Lines;
    // The lines, the gang's first line and the prompt's must fit on the screen.
    const bool fits = TerminalRows(out) >= static_cast<int>(members) + 3;
    return fits && TerminalColumns(out) >= 40 ? GangProgress::Style::Block
                                              : GangProgress::Style::Combined;
}

/// The first room characters of text.
std::string Cut(std::string text, std::size_t room) {
    if (ShownWidth(text) <= room) return text;
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size(); ++end) {
        // UTF-8 continuation bytes (10xxxxxx) are not counted, so the cut falls between
        // characters: "aéb" with room 2 stops at b and keeps the three bytes of "aé".
        if ((static_cast<unsigned char>(text[end]) & 0xC0U) != 0x80U && seen++ == room) break;
    }
    return text.substr(0, end);
}

}  // namespace

// labels is copied, not moved, into the delegated call: arguments are evaluated in no fixed order,
// and a move could empty it before labels.size() is read.
GangProgress::GangProgress(std::FILE* out, std::vector<std::string> labels)
    : GangProgress(out, labels, StyleFor(out, labels.size()),
                   out != nullptr ? TerminalColumns(out) : 80) {}

GangProgress::GangProgress(std::FILE* out, std::vector<std::string> labels, Style style,
                           int columns)
    : out_(out), style_(out == nullptr ? Style::Off : style), columns_(std::max(columns, 20)) {
    for (std::string& label : labels) {
        labelWidth_ = std::max(labelWidth_, ShownWidth(label));
        members_.push_back({std::move(label), {}, 0, 0, {}, {}, false});
    }
    // The label takes at most a third of the line: the bar and the result need the rest.
    labelWidth_ = std::min(labelWidth_, static_cast<std::size_t>(columns_ / 3));
    if (style_ == Style::Block || style_ == Style::Combined) draw(true);
}

GangProgress::~GangProgress() {
    finish();
}

void GangProgress::pass(std::size_t i, const std::string& phase, int done, int total,
                        ProgressKind kind) {
    if (style_ == Style::Off || finished_ || i >= members_.size()) return;
    Member& m = members_[i];
    if (kind == ProgressKind::Start) {
        m.phase = phase;
        m.done = 0;
        m.total = total;
        m.start = std::chrono::steady_clock::now();
    } else {
        // The count never goes back within a pass and stays between 0 and the total: of 200, a
        // report of 250 stores 200 and a later 180 changes nothing.
        m.done = std::max(m.done, std::clamp(done, 0, std::max(m.total, 0)));
    }
    const bool ends = kind == ProgressKind::Finish || kind == ProgressKind::Failure;
    if (style_ == Style::Lines) {
        if (ends && m.total > 0) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - m.start).count();
            std::fprintf(out_, "%zu %s %s %s\n", i + 1, m.label.c_str(), m.phase.c_str(),
                         ProgressDisplay::Figures(m.done, m.total, seconds).c_str());
            std::fflush(out_);
        }
        return;
    }
    // Only steps may be dropped by the throttle in draw(); a pass's start and end are drawn at
    // once.
    draw(kind != ProgressKind::Step);
}

void GangProgress::ended(std::size_t i, const std::string& result, bool failed) {
    if (style_ == Style::Off || finished_ || i >= members_.size()) return;
    Member& m = members_[i];
    m.result = result;
    m.failed = failed;
    if (style_ == Style::Lines) {
        std::fprintf(out_, "%zu %s: %s\n", i + 1, m.label.c_str(), result.c_str());
        std::fflush(out_);
        return;
    }
    draw(true);
}

void GangProgress::finish() {
    // The destructor calls this again after an explicit call; a second erase would wipe out lines
    // printed in between.
    if (finished_) return;
    // The lines go, as a single download's bar does: the closing table says what became of
    // each member.
    if (style_ == Style::Block && drawn_) {
        // The cursor rests on the line below the block, so it climbs one row per member before
        // clearing to the end of the screen.
        std::fprintf(out_, "\033[%zuA\r\033[J", members_.size());
        std::fflush(out_);
    }
    if (style_ == Style::Combined && drawn_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
    }
    finished_ = true;
}

std::string GangProgress::memberLine(std::size_t i) const {
    const Member& m = members_[i];
    std::string label = Cut(m.label, labelWidth_);
    label += std::string(labelWidth_ - ShownWidth(label), ' ');
    const std::string number = std::to_string(i + 1);
    std::string prefix =
        number + std::string(members_.size() >= 10 && i < 9 ? 2 : 1, ' ') + label + "  ";
    // A line as wide as the terminal would wrap on some: one column stays free.
    const auto room = static_cast<std::size_t>(columns_ - 1);
    if (!m.result.empty()) return Cut(prefix + m.result, room);
    if (m.total <= 0) return Cut(prefix + (m.phase.empty() ? "starting" : m.phase), room);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m.start).count();
    // The bar gets what the prefix leaves: at 80 columns with fewer than ten members, a
    // 16-character label makes a prefix of 20, leaving 60.
    return Cut(prefix + ProgressDisplay::BarLine(m.phase, m.done, m.total, seconds,
                                                 columns_ - static_cast<int>(ShownWidth(prefix))),
               room);
}

std::string GangProgress::combinedLine() const {
    std::size_t ended = 0, failed = 0, running = 0;
    long long percents = 0;
    std::string phase;
    for (const Member& m : members_) {
        if (!m.result.empty()) {
            ++ended;
            if (m.failed) ++failed;
            continue;
        }
        if (m.total <= 0) continue;
        ++running;
        // Each running member weighs the same whatever its total, and fractions are dropped twice:
        // 50 of 100 and 1 of 3 give 50 + 33, shown as 41%.
        percents += static_cast<long long>(m.done) * 100 / m.total;
        if (phase.empty()) phase = m.phase;
    }
    std::string line = Format("%zu devices: %zu ended", members_.size(), ended);
    if (failed > 0) line += Format(", %zu failed", failed);
    if (running > 0)
        line += Format(", %zu at %s %lld%%", running, phase.c_str(),
                       percents / static_cast<long long>(running));
    return Cut(line, static_cast<std::size_t>(columns_ - 1));
}

void GangProgress::draw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    // A skipped draw loses nothing: the state stays in members_ and shows at the next one.
    if (!force && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    std::string text;
    if (style_ == Style::Block) {
        if (drawn_) text += Format("\033[%zuA", members_.size());
        for (std::size_t i = 0; i < members_.size(); ++i) text += "\r\033[K" + memberLine(i) + "\n";
    } else {
        text = "\r\033[K" + combinedLine();
    }
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
    drawn_ = true;
}

}  // namespace tq::cli
