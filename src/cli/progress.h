#pragma once
// The progress of the passes on the command line.  A pass sets the progress range, then logs
// its title ("Erase...", "Read..."); from then on each position is shown as a bar redrawn in
// place on a terminal (title, bytes, percent, rate), or, when the output is a file or a pipe,
// as a plain line at most every 10% so that CI logs stay readable.  It also remembers how far
// each pass got, for the run's summary.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace tq::cli {

enum class ProgressStyle { Off, Bar, Lines };

class ProgressDisplay {
  public:
    ProgressDisplay(std::FILE* out, ProgressStyle style) : out_(out), style_(style) {}

    /// A pass begins: its range.  The next log line is its title.
    void begin(int min, int max);
    /// Whether the pass still waits for its title.
    [[nodiscard]] bool wantsTitle() const { return wantsTitle_; }
    void setTitle(const std::string& title);
    void update(int position);
    /// Clears a drawn bar (before any other output on its line).
    void clear();

    /// How far one pass got.
    struct Pass {
        std::string title;
        int done = 0;   ///< the furthest position reached, from the range's start
        int total = 0;  ///< the range's size
    };
    [[nodiscard]] const std::vector<Pass>& passes() const { return passes_; }

    /// "42%  12345/29440 bytes  12.3 KiB/s" for done of total after seconds.
    static std::string Figures(int done, int total, double seconds);

  private:
    void draw(int done, int total);

    std::FILE* out_;
    ProgressStyle style_;
    std::vector<Pass> passes_;
    int min_ = 0;
    bool wantsTitle_ = false;
    bool active_ = false;
    bool barShown_ = false;
    int shownPercent_ = -1;  ///< bar: last percent drawn; lines: last tenth printed
    std::chrono::steady_clock::time_point start_;
};

}  // namespace tq::cli
