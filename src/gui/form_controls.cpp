// The controls of TForm1: place, size, caption, font, colour and initial state of each, and
// the tab order.  Places are left, top, width and height in pixels within the client area
// (or within GroupBoxCpInfo for the controls inside it).

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>

#include "gui/form.h"
#include "gui/look.h"
#include "gui/result_log.h"

namespace tq::gui {
namespace {

// Hands back the pointer it was given, with its own type, so a control is created, named, placed
// and stored in its member in one expression. The coordinates count from the widget's parent,
// which must therefore be given at construction.
template <class W>
W* Place(W* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// The parent owns the button, so the pointer returned is for use and not for deletion. The colour
// shows only while the button is enabled, since SetTextColour leaves the disabled state alone.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int left, int top,
                        int width, int height, const QFont& font, Colour colour) {
    auto* button = Place(new QPushButton(QString::fromLatin1(caption), parent), name, left, top,
                         width, height);
    // An auto-default button in a dialog reacts to Enter; set here, the property does not depend
    // on the kind of parent.
    button->setAutoDefault(false);
    button->setFont(font);
    SetTextColour(button, ToQColor(colour));
    return button;
}

// Takes no font, so the box has the one it inherits from its parent; a caller that wants another
// sets it afterwards, as for CheckBoxShowDetail.
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* caption, int left, int top,
                        int width, int height, Colour colour) {
    auto* box =
        Place(new QCheckBox(QString::fromLatin1(caption), parent), name, left, top, width, height);
    SetTextColour(box, ToQColor(colour));
    return box;
}

/// A label that sizes itself to its caption (its place gives only left and top).
QLabel* MakeAutoLabel(QWidget* parent, const char* name, const char* caption, int left, int top) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    // The size is taken from the caption and font of this moment. A later change of either needs
    // another adjustSize(), or the label keeps its old size and may cut the text.
    label->adjustSize();
    return label;
}

/// The mode selector draws its items at a fixed height.
class FixedHeightItems : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Keeps the width the base class works out and replaces only the height: a hint of 90 by 20
    // becomes 90 by 16. This concerns the items of the list, not the closed box, whose height is
    // set by its place.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 16};
    }
};

}  // namespace

