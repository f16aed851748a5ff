#include "single_instance.h"

#include <QDir>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace norvu::linux_host {

namespace {

// The lock's file: in the session's runtime folder, named after the display so that two displays
// of one session each have their main window.
QString lockPath(const QString& display) {
    QString safeDisplay = display;
    for (QChar& character : safeDisplay) {
        if (!character.isLetterOrNumber() && character != u'.' && character != u'_') {
            character = u'_';
        }
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(folder).filePath(QStringLiteral("norvu-zedezar-main-%1.lock").arg(safeDisplay));
}

}  // namespace

SingleInstanceLock::SingleInstanceLock(const QString& display) {
    const QByteArray path = lockPath(display).toLocal8Bit();
    _file = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (_file < 0) {
        return;
    }
    if (::flock(_file, LOCK_EX | LOCK_NB) == 0) {
        _outcome = Outcome::acquired;
    } else if (errno == EWOULDBLOCK) {
        _outcome = Outcome::heldElsewhere;
    }
}

SingleInstanceLock::~SingleInstanceLock() {
    if (_file >= 0) {
        ::close(_file);
    }
}

}  // namespace norvu::linux_host
