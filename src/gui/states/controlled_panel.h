#pragma once
// The window's side of the operator panel: what the core reports (a command started or ended,
// a device ready or gone, the mode in effect, the time, the calibration block) becomes the
// enable, show and text states of the window's controls.  The Qt panel implements the control
// calls over its widgets; the tests over maps they can read.  No Qt here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/operator_panel.h"
#include "gui/states/controls.h"

namespace tq::gui {

/// The trim code shown while no valid LDO-1.8 voltage is entered.
inline constexpr int kNoLdoTrimCode = 255;

class ControlledPanel : public OperatorPanel {
  public:
    // --- the controls ----------------------------------------------------------------------
    /// The mode selector shows mode; this never runs its change handler.
    virtual void selectMode(int index) = 0;
    virtual void setEnabled(Control control, bool enabled) = 0;
    [[nodiscard]] virtual bool isEnabled(Control control) const = 0;
    virtual void setVisible(Control control, bool visible) = 0;
    [[nodiscard]] virtual bool isVisible(Control control) const = 0;
    /// Caption or text of a label, panel or edit box (LabelTime, LabelCpInfo, EditCpLdo18...).
    virtual void setText(Control control, const std::string& text) = 0;
    [[nodiscard]] virtual std::string text(Control control) const = 0;
    /// The Tag of EditCpLdo18: the LDO trim code chosen, kNoLdoTrimCode when none.
    virtual void setTag(Control control, int tag) = 0;
    [[nodiscard]] virtual int tag(Control control) const = 0;
    /// Gives the control the input focus unconditionally.
    virtual void setFocus(Control control) = 0;
    /// Gives the control the focus only when this application is in the foreground and the
    /// control and its parents are visible and enabled; returns whether it did.
    virtual bool focusIfActive(Control control) = 0;

    // --- what the core reports, as control states --------------------------------------------
    void showMode(DownloadMode mode) override;
    void modeInEffect(DownloadMode mode) override;
    void commandStarted(CommandKind kind) override;
    void commandEnded(CommandKind kind, DownloadMode mode) override;
    void deviceReady(DownloadMode mode, bool commandRunning) override;
    void deviceGone() override;
    void showElapsed(std::optional<std::uint32_t> ms) override;
    void showDefaultFile(const std::string& file, const std::string& checksum) override;
    void showCalibration(const CpBlock& block) override;

    /// The LDO-1.8 edit box changed: its voltage's trim code goes into its Tag and the label
    /// beside it ("FF" and kNoLdoTrimCode when the text is no valid voltage).
    void ldoEdited();
};

}  // namespace tq::gui