// Creates each control as a child of the form or of GroupBoxCpInfo, so Qt deletes them with the
// window and the members are plain pointers. Until this has run the members are null, so whatever
// uses them, such as setTabOrderOfControls(), must come later.
void TForm1::buildControls() {
    const QFont fixed16 = MakeFont(FontFace::Fixed, 16);
    const QFont sansBold = MakeFont(FontFace::SansSerif, 11, true);

    StaticTextDevicePlugIn = Place(new QLabel(QStringLiteral("Device plugin"), this),
                                   "StaticTextDevicePlugIn", 0, 0, 297, 33);
    StaticTextDevicePlugIn->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    StaticTextDevicePlugIn->setFont(MakeFont(FontFace::SansSerif, 24, true));
    SetTextColour(StaticTextDevicePlugIn, ToQColor(Colour::Blue));
    // Starts greyed: the blue set above appears only once the label is enabled.
    StaticTextDevicePlugIn->setEnabled(false);

    ButtonDownload =
        MakeButton(this, "ButtonDownload", "Download", 0, 72, 297, 25, fixed16, Colour::Green);
    ButtonDownload->setEnabled(false);

    ProgressBarDownload = Place(new QProgressBar(this), "ProgressBarDownload", 0, 104, 297, 16);
    // With this range the value is a percentage. The explicit zero matters because a new bar
    // stands below its minimum, at no progress yet.
    ProgressBarDownload->setRange(0, 100);
    ProgressBarDownload->setValue(0);
    ProgressBarDownload->setTextVisible(false);

    RichEdit1 = Place(new ResultLog(this), "RichEdit1", 304, 0, 417, 289);
    RichEdit1->setFont(MakeFont(FontFace::Fixed, 11));

    BitBtnRestart =
        MakeButton(this, "BitBtnRestart", "Reset -> Run", 152, 200, 145, 33, fixed16, Colour::Red);
    BitBtnRestart->setEnabled(false);
    BitBtnConnect =
        MakeButton(this, "BitBtnConnect", "Connect", 0, 160, 129, 33, fixed16, Colour::Blue);
    BitBtnConnect->setEnabled(false);

    // The width of 721 ends where the log ends (304 + 417), and the bottom at 361 (320 + 41)
    // matches that of GroupBoxCpInfo (8 + 353). Moving or resizing one of them breaks this
    // alignment.
    PanelResult = Place(new QLabel(QStringLiteral("---"), this), "PanelResult", 0, 320, 721, 41);
    PanelResult->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PanelResult->setAlignment(Qt::AlignCenter);
    PanelResult->setTextFormat(Qt::PlainText);  // a device's path or a file's name is no markup
    PanelResult->setFont(MakeFont(FontFace::Comic, 21));

    ButtonClearResult = MakeButton(this, "ButtonClearResult", "Clear Result", 304, 292, 417, 25,
                                   sansBold, Colour::Maroon);
    // Unlike the device command buttons around it, this one is not disabled here, so it can be
    // clicked from the start.
    BitBtn1 = MakeButton(this, "BitBtn1", "Abort", 0, 40, 297, 25,
                         MakeFont(FontFace::SansSerif, 16, true), Colour::Purple);

    CheckBoxShowDetail =
        MakeCheckBox(this, "CheckBoxShowDetail", "Show Detail", 0, 128, 145, 17, Colour::Purple);
    CheckBoxShowDetail->setFont(MakeFont(FontFace::SansSerif, 16, true, true));

    BitBtnFlashTest =
        MakeButton(this, "BitBtnFlashTest", "Flash Test", 0, 264, 129, 25, sansBold, Colour::Green);
    BitBtnFlashTest->setEnabled(false);
    BitBtnFlashTest->setVisible(false);  // nothing makes it visible

    CheckBoxVerifyOnly =
        MakeCheckBox(this, "CheckBoxVerifyOnly", "Verify Only", 0, 240, 137, 17, Colour::Red);
    CheckBoxVerifyOnly->setEnabled(false);
    CheckBoxVerify =
        MakeCheckBox(this, "CheckBoxVerify", "Verify", 144, 240, 153, 17, Colour::Teal);
    CheckBoxVerify->setEnabled(false);
    CheckBoxI2CMode =
        MakeCheckBox(this, "CheckBoxI2CMode", "I2C Mode", 152, 128, 145, 17, Colour::Red);
    // The only check box that starts checked; the others start clear.
    CheckBoxI2CMode->setChecked(true);

    ComboBox1 = Place(new QComboBox(this), "ComboBox1", 0, 296, 297, 22);
    ComboBox1->setEditable(false);
    ComboBox1->setFont(MakeFont(FontFace::Comic, 11));
    // The combo box is also the delegate's parent, so the delegate is deleted with it.
    ComboBox1->setItemDelegate(new FixedHeightItems(ComboBox1));
    // The order fixes the index of each item: 0 for EXT-Download, 1 for BootLoader and 2 for On
    // Board. Code that works with the index depends on it.
    ComboBox1->addItems(
        {QStringLiteral("EXT-Download"), QStringLiteral("BootLoader"), QStringLiteral("On Board")});
    // Adding items to an empty combo box selects the first one. Going back to -1 leaves no mode
    // chosen, which agrees with the initial value of shownMode_.
    ComboBox1->setCurrentIndex(-1);

    CheckBoxClearParameter = MakeCheckBox(this, "CheckBoxClearParameter", "Clear Parameter", 152,
                                          168, 145, 17, Colour::Red);
    BitBtnRead = MakeButton(this, "BitBtnRead", "Read", 0, 200, 129, 33, sansBold, Colour::Green);
    BitBtnRead->setEnabled(false);

    PanelDefaultFileName = Place(new QLabel(this), "PanelDefaultFileName", 0, 368, 721, 89);
    PanelDefaultFileName->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Long text runs on over several lines in the 89 pixels of height, starting from the top left
    // corner, instead of being cut at the right edge.
    PanelDefaultFileName->setWordWrap(true);
    PanelDefaultFileName->setFont(MakeFont(FontFace::SansSerifMs, 13, true));
    SetTextColour(PanelDefaultFileName, ToQColor(Colour::Blue));

    GroupBoxCpInfo = Place(new QGroupBox(QStringLiteral("CP Information"), this), "GroupBoxCpInfo",
                           728, 8, 265, 353);
    // Set before the labels inside are created, because MakeAutoLabel measures each caption with
    // the font inherited at that time.
    GroupBoxCpInfo->setFont(
        MakeFont(FontFace::Courier, 13, true));  // the group's controls inherit it
    // Controls inside the group that set no colour of their own take this blue as well;
    // CheckBoxChgCpLdo replaces it with red.
    SetTextColour(GroupBoxCpInfo, ToQColor(Colour::Blue));
    // Hides whatever the group contains too, so the controls created in it below need no hiding of
    // their own and appear together with it.
    GroupBoxCpInfo->setVisible(false);

    LabelMcuLdo18 = MakeAutoLabel(GroupBoxCpInfo, "LabelMcuLdo18", "LDO-1.8 = ", 8, 32);
    CheckBoxChgCpLdo =
        MakeCheckBox(GroupBoxCpInfo, "CheckBoxChgCpLdo", "Set LDO1.8", 8, 64, 145, 17, Colour::Red);
    EditCpLdo18 =
        Place(new QLineEdit(QStringLiteral("0"), GroupBoxCpInfo), "EditCpLdo18", 8, 88, 97, 24);
    // Limits typing to six characters but does not check that they form a number.
    EditCpLdo18->setMaxLength(6);
    LabelCpLdo18 = MakeAutoLabel(GroupBoxCpInfo, "LabelCpLdo18", "FF", 112, 90);
    // Starts from a copy of the group's font, so face and weight stay the same and only the size
    // grows from 13 to 16 pixels. The label was measured for the smaller font, hence the second
    // adjustSize().
    QFont codeFont = GroupBoxCpInfo->font();
    codeFont.setPixelSize(16);
    LabelCpLdo18->setFont(codeFont);
    LabelCpLdo18->adjustSize();
    LabelCpInfo = MakeAutoLabel(GroupBoxCpInfo, "LabelCpInfo", "CP Info", 8, 224);

    // A child of the form, not of the group, so it stays visible while the group is hidden. It
    // fills the left column beside BitBtnFlashTest, up to the column's edge at 297 (136 + 161).
    LabelTime = Place(new QLabel(QStringLiteral("---"), this), "LabelTime", 136, 264, 161, 25);
    LabelTime->setAlignment(Qt::AlignCenter);
    SetTextColour(LabelTime, ToQColor(Colour::Blue));
}

