#pragma once
// An operator panel that shows nothing: for commands that only build texts, benchmarks and
// other runs without a window.  It holds the last status-line text,
// counts alarms without sounding them, and answers every question No.  Derive from it to
// watch or answer more.

#include <string>

#include "app/operator_panel.h"

namespace tq {

class NullPanel : public OperatorPanel {
  public:
    /// The last status-line text ("" when none was shown).
    [[nodiscard]] const std::string& status() const { return status_; }
    [[nodiscard]] int alarms() const { return alarms_; }

    void appendLog(std::string_view, Colour, bool) override {}
    std::size_t logLength() const override { return 0; }
    void recolourLog(std::size_t, std::size_t, Colour) override {}
    void clearLog() override {}
    void showResult(std::string_view text, Colour, bool) override { status_ = text; }
    void progress(const ProgressEvent&) override {}
    void setCaption(const std::string&) override {}
    bool askYesNo(const std::string&, const std::string&, MessageIcon, bool = true) override {
        return false;
    }
    void showMessage(const std::string&, const std::string&, MessageIcon) override {}
    std::optional<std::string> chooseHexFile() override { return std::nullopt; }
    void alarm() override { ++alarms_; }

  private:
    std::string status_;
    int alarms_ = 0;
};

}  // namespace tq
