// Fonts the screens share beyond the theme's own.
#pragma once

#include <QFont>

namespace norvu {

// Device IDs and credentials: Consolas where present, else the closest monospace face.
QFont monospaceFont();

// Makes every font file in the folder available to the application: the program carries its icon
// font (and its faces, for systems without Segoe UI) where no system package provides them.
void addFontsIn(const QString& folder);

}  // namespace norvu