// Needs the controls to exist and to share one window, as setTabOrder() requires; the last two
// entries may sit inside the group box.
void TForm1::setTabOrderOfControls() {
    // The order of the form; labels, panels and the progress bar take no focus.
    QWidget* const order[] = {
        ButtonDownload,         RichEdit1,      BitBtnRestart,      BitBtnConnect,
        ButtonClearResult,      BitBtn1,        CheckBoxShowDetail, BitBtnFlashTest,
        CheckBoxVerifyOnly,     CheckBoxVerify, CheckBoxI2CMode,    ComboBox1,
        CheckBoxClearParameter, BitBtnRead,     CheckBoxChgCpLdo,   EditCpLdo18};
    // Each call puts the second widget right after the first, so the pairs must run from front to
    // back to form one chain. The 16 entries give 15 calls; the bound i + 1 keeps the last pair
    // inside the array.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

// The switch has no default, so a compiler can warn when a new Control value lacks a case. A value
// outside the enumeration gives null, and so does any control before buildControls() has run.
QWidget* TForm1::control(Control c) const {
    switch (c) {
        case Control::StaticTextDevicePlugIn:
            return StaticTextDevicePlugIn;
        case Control::ButtonDownload:
            return ButtonDownload;
        case Control::ProgressBarDownload:
            return ProgressBarDownload;
        case Control::RichEdit1:
            return RichEdit1;
        case Control::BitBtnRestart:
            return BitBtnRestart;
        case Control::BitBtnConnect:
            return BitBtnConnect;
        case Control::PanelResult:
            return PanelResult;
        case Control::ButtonClearResult:
            return ButtonClearResult;
        case Control::BitBtn1:
            return BitBtn1;
        case Control::CheckBoxShowDetail:
            return CheckBoxShowDetail;
        case Control::BitBtnFlashTest:
            return BitBtnFlashTest;
        case Control::CheckBoxVerifyOnly:
            return CheckBoxVerifyOnly;
        case Control::CheckBoxVerify:
            return CheckBoxVerify;
        case Control::CheckBoxI2CMode:
            return CheckBoxI2CMode;
        case Control::ComboBox1:
            return ComboBox1;
        case Control::CheckBoxClearParameter:
            return CheckBoxClearParameter;
        case Control::BitBtnRead:
            return BitBtnRead;
        case Control::PanelDefaultFileName:
            return PanelDefaultFileName;
        case Control::GroupBoxCpInfo:
            return GroupBoxCpInfo;
        case Control::LabelMcuLdo18:
            return LabelMcuLdo18;
        case Control::CheckBoxChgCpLdo:
            return CheckBoxChgCpLdo;
        case Control::EditCpLdo18:
            return EditCpLdo18;
        case Control::LabelCpLdo18:
            return LabelCpLdo18;
        case Control::LabelCpInfo:
            return LabelCpInfo;
        case Control::LabelTime:
            return LabelTime;
    }
    return nullptr;
}

}  // namespace tq::gui
