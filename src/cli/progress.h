#pragma once
// The progress of the passes on the command line.  A pass begins with its phase ("Erase",
// "Write", "Verify", "Read") and range; on a terminal its line (phase, bar, percent, bytes,
// rate) is redrawn in place, never wider than the terminal, and cleared when the pass ends;
// when the output is a file or a pipe each pass gives one plain line as it ends, so that CI
// logs stay readable.  It also remembers how far each pass got.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace tq::cli {

enum class ProgressStyle { Off, Bar, Lines };

/// The columns of the terminal out writes to: its window size, else $COLUMNS, else 80.
int TerminalColumns(std::FILE* out);

class ProgressDisplay {
  public:
    ProgressDisplay(std::FILE* out, ProgressStyle style) : out_(out), style_(style) {}

    /// A pass of phase begins over its range.
    void begin(int min, int max, const std::string& phase);
    void update(int position);
    /// The pass ended: the bar goes (a terminal), or its one line is printed (a file or pipe).
    void end();
    /// Clears a drawn bar (before any other output on its line).
    void clear();

    /// How far one pass got.
    struct Pass {
        std::string title;
        int done = 0;   ///< the furthest position reached, from the range's start
        int total = 0;  ///< the range's size
    };
    [[nodiscard]] const std::vector<Pass>& passes() const { return passes_; }

    /// "42%  12345/29440 bytes  12.3 KiB/s" for done of total after seconds; without the rate
    /// when withRate is false.
    static std::string Figures(int done, int total, double seconds, bool withRate = true);
    /// The bar's line for a pass of title at done of total, fitted into columns - 1 (a line as
    /// wide as the terminal would wrap on some): the bar narrows, then the rate goes, then the
    /// title is cut.
    static std::string BarLine(const std::string& title, int done, int total, double seconds,
                               int columns);

  private:
    void draw(int done, int total);
    [[nodiscard]] double seconds() const;

    std::FILE* out_;
    ProgressStyle style_;
    std::vector<Pass> passes_;
    int min_ = 0;
    int columns_ = 80;
    bool active_ = false;
    bool barShown_ = false;
    int shownPercent_ = -1;  ///< the last percent drawn
    std::chrono::steady_clock::time_point start_;
};

}  // namespace tq::cli
