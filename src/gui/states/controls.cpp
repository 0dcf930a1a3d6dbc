#include "gui/states/controls.h"

namespace tq {

const char* ControlName(Control control) {
    switch (control) {
        case Control::StaticTextDevicePlugIn:
            return "StaticTextDevicePlugIn";
        case Control::ButtonDownload:
            return "ButtonDownload";
        case Control::ProgressBarDownload:
            return "ProgressBarDownload";
        case Control::RichEdit1:
            return "RichEdit1";
        case Control::BitBtnRestart:
            return "BitBtnRestart";
        case Control::BitBtnConnect:
            return "BitBtnConnect";
        case Control::PanelResult:
            return "PanelResult";
        case Control::ButtonClearResult:
            return "ButtonClearResult";
        case Control::BitBtn1:
            return "BitBtn1";
        case Control::CheckBoxShowDetail:
            return "CheckBoxShowDetail";
        case Control::BitBtnFlashTest:
            return "BitBtnFlashTest";
        case Control::CheckBoxVerifyOnly:
            return "CheckBoxVerifyOnly";
        case Control::CheckBoxVerify:
            return "CheckBoxVerify";
        case Control::CheckBoxI2CMode:
            return "CheckBoxI2CMode";
        case Control::ComboBox1:
            return "ComboBox1";
        case Control::CheckBoxClearParameter:
            return "CheckBoxClearParameter";
        case Control::BitBtnRead:
            return "BitBtnRead";
        case Control::PanelDefaultFileName:
            return "PanelDefaultFileName";
        case Control::GroupBoxCpInfo:
            return "GroupBoxCpInfo";
        case Control::LabelMcuLdo18:
            return "LabelMcuLdo18";
        case Control::CheckBoxChgCpLdo:
            return "CheckBoxChgCpLdo";
        case Control::EditCpLdo18:
            return "EditCpLdo18";
        case Control::LabelCpLdo18:
            return "LabelCpLdo18";
        case Control::LabelCpInfo:
            return "LabelCpInfo";
        case Control::LabelTime:
            return "LabelTime";
    }
    return "?";
}

}  // namespace tq
