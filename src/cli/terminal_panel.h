#pragma once
// The operator panel of the command line: the options stand for the window's check boxes and
// mode selector, the log goes to the terminal one line at a time exactly as the window shows
// it (coloured only on a terminal), the progress bar is redrawn on one line when the output
// is a terminal, and questions are asked on the terminal or answered by --yes.

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/operator_panel.h"
#include "cli/progress.h"
#include "session/member_run.h"

namespace tq::cli {

/// Why --yes did not answer a question with warnings.
inline constexpr const char* kWarningsNeedForce =
    "Not confirmed: the question has warnings, and --yes answers Yes only to one without; add "
    "--force to answer Yes anyway.";

/// The pieces [begin, end) of text, a line of the log, each at most width characters (UTF-8
/// characters counted as one): broken at a space where there is one, at the width where there
/// is none; the spaces at a break are left out.
std::vector<std::pair<std::size_t, std::size_t>> WrapLine(const std::string& text,
                                                          std::size_t width);

/// Prints text and a newline to, broken as WrapLine breaks it when to is a terminal.
void PrintWrapped(std::FILE* to, const std::string& text);

struct TerminalSettings {
    std::FILE* out = stdout;     ///< log lines, questions, the final status
    std::FILE* in = stdin;       ///< where answers are read
    bool colour = false;         ///< ANSI colours on the log lines
    bool progress = false;       ///< redraw a progress line (out is a terminal)
    bool progressLines = false;  ///< else a plain progress line at most every 10%
    bool quiet = false;          ///< print only notes and the result, not the log or progress
    bool verbose = false;        ///< also print the routine lines (each request that went well)
    std::FILE* log = nullptr;    ///< also every line, plain, to this file (--log)
    bool assumeYes = false;      ///< --yes: every question is answered Yes without asking
    bool interactive = false;    ///< questions may be asked (in is a terminal)
    /// --force: assumeYes answers Yes also to a question with warnings.
    bool forceWarnings = false;
    /// A question with exactly this text was confirmed already (for a whole gang), warnings
    /// and all.
    std::optional<std::string> confirmedText;
    /// Also told every progress event (a gang's member: its gang shows how far it got).
    std::function<void(const ProgressEvent&)> onProgress;

    /// What the terminal allows: colours and progress when out is a terminal and NO_COLOR is
    /// not set (progress also without colours), questions when in is a terminal.  out may be
    /// given (stderr when stdout carries a --json summary); nullptr prints nothing.
    static TerminalSettings Detect(bool assumeYes, std::FILE* out = stdout);
};

class TerminalPanel : public RunPanel {
  public:
    explicit TerminalPanel(TerminalSettings settings);
    ~TerminalPanel() override;

    // What the command line sets up.

    /// The status line: its last text and colour ("---" before any).
    [[nodiscard]] const std::string& status() const { return status_; }
    [[nodiscard]] Colour statusColour() const { return statusColour_; }
    /// Prints the status line's text in its colour, as the last word of a run.
    void printStatus() override;
    /// Prints one line in a colour outside the log (notes of the command line itself).
    void printNote(const std::string& text, Colour colour) override;
    /// The errno of the first write to the log file (TerminalSettings::log) that failed, 0
    /// while none has; after a failure the log is no longer written.
    [[nodiscard]] int logError() const override { return logErrno_; }
    /// Every line the --log file gets (or would get), for the run's production record; cut
    /// after kMaxKeptLog bytes.
    [[nodiscard]] const std::string& logText() const override { return logText_; }
    static constexpr std::size_t kMaxKeptLog = 16U << 20U;
    /// Ends a progress line, if one is drawn.
    void endProgress() override;
    /// How far each pass of the run got (title, bytes done, bytes in the pass).
    [[nodiscard]] const std::vector<ProgressDisplay::Pass>& passes() const {
        return progress_.passes();
    }

    void appendLog(std::string_view text, Colour colour, bool refreshNow) override;
    void appendRoutineLog(std::string_view text, Colour colour, bool refreshNow) override;
    std::size_t logLength() const override { return logLength_; }
    void recolourLog(std::size_t start, std::size_t count, Colour colour) override;
    void clearLog() override;
    void beginLogUpdate() override { ++batchDepth_; }
    void endLogUpdate() override;

    void showResult(std::string_view text, Colour colour, bool refreshNow) override;
    void progress(const ProgressEvent& event) override;
    void setCaption(const std::string& caption) override;
    [[nodiscard]] const std::string& caption() const { return caption_; }

    bool askYesNo(const std::string& text, const std::string& caption, MessageIcon icon,
                  bool yesIsDefault = true) override;
    void showMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;
    /// The command line names its file; there is nobody to pick one.
    std::optional<std::string> chooseHexFile() override { return std::nullopt; }
    void alarm() override;

  private:
    // A line waiting in a batch: its text and the colour of each character.
    struct PendingLine {
        std::size_t start;
        std::string text;
        std::vector<Colour> colours;
        bool routine = false;
    };
    /// Writes a line to the log file (logLine) and the terminal (unless quiet, or routine
    /// and not verbose).
    void printLine(const std::string& text, const std::vector<Colour>& colours, bool logLine,
                   bool routine = false);

    TerminalSettings settings_;
    std::string caption_;
    std::string status_ = "---";
    Colour statusColour_ = Colour::Black;
    std::size_t logLength_ = 0;
    int batchDepth_ = 0;
    int logErrno_ = 0;
    std::string logText_;
    bool logCut_ = false;
    std::vector<PendingLine> pending_;
    bool routine_ = false;  ///< the lines being appended are routine ones
    /// The last line shown was a rule: without --verbose a rule right after it is left out
    /// (the routine lines that stood between them are not shown either).
    bool ruleShown_ = false;
    ProgressDisplay progress_;
};

}  // namespace tq::cli
