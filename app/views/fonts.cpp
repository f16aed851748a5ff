#include "views/fonts.h"

#include <QStringList>

namespace norvu {

QFont monospaceFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("JetBrains Mono"),
                      QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace norvu
