// A server program started for one measurement and killed at its end. The program prints
// "listening <url>" as its first line on standard output once it accepts clients.
#pragma once

#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace norvu::bench {

class ServerProcess {
  public:
    // Throws std::runtime_error when the program does not report its URL in time.
    ServerProcess(const QString& program, const QStringList& arguments);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const QUrl& url() const { return _url; }
    qint64 pid() const { return _process.processId(); }

  private:
    QProcess _process;
    QUrl _url;
};

}  // namespace norvu::bench
