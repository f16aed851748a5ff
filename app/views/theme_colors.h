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
// States and the quieter texts and icons beside them.
inline const QColor accentHover{0x4F, 0xE3, 0xD3};
inline const QColor accentPressed{0x1F, 0xB8, 0xA9};
inline const QColor outlineHover{0x3B, 0x4F, 0x75};
inline const QColor disabledText{0x6B, 0x77, 0x8C};
inline const QColor onSurfaceFaint{0x7D, 0x8A, 0xA3};
inline const QColor iconMuted{0x8A, 0x9B, 0xB8};
inline const QColor errorIcon{0xFF, 0x80, 0x92};
inline const QColor accentIcon{0x4D, 0xE3, 0xD4};
inline const QColor onError{0xFF, 0xD0, 0xD7};
inline const QColor warning{0xFF, 0xC8, 0x57};
inline const QColor warningText{0xFF, 0xD9, 0x8A};
inline const QColor success{0x4B, 0xE3, 0x9B};
inline const QColor successText{0x9C, 0xF1, 0xC7};
inline const QColor shadow{0x00, 0x00, 0x00, 140};

// The error box of a failed load: red text on a faint red fill with a red border.
inline const QColor errorBoxFill{0xFF, 0x66, 0x7D, 32};
inline const QColor errorBoxBorder{0xFF, 0x66, 0x7D, 68};

}  // namespace norvu::colors
