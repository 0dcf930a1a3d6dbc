/*
 * Keeps the panel's state in plain containers, so code under test can drive it and a test can
 * inspect the outcome without a window. Calls that change a control store the latest value in a
 * map per control, and the matching getters read those maps back, falling back to a default for an
 * untouched control. Events such as log lines, results, questions and focus requests are appended
 * to lists in call order. Input flows the other way through the answers queue and hexFile, which a
 * test fills before the code asks.
 */
#pragma once
// A recording operator panel for tests: log lines with their colours, status texts, control
// states, questions answered by the test, alarms counted instead of sounded.

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gui/states/controlled_panel.h"

namespace tq::test {

struct LogEntry {
    std::string text;
    Colour colour;
};

// Holds the range as the caller passed it, with no check against the current log.
struct Recolour {
    std::size_t start;
    std::size_t count;
    Colour colour;
};

struct Question {
    std::string text;
    std::string caption;
    MessageIcon icon;
    bool yesIsDefault = true;
};

class RecordingPanel : public gui::ControlledPanel {
  public:
    // -- what the test sets up -----------------------------------------------------------------
    std::deque<bool> answers;            ///< answers to askYesNo, in order; No when empty
    std::optional<std::string> hexFile;  ///< what the open dialog returns

    // -- what the test reads -------------------------------------------------------------------
    int shownMode = -1;  ///< the mode the selector was last set to show
    std::vector<LogEntry> log;
    std::vector<Recolour> recolours;
    std::vector<std::pair<std::string, Colour>> results;  ///< every status-line text
    std::vector<Question> questions;
    // Reuses Question; yesIsDefault keeps its initial true here and carries no information.
    std::vector<Question> messages;
    std::vector<std::string> captions;
    std::vector<Control> focusRequests;
    int alarms = 0;
    int progressMax = 0, progressPosition = 0;
    std::vector<std::string> progressPhases;  ///< the phase of each pass begun
    /// How each pass ended: its phase with Finish or Failure.
    std::vector<std::pair<std::string, ProgressKind>> progressEnds;
    std::map<Control, bool> enabled;
    std::map<Control, bool> visible;
    std::map<Control, std::string> texts;
    // A control without an entry reads as tag 0, so this one starts out different from the rest.
    std::map<Control, int> tags{{Control::EditCpLdo18, 255}};
    /// Every setEnabled call in order, for the lock-out and ready sets.
    std::vector<std::pair<Control, bool>> enableCalls;

    [[nodiscard]] std::vector<std::string> logTexts() const {
        std::vector<std::string> out;
        for (const auto& e : log) out.push_back(e.text);
        return out;
    }
    // An empty string means either no result yet or an empty last text; check results to tell them
    // apart.
    [[nodiscard]] std::string lastResult() const {
        return results.empty() ? std::string() : results.back().first;
    }

    // -- the controls and the OperatorPanel
    // -----------------------------------------------------------------------------
    void selectMode(int index) override { shownMode = index; }
    // The map keeps only the latest state, while enableCalls also keeps repeated and reversed
    // calls.
    void setEnabled(Control c, bool e) override {
        enabled[c] = e;
        enableCalls.emplace_back(c, e);
    }
    // A control never set counts as enabled. Using find leaves the map holding only controls that
    // were explicitly set.
    bool isEnabled(Control c) const override {
        auto it = enabled.find(c);
        return it == enabled.end() || it->second;
    }
    void setVisible(Control c, bool v) override { visible[c] = v; }
    bool isVisible(Control c) const override {
        auto it = visible.find(c);
        return it == visible.end() || it->second;
    }
    void setText(Control c, const std::string& t) override { texts[c] = t; }
    std::string text(Control c) const override {
        auto it = texts.find(c);
        return it == texts.end() ? std::string() : it->second;
    }
    void setTag(Control c, int t) override { tags[c] = t; }
    int tag(Control c) const override {
        auto it = tags.find(c);
        return it == tags.end() ? 0 : it->second;
    }
    void setFocus(Control c) override { focusRequests.push_back(c); }
    // Recorded in the same list as setFocus, so a test cannot tell the two apart there; the
    // control is reported active each time.
    bool focusIfActive(Control c) override {
        focusRequests.push_back(c);
        return true;
    }
    // Stores one entry per line: "a\nb" gives "a" and "b", "a\n" gives "a" and an empty entry, and
    // an empty text gives one empty entry. The pieces share one colour.
    void appendLog(std::string_view text, Colour colour, bool) override {
        std::size_t begin = 0;
        for (;;) {
            auto nl = text.find('\n', begin);
            log.push_back(
                {std::string(text.substr(begin, nl == std::string_view::npos ? nl : nl - begin)),
                 colour});
            if (nl == std::string_view::npos) break;
            begin = nl + 1;
        }
    }
    // Counts one extra character per entry for its line break, so entries "ab" and "c" give 3 + 2
    // = 5.
    std::size_t logLength() const override {
        std::size_t n = 0;
        for (const auto& e : log) n += e.text.size() + 1;
        return n;
    }
    // Only noted; the colours stored in log stay as they were appended.
    void recolourLog(std::size_t start, std::size_t count, Colour colour) override {
        recolours.push_back({start, count, colour});
    }
    // Leaves recolours in place, so their offsets may refer to text that is gone.
    void clearLog() override { log.clear(); }
    void showResult(std::string_view text, Colour colour, bool) override {
        results.emplace_back(std::string(text), colour);
    }
    void progress(const ProgressEvent& e) override {
        if (e.kind == ProgressKind::Finish || e.kind == ProgressKind::Failure)
            progressEnds.emplace_back(std::string(e.phase), e.kind);
        // Returns before the counters are touched, so they still show how far the pass got; Finish
        // goes on and updates them.
        if (e.kind == ProgressKind::Failure) return;
        if (e.kind == ProgressKind::Start) progressPhases.emplace_back(e.phase);
        progressMax = e.total;
        progressPosition = e.done;
    }
    void setCaption(const std::string& c) override { captions.push_back(c); }
    bool askYesNo(const std::string& text, const std::string& caption, MessageIcon icon,
                  bool yesIsDefault = true) override {
        // Recorded before the answer is looked up, so a question with no prepared answer is still
        // visible to the test.
        questions.push_back({text, caption, icon, yesIsDefault});
        if (answers.empty()) return false;
        // Each answer is used once: with answers {true}, the first question gets Yes and the
        // second gets No.
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void showMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override {
        messages.push_back({text, caption, icon});
    }
    std::optional<std::string> chooseHexFile() override { return hexFile; }
    void alarm() override { ++alarms; }
};

}  // namespace tq::test
