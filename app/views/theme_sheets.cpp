/*
 * Builds style sheet text by filling colours and sizes into templates; it applies nothing, so the
 * caller sets the result on a widget.
 */
#include "views/theme_sheets.h"

#include "views/theme_colors.h"

namespace norvu {

// The alpha comes from the parameter, and the colour's own alpha is ignored.
QString styleSheetColour(const QColor& colour, int alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(alpha);
}

QString errorBoxStyleSheet() {
    // Passes on each colour's own alpha, so the fill becomes rgba(255, 102, 125, 32).
    const auto colour = [](const QColor& c) { return styleSheetColour(c, c.alpha()); };
    return QStringLiteral(
               "QLabel { color: %1; background-color: %2; "
               "border: 1px solid %3; border-radius: 12px; padding: 12px 14px; }")
        .arg(colour(colors::errorText), colour(colors::errorBoxFill),
             colour(colors::errorBoxBorder));
}

QString menuItemHeightStyleSheet(int height) {
    // One arg call fills both %1 places, so the minimum and maximum height are equal.
    return QStringLiteral(
               "QMenu::item { padding-top: 0px; padding-bottom: 0px; margin-top: 0px; "
               "margin-bottom: 0px; border-top-width: 0px; border-bottom-width: 0px; "
               "min-height: %1px; max-height: %1px; }")
        .arg(height);
}

}  // namespace norvu
