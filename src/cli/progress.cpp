/*
 * Tracks the passes of a run and shows the current one as a bar redrawn in place or as occasional
 * plain lines. Each begin() adds a pass, setTitle() names it and update() moves it; progress is
 * recorded even when nothing is drawn.
 */
#include "cli/progress.h"

#include <algorithm>

#include "app/reporting.h"

namespace tq::cli {

void ProgressDisplay::begin(int min, int max) {
    clear();
    min_ = min;
    // A reversed or empty range becomes total 0, which update() never draws, so draw() cannot
    // divide by zero.
    passes_.push_back({"", 0, std::max(0, max - min)});
    wantsTitle_ = true;
    active_ = true;
    shownPercent_ = -1;
    start_ = std::chrono::steady_clock::now();
}

void ProgressDisplay::setTitle(const std::string& title) {
    wantsTitle_ = false;
    if (!passes_.empty()) passes_.back().title = title;
}

std::string ProgressDisplay::Figures(int done, int total, double seconds) {
    // The product is taken in long long because done * 100 overflows a 32-bit int above about 21
    // million bytes.
    const int percent =
        total > 0 ? static_cast<int>(static_cast<long long>(done) * 100 / total) : 0;
    std::string text = Format("%3d%%  %d/%d bytes", percent, done, total);
    if (seconds > 0.05 && done > 0) text += Format("  %.1f KiB/s", done / 1024.0 / seconds);
    return text;
}

void ProgressDisplay::update(int position) {
    if (!active_ || passes_.empty()) return;
    Pass& pass = passes_.back();
    const int done = std::clamp(position - min_, 0, pass.total);
    // Keeps the furthest point for the summary, while the display follows the current position.
    pass.done = std::max(pass.done, done);
    if (style_ != ProgressStyle::Off && out_ != nullptr && pass.total > 0 && done > 0)
        draw(done, pass.total);
}

void ProgressDisplay::draw(int done, int total) {
    const int percent = static_cast<int>(static_cast<long long>(done) * 100 / total);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string& title = passes_.back().title;
    if (style_ == ProgressStyle::Lines) {
        const int tenth = percent / 10;
        // Here shownPercent_ holds tenths: a jump from 19% to 42% prints one line, and the next
        // comes at 50% or later.
        if (tenth == 0 || tenth <= shownPercent_) return;
        shownPercent_ = tenth;
        std::fprintf(out_, "%s %s\n", title.c_str(), Figures(done, total, seconds).c_str());
        std::fflush(out_);
        return;
    }
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    std::fprintf(out_, "\r\033[K%-24s [%s%s] %s", title.c_str(),
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(),
                 Figures(done, total, seconds).c_str());
    std::fflush(out_);
    barShown_ = true;
}

void ProgressDisplay::clear() {
    if (!barShown_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    barShown_ = false;
    // Forces a redraw at an unchanged percent after other output.
    shownPercent_ = -1;
}

}  // namespace tq::cli
