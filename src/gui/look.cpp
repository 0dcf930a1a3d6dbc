#include "gui/look.h"

#include <QThreadPool>
#include <QWidget>

namespace tq::gui {

QColor ToQColor(Colour colour) {
    switch (colour) {
        case Colour::Black:
            return QColor(0x00, 0x00, 0x00);
        case Colour::Blue:
            return QColor(0x00, 0x00, 0xFF);
        case Colour::Green:
            return QColor(0x00, 0x80, 0x00);
        case Colour::Red:
            return QColor(0xFF, 0x00, 0x00);
        case Colour::Gray:
            return QColor(0x80, 0x80, 0x80);
        case Colour::Maroon:
            return QColor(0x80, 0x00, 0x00);
        case Colour::Purple:
            return QColor(0x80, 0x00, 0x80);
        case Colour::Teal:
            return QColor(0x00, 0x80, 0x80);
    }
    // Reached only by a value outside the enumeration, which is shown in black.
    return QColor(0x00, 0x00, 0x00);
}

QColor ButtonFaceColour() {
    return QColor(0xF0, 0xF0, 0xF0);
}

QFont MakeFont(FontFace face, int pixelSize, bool bold, bool italic) {
    QFont font;
    switch (face) {
        case FontFace::SansSerif:
            font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans",
                              "DejaVu Sans", "Sans Serif"});
            // The hint guides Qt's choice when none of the listed families is installed.
            font.setStyleHint(QFont::SansSerif);
            break;
        case FontFace::Fixed:
            font.setFamilies({"Fixedsys", "Fixedsys Excelsior", "DejaVu Sans Mono",
                              "Liberation Mono", "Monospace"});
            font.setStyleHint(QFont::Monospace);
            font.setFixedPitch(true);
            break;
        case FontFace::Comic:
            font.setFamilies({"Comic Sans MS", "Comic Neue", "DejaVu Sans", "Sans Serif"});
            font.setStyleHint(QFont::SansSerif);
            break;
        case FontFace::Courier:
            font.setFamilies({"Courier New", "Liberation Mono", "DejaVu Sans Mono", "Monospace"});
            font.setStyleHint(QFont::Monospace);
            font.setFixedPitch(true);
            break;
        case FontFace::SansSerifMs:
            font.setFamilies({"Microsoft Sans Serif", "MS Sans Serif", "Liberation Sans",
                              "DejaVu Sans", "Sans Serif"});
            font.setStyleHint(QFont::SansSerif);
            break;
    }
    // Pixels, not points: the controls have fixed places in pixels, and a size in points would
    // change with the screen's resolution and outgrow them.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

void SetTextColour(QWidget* widget, const QColor& colour) {
    // Works on a copy of the widget's present palette, so its other colours stay as they are.
    QPalette palette = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        // Different kinds of widget draw their text with different roles: labels with WindowText,
        // buttons with ButtonText, entry fields with Text. Setting all three lets one function
        // serve them all.
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::ButtonText, colour);
        palette.setColor(group, QPalette::Text, colour);
    }
    widget->setPalette(palette);
}

void PaintOnOnePoolThread() {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

}  // namespace tq::gui
