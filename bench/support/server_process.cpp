/*
 * Starts the program and blocks until it prints a line or exits, then takes the URL from that
 * line; destruction kills it.
 */
#include "server_process.h"

#include "event_wait.h"

#include <stdexcept>

namespace norvu::bench {

ServerProcess::ServerProcess(const QString& program, const QStringList& arguments) {
    const QByteArray prefix = "listening ";
    _process.setStandardErrorFile(QProcess::nullDevice());
    _process.start(program, arguments);
    // An exit ends the wait too, so a program that fails at once does not use up the timeout.
    waitUntil([this] { return _process.canReadLine() || _process.state() == QProcess::NotRunning; },
              "the server did not start");
    const QByteArray line = _process.readLine().trimmed();
    if (!line.startsWith(prefix)) {
        throw std::runtime_error("the server did not report its URL");
    }
    _url = QUrl(QString::fromUtf8(line.mid(prefix.size())));
}

ServerProcess::~ServerProcess() {
    _process.kill();
    _process.waitForFinished();
}

}  // namespace norvu::bench
