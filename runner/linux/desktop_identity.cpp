#include "desktop_identity.h"

#include <QApplication>
#include <QIcon>

namespace norvu::linux_host {

void applyDesktopIdentity() {
    QGuiApplication::setDesktopFileName(QStringLiteral(NORVU_APP_ID));
    // Built in, so that every window carries the same sizes wherever the program runs; they are
    // the files installed in the hicolor theme for the desktop entry. A theme's icon would offer
    // whichever of its sizes the theme's cache lists, at times the largest alone.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/%1x%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
}

}  // namespace norvu::linux_host
