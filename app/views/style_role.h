// The look is decided in one place, the theme's style sheet; widgets only name the role they play
// ("card", "primary", "errorBox"…) and the theme styles each role.
#pragma once

#include <QStyle>
#include <QWidget>

namespace norvu {

inline constexpr auto styleRoleProperty = "role";
inline constexpr auto styleStateProperty = "state";

// The roles the theme styles:
//   frames:  "card" (a panel of the home screen), "row" (a framed row inside a card),
//            "errorBox" (red tones), "infoBox" (a quiet framed note), "banner" (the status;
//            state "error" turns it red)
//   texts:   "eyebrow" (small bold capitals), "title", "caption" (small bold capitals, muted),
//            "mono" (credential values and device IDs), "strong" (bold), "muted"
//   buttons: "primary" (filled with the accent), "outlined", "text" (flat, accent text),
//            "icon" (a flat round icon button), "tile" (a flat clickable area)
//   fields:  "secret" (a password typed in, shown as dots)
// and the screens' own: "brandMark", "brandName", "tagline", "connection" (the broker dot's text;
// states "connecting", "offline", "online"), "cardHeader", "iconTile", "badge", "divider",
// "footnote", "messageBar", "accentText", "note", "toolbar",
// "toolbarSeparator", "hangUp"; a "card" in state "highlighted" has an accent border.

inline void setStyleRole(QWidget* widget, const char* role) {
    widget->setProperty(styleRoleProperty, QString::fromLatin1(role));
}

// A role's look that follows the widget's state; the style sheet is applied anew, as a property
// change alone does not restyle.
inline void setStyleState(QWidget* widget, const char* state) {
    widget->setProperty(styleStateProperty, QString::fromLatin1(state));
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

}  // namespace norvu
