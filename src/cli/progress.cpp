/*
 * Follows one pass at a time: begin opens it, update moves it and end closes it. The last entry of
 * passes_ is the current pass, and active_ makes update and end do nothing outside one. barShown_
 * records that a bar stands on the terminal's line, so clear writes its escape codes only then.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cstdlib>

#include "app/reporting.h"
#include "platform/terminal.h"

namespace tq::cli {

int TerminalColumns(std::FILE* out) {
    if (const auto size = TerminalSizeOf(out); size && size->columns > 0) return size->columns;
    // atoi gives 0 for text that is no number, which falls through to 80.
    if (const char* columns = std::getenv("COLUMNS"); columns != nullptr) {
        const int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return 80;
}

// Also removes a bar left by a pass that never ended. A reversed range gets total 0, which draws
// and prints nothing. The width is measured once here, so a resized window counts from the next
// pass.
void ProgressDisplay::begin(int min, int max, const std::string& phase) {
    clear();
    min_ = min;
    passes_.push_back({phase, 0, std::max(0, max - min)});
    active_ = true;
    shownPercent_ = -1;
    if (style_ == ProgressStyle::Bar) columns_ = TerminalColumns(out_);
    start_ = std::chrono::steady_clock::now();
}

// The percent is rounded down, so 29439 of 29440 bytes still shows 99%. The product is taken in
// long long because done * 100 would overflow a 32-bit int above 21474836 bytes. The rate waits
// for 0.05 s, as a shorter time gives no useful figure.
std::string ProgressDisplay::Figures(int done, int total, double seconds, bool withRate) {
    const int percent =
        total > 0 ? static_cast<int>(static_cast<long long>(done) * 100 / total) : 0;
    std::string text = Format("%3d%%  %d/%d bytes", percent, done, total);
    if (withRate && seconds > 0.05 && done > 0)
        text += Format("  %.1f KiB/s", done / 1024.0 / seconds);
    return text;
}

std::string ProgressDisplay::BarLine(const std::string& title, int done, int total, double seconds,
                                     int columns) {
    const int room = std::max(1, columns - 1);
    const int percent =
        total > 0 ? static_cast<int>(static_cast<long long>(done) * 100 / total) : 0;
    constexpr int kWidest = 30, kNarrowest = 10;
    // "Write" at 512 of 1024 bytes after 0.5 s in 50 columns: the figures with the rate take 31
    // characters and leave 49 - 5 - 31 - 4 = 9 for the bar, too few; without the rate they take
    // 20, which leaves 20, half of them filled.
    for (const bool withRate : {true, false}) {
        const std::string figures = Figures(done, total, seconds, withRate);
        // title, " [", the bar, "] ", the figures
        const int bar = room - static_cast<int>(title.size() + figures.size()) - 4;
        if (bar < kNarrowest) continue;
        const int width = std::min(bar, kWidest);
        const int filled = percent * width / 100;
        return title + " [" + std::string(static_cast<std::size_t>(filled), '#') +
               std::string(static_cast<std::size_t>(width - filled), '.') + "] " + figures;
    }
    // A narrow terminal: the title and the figures without a bar, cut to fit.
    std::string line = title + " " + Figures(done, total, seconds, false);
    if (static_cast<int>(line.size()) > room) line.resize(static_cast<std::size_t>(room));
    return line;
}

double ProgressDisplay::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ProgressDisplay::update(int position) {
    if (!active_ || passes_.empty()) return;
    Pass& pass = passes_.back();
    const int done = std::clamp(position - min_, 0, pass.total);
    // A position that moves back redraws the bar but does not lower the furthest point kept for
    // passes().
    pass.done = std::max(pass.done, done);
    if (style_ == ProgressStyle::Bar && out_ != nullptr && pass.total > 0 && done > 0)
        draw(done, pass.total);
}

void ProgressDisplay::end() {
    if (!active_ || passes_.empty()) return;
    active_ = false;
    const Pass& pass = passes_.back();
    if (style_ == ProgressStyle::Lines && out_ != nullptr && pass.total > 0) {
        std::fprintf(out_, "%s %s\n", pass.title.c_str(),
                     Figures(pass.done, pass.total, seconds()).c_str());
        std::fflush(out_);
    }
    clear();
}

void ProgressDisplay::draw(int done, int total) {
    const int percent = static_cast<int>(static_cast<long long>(done) * 100 / total);
    // Updates within the same percent cost no terminal output.
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    const std::string line = BarLine(passes_.back().title, done, total, seconds(), columns_);
    // Returns to the first column and erases the old line, so a shorter one leaves no remains;
    // without a newline the flush is what makes it appear.
    std::fprintf(out_, "\r\033[K%s", line.c_str());
    std::fflush(out_);
    barShown_ = true;
}

void ProgressDisplay::clear() {
    if (!barShown_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    barShown_ = false;
    // Lets the next update draw again even at the percent shown before.
    shownPercent_ = -1;
}

}  // namespace tq::cli
