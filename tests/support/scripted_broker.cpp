/*
 * Listens on loopback and gives each text message that decodes as a JSON object to the script;
 * other text is dropped without an answer.
 */
#include "support/scripted_broker.h"

#include "base/json_codec.h"

#include <QHostAddress>

namespace norvu::test {

ScriptedBroker::ScriptedBroker(Script script)
    : _script(std::move(script)),
      _server(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode) {
    // Port 0 lets the system pick a free one, which url() then reads back from the server.
    _server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&_server, &QWebSocketServer::newConnection, &_server, [this] {
        while (QWebSocket* socket = _server.nextPendingConnection()) {
            // The list keeps every accepted socket until the broker goes.
            _sockets.emplace_back(socket);
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [this, socket](const QString& text) {
                                 if (const auto message = decodeJsonObject(text.toUtf8())) {
                                     _script(*socket, *message);
                                 }
                             });
        }
    });
}

QUrl ScriptedBroker::url() const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(_server.serverPort()));
}

}  // namespace norvu::test
