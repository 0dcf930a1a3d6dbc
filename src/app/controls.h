#pragma once
// The controls of the main window, by their form names.  The core enables, disables, shows,
// hides and fills them through the operator panel; every front end maps them to its own
// widgets or flags.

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
