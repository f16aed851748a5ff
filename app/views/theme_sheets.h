// The style sheets a view sets on itself, where its look must hold whatever the program's theme
// says: the failed load's exact tones, and the menu items' touch-friendly height.
#pragma once

#include <QColor>
#include <QString>

namespace norvu {

// The colour as a style sheet writes it: "rgba(R, G, B, ALPHA)".
QString styleSheetColour(const QColor& colour, int alpha);

// Red text on a faint red fill with a red border.
QString errorBoxStyleSheet();

// Items of exactly this height, held against whatever padding, border or margin the theme gives
// menu items. Geometry only: the look stays the theme's.
QString menuItemHeightStyleSheet(int height);

}  // namespace norvu
