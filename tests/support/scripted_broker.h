// A WebSocket server on loopback whose answers each test scripts: every JSON object it receives
// goes to a function of the test's own, with the socket to answer on. For the few tests where a
// real socket is what is tested; the others use FakeWebSocketChannel.
#pragma once

#include <QCborMap>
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

    explicit ScriptedBroker(Script script);
    ScriptedBroker(const ScriptedBroker&) = delete;
    ScriptedBroker& operator=(const ScriptedBroker&) = delete;

    QUrl url() const;

  private:
    Script _script;
    QWebSocketServer _server;
    std::vector<std::unique_ptr<QWebSocket>> _sockets;
};

}  // namespace norvu::test
