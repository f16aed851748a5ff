// Fonts the screens share beyond the theme's own.
#pragma once

#include <QFont>

namespace norvu {

// Device IDs and credentials: Consolas where present, else the closest monospace face.
QFont monospaceFont();

}  // namespace norvu
