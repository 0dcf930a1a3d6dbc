#pragma once
// The operator panel: what the core shows the operator, and the questions it asks.  The Qt
// window implements it with widgets, the command line with a terminal log and a progress bar,
// and the tests with a recording fake.  What the operator chose comes to a command as its
// CommandOptions, never from here.  All calls come from the pump's thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/colour.h"
#include "app/controls.h"

namespace tq {

enum class MessageIcon { Question, Warning };

/// Where a pass has got to: its phase ("Erase", "Write", "Verify", "Read"), the bytes of its
/// region covered so far and the bytes in all.  A pass begins with done 0.
struct ProgressEvent {
    std::string_view phase;
    std::int32_t done = 0;
    std::int32_t total = 0;
};

class OperatorPanel {
  public:
    virtual ~OperatorPanel() = default;

    // --- the mode selector ComboBox1 -------------------------------------------------------
    /// Shows the mode the tool works in (0 "EXT-Download", 1 "BootLoader", 2 "On Board") on
    /// the selector; this never runs the selector's change handler.
    virtual void selectMode(int index) = 0;

    // --- control states ----------------------------------------------------------------------
    virtual void setEnabled(Control control, bool enabled) = 0;
    [[nodiscard]] virtual bool isEnabled(Control control) const = 0;
    virtual void setVisible(Control control, bool visible) = 0;
    [[nodiscard]] virtual bool isVisible(Control control) const = 0;
    /// Caption or text of a label, panel or edit box (LabelTime, LabelCpInfo, EditCpLdo18...).
    virtual void setText(Control control, const std::string& text) = 0;
    [[nodiscard]] virtual std::string text(Control control) const = 0;
    /// The Tag of EditCpLdo18: the LDO trim code chosen, 255 when none.
    virtual void setTag(Control control, int tag) = 0;
    [[nodiscard]] virtual int tag(Control control) const = 0;
    /// Gives the control the input focus unconditionally.
    virtual void setFocus(Control control) = 0;
    /// Gives the control the focus only when this application is in the foreground and the
    /// control and its parents are visible and enabled; returns whether it did.
    virtual bool focusIfActive(Control control) = 0;

    // --- the result log RichEdit1 --------------------------------------------------------------
    /// Appends text as a new last line (several lines when it holds line breaks), in colour.
    /// refreshNow asks for the log to be repainted before the call returns.
    virtual void appendLog(std::string_view text, Colour colour, bool refreshNow) = 0;
    /// Appends a line that only confirms that one request went well ("Write 8000 ~ 803F...
    /// Success."): a front end with a short view may keep it out of that view, never out of
    /// the log itself.
    virtual void appendRoutineLog(std::string_view text, Colour colour, bool refreshNow) {
        appendLog(text, colour, refreshNow);
    }
    /// The position at which the next appended line will begin (positions count characters
    /// of the log's text, one per line break).
    [[nodiscard]] virtual std::size_t logLength() const = 0;
    /// Recolours count characters from position start (of lines already in the log).
    virtual void recolourLog(std::size_t start, std::size_t count, Colour colour) = 0;
    virtual void clearLog() = 0;
    /// Brackets a batch of log changes (the compare dump) so the log repaints once.
    virtual void beginLogUpdate() {}
    virtual void endLogUpdate() {}

    // --- status line, progress, caption --------------------------------------------------------
    /// The status line PanelResult: its text and colour.
    virtual void showResult(std::string_view text, Colour colour, bool refreshNow) = 0;
    /// The progress bar: one event per step of a pass.
    virtual void progress(const ProgressEvent& event) = 0;
    virtual void setCaption(const std::string& caption) = 0;

    // --- dialogs and sound
    // ------------------------------------------------------------------------
    /// Modal Yes/No question owned by the main window, Yes the default unless yesIsDefault is
    /// false (a question whose Yes cannot be taken back).  True for Yes.
    virtual bool askYesNo(const std::string& text, const std::string& caption, MessageIcon icon,
                          bool yesIsDefault = true) = 0;
    /// Modal message with an OK button (ShowMessage when caption is empty).
    virtual void showMessage(const std::string& text, const std::string& caption,
                             MessageIcon icon) = 0;
    /// The open-file dialog of the Download command (filter "Hex|*.hex", file must exist).
    virtual std::optional<std::string> chooseHexFile() = 0;
    /// Three times 1000 Hz then 500 Hz, 300 ms each; returns when the tones have sounded.
    virtual void alarm() = 0;
};

}  // namespace tq
