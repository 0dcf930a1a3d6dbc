#pragma once
// Colours and fonts of the window.  The controls were laid out for fonts that a Linux desktop
// rarely has ("MS Sans Serif", "Fixedsys", "Comic Sans MS"); each font names the original
// family first and then close relatives, so the nearest installed one is used.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QStringList>

#include "app/colour.h"

class QWidget;

namespace tq::gui {

/// The screen colour of a report colour (the classic 16-colour values).
QColor ToQColor(Colour colour);

/// The face colour of buttons and dialogs, the window's background.
QColor ButtonFaceColour();

enum class FontFace {
    SansSerif,   ///< "MS Sans Serif": the default of every control without a font of its own
    Fixed,       ///< "Fixedsys": the log and the command buttons; fixed pitch
    Comic,       ///< "Comic Sans MS": the status line and the mode selector
    Courier,     ///< "Courier New": the CP Information group; fixed pitch
    SansSerifMs  ///< "Microsoft Sans Serif": the default-file panel
};

/// A font of the given face whose em box is pixelSize pixels high.
QFont MakeFont(FontFace face, int pixelSize, bool bold = false, bool italic = false);

/// Sets the colour of a widget's text in its enabled states; a disabled control keeps the
/// style's greyed text, as a disabled control should.
void SetTextColour(QWidget* widget, const QColor& colour);

/// Qt's raster engine cuts every fill taller than about 96 lines (a scroll bar of the log, the
/// log's background, the window's face under them) into pieces for the threads of the global
/// thread pool and waits for them.  The window's fills are small: waking a dozen threads costs
/// many times the fill itself, and the log's scroll bars are repainted with every few lines a
/// download writes.  One pool thread takes the pieces instead.  Call once, after the
/// QApplication is made.
void PaintOnOnePoolThread();

}  // namespace tq::gui
