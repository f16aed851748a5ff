#include "echo_server.h"

#include "open_file_limit.h"

#include <QCoreApplication>
#include <QWebSocket>
#include <QWebSocketServer>

#include <sys/socket.h>

#include <cstdio>

namespace norvu::bench {

namespace {

// Room for connections awaiting accept, as much as the broker asks for with its default connection
// cap (the kernel cuts both to net.core.somaxconn), so that a storm measures the two servers and
// not Qt's default of 50.
constexpr int listenBacklog = 20000;

}  // namespace

int runEchoServer() {
    raiseOpenFileLimit();
    QWebSocketServer server(QStringLiteral("echo"), QWebSocketServer::NonSecureMode);
    QObject::connect(&server, &QWebSocketServer::newConnection, [&server] {
        while (QWebSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [socket](const QString& text) { socket->sendTextMessage(text); });
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return 2;
    }
    ::listen(static_cast<int>(server.socketDescriptor()), listenBacklog);
    std::printf("listening ws://127.0.0.1:%u/ws\n", server.serverPort());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

}  // namespace norvu::bench
