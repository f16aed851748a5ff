// A WebSocket server on loopback whose answers each test scripts: it records every JSON object it
// receives and answers through a function of the test's own.
#pragma once

#include <QCborMap>
#include <QList>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>
#include <vector>

namespace norvu::test {

class ScriptedBroker {
  public:
    using Script = std::function<void(QWebSocket& socket, const QCborMap& message)>;

    // Answers "register" with a matching "registered".
    static void acknowledge(QWebSocket& socket, const QCborMap& message);
    static void sendJson(QWebSocket& socket, const QByteArray& json);

    explicit ScriptedBroker(Script script = acknowledge);
    ScriptedBroker(const ScriptedBroker&) = delete;
    ScriptedBroker& operator=(const ScriptedBroker&) = delete;

    QUrl url() const;
    const QList<QCborMap>& received() const { return _received; }
    int connectionCount() const { return _connectionCount; }
    int openConnections() const;
    // Every open socket, newest last.
    std::vector<QWebSocket*> sockets() const;
    void setScript(Script script) { _script = std::move(script); }

  private:
    Script _script;
    QWebSocketServer _server;
    std::vector<std::unique_ptr<QWebSocket>> _sockets;
    QList<QCborMap> _received;
    int _connectionCount = 0;
};

}  // namespace norvu::test
