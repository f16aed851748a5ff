// The colours of the look, named for what they mean. The theme's style sheet is built from them;
// widgets that paint by hand (icons, the connection dot) take them from here too.
#pragma once

#include <QColor>

namespace norvu::colors {

inline const QColor accent{0x26, 0xD9, 0xC7};
inline const QColor surface{0x11, 0x1B, 0x30};
inline const QColor page{0x0B, 0x13, 0x24};
// Raised surfaces and outlines derived from the surface, for fields, rows and borders.
inline const QColor surfaceHigh{0x18, 0x25, 0x40};
inline const QColor outline{0x2A, 0x3A, 0x58};
inline const QColor onSurface{0xE6, 0xEC, 0xF5};
inline const QColor onSurfaceMuted{0x9A, 0xA8, 0xBF};
inline const QColor onAccent{0x00, 0x37, 0x32};
inline const QColor error{0xFF, 0x66, 0x7D};
inline const QColor errorText{0xFF, 0xA0, 0xAE};

// The error box of a failed load: red text on a faint red fill with a red border.
inline const QColor errorBoxFill{0xFF, 0x66, 0x7D, 32};
inline const QColor errorBoxBorder{0xFF, 0x66, 0x7D, 68};

}  // namespace norvu::colors
