// The look is decided in one place, the theme's style sheet; widgets only name the role they play
// ("card", "primary", "errorBox"…) and the theme styles each role.
#pragma once

#include <QWidget>

namespace norvu {

inline constexpr auto styleRoleProperty = "role";

// The roles the theme styles:
//   frames:  "card" (a panel of the home screen), "row" (a framed row inside a card),
//            "errorBox" (red tones), "infoBox" (a quiet framed note), "banner"
//   texts:   "eyebrow" (small bold capitals), "title", "caption" (small bold capitals, muted),
//            "mono" (credential values and device IDs), "strong" (bold), "muted"
//   buttons: "primary" (filled with the accent), "outlined", "text" (flat, accent text),
//            "icon" (a flat round icon button), "tile" (a flat clickable area)

inline void setStyleRole(QWidget* widget, const char* role) {
    widget->setProperty(styleRoleProperty, QString::fromLatin1(role));
}

}  // namespace norvu
