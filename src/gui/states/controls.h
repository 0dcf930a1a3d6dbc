#pragma once
// The controls of the main window, by their form names.  The window maps what the core
// reports (a command started or ended, a device ready or gone) onto their states here.

namespace tq {

enum class Control {
    StaticTextDevicePlugIn,
    ButtonDownload,
    ProgressBarDownload,
    RichEdit1,
    BitBtnRestart,
    BitBtnConnect,
    PanelResult,
    ButtonClearResult,
    BitBtn1,
    CheckBoxShowDetail,
    BitBtnFlashTest,
    CheckBoxVerifyOnly,
    CheckBoxVerify,
    CheckBoxI2CMode,
    ComboBox1,
    CheckBoxClearParameter,
    BitBtnRead,
    PanelDefaultFileName,
    GroupBoxCpInfo,
    LabelMcuLdo18,
    CheckBoxChgCpLdo,
    EditCpLdo18,
    LabelCpLdo18,
    LabelCpInfo,
    LabelTime,
};

/// The form name of a control ("ButtonDownload"), for logs and test messages.
const char* ControlName(Control control);

}  // namespace tq
