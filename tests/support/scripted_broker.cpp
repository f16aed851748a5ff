#include "support/scripted_broker.h"

#include "base/json_codec.h"

#include <QHostAddress>

namespace norvu::test {

void ScriptedBroker::acknowledge(QWebSocket& socket, const QCborMap& message) {
    if (message.value(QStringLiteral("type")).toString() != QLatin1String("register")) {
        return;
    }
    QCborMap reply;
    reply.insert(QStringLiteral("type"), QStringLiteral("registered"));
    reply.insert(QStringLiteral("deviceId"),
                 message.value(QStringLiteral("deviceId")).toString().toUpper());
    reply.insert(QStringLiteral("clientMode"), message.value(QStringLiteral("clientMode")));
    sendJson(socket, encodeJson(reply));
}

void ScriptedBroker::sendJson(QWebSocket& socket, const QByteArray& json) {
    socket.sendTextMessage(QString::fromUtf8(json));
}

ScriptedBroker::ScriptedBroker(Script script)
    : _script(std::move(script)),
      _server(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode) {
    _server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&_server, &QWebSocketServer::newConnection, &_server, [this] {
        while (QWebSocket* pending = _server.nextPendingConnection()) {
            ++_connectionCount;
            QWebSocket* socket = pending;
            _sockets.emplace_back(socket);
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [this, socket](const QString& text) {
                                 if (const auto message = decodeJsonObject(text.toUtf8())) {
                                     _received.append(*message);
                                     if (_script) {
                                         _script(*socket, *message);
                                     }
                                 }
                             });
        }
    });
}

QUrl ScriptedBroker::url() const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(_server.serverPort()));
}

int ScriptedBroker::openConnections() const {
    return static_cast<int>(sockets().size());
}

std::vector<QWebSocket*> ScriptedBroker::sockets() const {
    std::vector<QWebSocket*> open;
    for (const auto& socket : _sockets) {
        if (socket->state() == QAbstractSocket::ConnectedState) {
            open.push_back(socket.get());
        }
    }
    return open;
}

}  // namespace norvu::test
