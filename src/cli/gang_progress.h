#pragma once
// How far each member of a gang has got, on the terminal the gang reports to.  On a terminal
// every member has its own line (its number, device and serial, then its pass's bar, then its
// result), the lines redrawn together in place and taken away at the end; a terminal too small for
// one line per member gets one line for the whole gang.  A file or a pipe gets no redraws: one line
// per member and pass as the pass ends, and one as the member ends.  Every call comes from one
// thread.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/operator_panel.h"

namespace tq::cli {

class GangProgress {
  public:
    enum class Style { Off, Block, Combined, Lines };

    /// labels: each member's device and serial ("sim:2:0 SIM2").  out nullptr shows nothing.
    GangProgress(std::FILE* out, std::vector<std::string> labels);
    /// For a chosen style and terminal size (tests).
    GangProgress(std::FILE* out, std::vector<std::string> labels, Style style, int columns);
    ~GangProgress();
    GangProgress(const GangProgress&) = delete;
    GangProgress& operator=(const GangProgress&) = delete;

    /// What member's panel reported of its pass.
    void pass(std::size_t member, const std::string& phase, int done, int total, ProgressKind kind);
    /// The member's run is over: its result ("Download Success. (0.30 s)"), failed or not.
    void ended(std::size_t member, const std::string& result, bool failed);
    /// Takes the lines off the terminal (the closing table follows), before anything else is
    /// printed.
    void finish();

    [[nodiscard]] Style style() const { return style_; }

  private:
    struct Member {
        std::string label;
        std::string phase;
        int done = 0;
        int total = 0;
        std::chrono::steady_clock::time_point start;
        std::string result;  ///< "" while it runs
        bool failed = false;
    };
    /// Redraws the lines, at most every 100 ms unless forced.
    void draw(bool force);
    [[nodiscard]] std::string memberLine(std::size_t i) const;
    [[nodiscard]] std::string combinedLine() const;

    std::FILE* out_;
    std::vector<Member> members_;
    Style style_;
    int columns_;
    std::size_t labelWidth_ = 0;
    bool drawn_ = false;
    bool finished_ = false;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace tq::cli
