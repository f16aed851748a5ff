/*
 * Builds the fixed-width font from a list of preferred families and registers a folder's font
 * files with Qt.
 */
#include "views/fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QStringList>

namespace norvu {

QFont monospaceFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("JetBrains Mono"),
                      QStringLiteral("DejaVu Sans Mono")});
    // Guides Qt's choice when none of these families is installed.
    font.setStyleHint(QFont::Monospace);
    return font;
}

void addFontsIn(const QString& folder) {
    const QDir fonts(folder);
    for (const QString& name :
         fonts.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files)) {
        QFontDatabase::addApplicationFont(fonts.filePath(name));
    }
}

}  // namespace norvu
