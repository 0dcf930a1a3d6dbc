#pragma once
// The operator panel over the widgets of TForm1: what the core reads from the window and
// writes to it, the modal questions, the open dialog and the warning tones.

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "gui/qt_event_pump.h"
#include "gui/states/controlled_panel.h"

namespace tq::gui {

class TForm1;

/// A text for the status line and its colour.
struct StatusText {
    std::string text;
    Colour colour = Colour::Black;
};

class QtOperatorPanel final : public ControlledPanel {
  public:
    QtOperatorPanel(TForm1& form, QtEventPump& pump);

    void selectMode(int index) override;

    /// Enables or disables control, as the enable/disable sets ask; a locked control stays
    /// disabled whatever they ask.
    void setEnabled(Control control, bool enabled) override;
    /// Disables the controls and keeps them so from now on (the ones a production job fixes).
    void lock(std::initializer_list<Control> controls);
    [[nodiscard]] bool isEnabled(Control control) const override;
    void setVisible(Control control, bool visible) override;
    [[nodiscard]] bool isVisible(Control control) const override;
    void setText(Control control, const std::string& text) override;
    [[nodiscard]] std::string text(Control control) const override;
    void setTag(Control control, int tag) override;
    [[nodiscard]] int tag(Control control) const override;
    void setFocus(Control control) override;
    bool focusIfActive(Control control) override;

    void appendLog(std::string_view text, Colour colour, bool refreshNow) override;
    [[nodiscard]] std::size_t logLength() const override;
    void recolourLog(std::size_t start, std::size_t count, Colour colour) override;
    void clearLog() override;
    void beginLogUpdate() override;
    void endLogUpdate() override;

    void showResult(std::string_view text, Colour colour, bool refreshNow) override;
    void progress(const ProgressEvent& event) override;
    void setCaption(const std::string& caption) override;

    bool askYesNo(const std::string& text, const std::string& caption, MessageIcon icon,
                  bool yesIsDefault = true) override;
    void showMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;
    std::optional<std::string> chooseHexFile() override;
    /// The tones through the sound device when one opens, otherwise the bell three times.
    void alarm() override;

    /// From now on showResult only takes note of what it is asked to show, until releaseResult,
    /// which returns the last such request (nullopt when there was none).  The window holds
    /// back the scan of a re-enumerating device this way (see OutcomeKeeper).
    void holdResult();
    std::optional<StatusText> releaseResult();
    /// The log's text since it was last cleared, line by line as the log shows it, for the
    /// production record of the command that wrote it.
    [[nodiscard]] const std::string& logText() const { return logText_; }
    /// How many texts have gone onto the status line so far (held ones not counted).
    [[nodiscard]] unsigned resultsShown() const { return resultsShown_; }

    /// Replaces the sound of alarm() when set (tests count the alarms instead of waiting).
    std::function<void()> alarmHook;

  private:
    TForm1& form_;
    QtEventPump& pump_;
    std::map<Control, int> tags_;
    std::set<Control> locked_;
    std::string logText_;
    bool holding_ = false;
    std::optional<StatusText> held_;
    unsigned resultsShown_ = 0;
};

}  // namespace tq::gui
