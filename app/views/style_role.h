// The look is decided in one place, the theme's style sheet; widgets only name the role they play
// ("card", "primary", "errorBox"…) and the theme styles each role.
#pragma once

#include <QWidget>

namespace norvu {

inline constexpr auto styleRoleProperty = "role";

inline void setStyleRole(QWidget* widget, const char* role) {
    widget->setProperty(styleRoleProperty, QString::fromLatin1(role));
}

}  // namespace norvu
