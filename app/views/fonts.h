// The monospace font of credential values and device IDs: Consolas where present, otherwise a
// close equivalent from the system's fonts.
#pragma once

#include <QFont>

namespace norvu {

QFont monospaceFont();

}  // namespace norvu
