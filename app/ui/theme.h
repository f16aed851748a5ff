// The look shared by every screen: a dark scheme grown from the accent colour, the fonts, and one
// style sheet that styles the roles widgets name (see views/style_role.h).
#pragma once

#include <QApplication>
#include <QString>

namespace norvu {

// Sets the palette, the fonts and the style sheet of the whole application.
void applyTheme(QApplication& application);

// The style sheet on its own, so tests can check the roles it styles.
QString themeStyleSheet();

}  // namespace norvu
