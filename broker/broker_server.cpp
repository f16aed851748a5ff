#include "broker_server.h"

#include "base/failures.h"
#include "broker_log.h"

#include <QSslServer>
#include <QWebSocket>

#include <chrono>

namespace norvu::broker {

namespace {

using namespace std::chrono_literals;

const QString webSocketPath = QStringLiteral("/ws");

// How long a refused client gets to answer the closing handshake before its socket is cut.
constexpr std::chrono::milliseconds refusalGrace = 5s;

// Handshakes started per pass of the event loop. To answer a handshake, Qt's WebSocket server walks
// past every socket handed to it after that one, so handing it the thousands of a reconnect storm
// at once costs time in proportion to their number squared; a batch at a time keeps that walk
// short, and the registrations of one batch go ahead while the rest wait.
constexpr int handshakeBatch = 256;

std::unique_ptr<QTcpServer> makeListener(const BrokerServerSettings& settings) {
    std::unique_ptr<QTcpServer> listener;
    if (settings.tls) {
        auto tlsListener = std::make_unique<QSslServer>();
        tlsListener->setSslConfiguration(*settings.tls);
        QObject::connect(
            tlsListener.get(), &QSslServer::sslErrors, tlsListener.get(),
            [](QSslSocket*, const QList<QSslError>& errors) {
                writeLogLine(
                    QStringLiteral("TLS handshake failed: %1").arg(errors.value(0).errorString()));
            });
        listener = std::move(tlsListener);
    } else {
        listener = std::make_unique<QTcpServer>();
    }
    // A restarted broker meets every device it served at once, faster than it accepts them. The
    // kernel holds that many (up to net.core.somaxconn) rather than Qt's default of 50; a client
    // it turns away retries only after a second, then two, four and more.
    listener->setListenBacklogSize(settings.limits.maxConnections);
    // Accepted clients wait here for their handshake; none is refused for waiting.
    listener->setMaxPendingConnections(settings.limits.maxConnections);
    return listener;
}

}  // namespace

BrokerServer::BrokerServer(BrokerServerSettings settings, QObject* parent)
    : QObject(parent),
      _settings(std::move(settings)),
      _listener(makeListener(_settings)),
      _site(_settings.webViewer),
      _gate(_site, _settings.tls.has_value(),
            HttpGate::Limits{.readTimeout = _settings.limits.requestHeadTimeout,
                             .maxWaiting = _settings.limits.maxConnections}),
      _server(QStringLiteral("norvu_broker"),
              _settings.tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode),
      _router(_settings.turn, _settings.cluster.has_value()),
      _counter(_settings.limits.maxConnections, _settings.limits.maxConnectionsPerAddress) {
    if (_settings.cluster) {
        _cluster = std::make_unique<BrokerCluster>(
            *_settings.cluster, _router,
            BrokerCluster::Server{
                [this](const std::vector<Delivery>& deliveries) { _deliver(deliveries); },
                [this](ConnectionId host) { _probeFor(host); },
                [this](ConnectionId connection) { _drop(connection); }},
            _settings.limits.probeWindow);
    }
    connect(_listener.get(), &QTcpServer::pendingConnectionAvailable, this,
            &BrokerServer::_scheduleHandOver);
    connect(&_gate, &HttpGate::webSocketArrived, this,
            [this](QTcpSocket* socket) { _server.handleConnection(socket); });
    connect(&_server, &QWebSocketServer::newConnection, this, &BrokerServer::_acceptPending);
    connect(&_server, &QWebSocketServer::serverError, this, [](QWebSocketProtocol::CloseCode code) {
        writeLogLine(QStringLiteral("refused a WebSocket handshake (code %1)").arg(code));
    });
    connect(&_pingTimer, &QTimer::timeout, this, &BrokerServer::_checkAlive);
}

BrokerServer::~BrokerServer() {
    // Sockets that close from here on must not reach the router, which is destroyed first.
    for (const auto& [id, connection] : _connections) {
        disconnect(connection, nullptr, this, nullptr);
        delete connection;
    }
}

void BrokerServer::listen() {
    if (!_listener->listen(_settings.address, _settings.port)) {
        throw StateError(QStringLiteral("Cannot listen on %1 port %2: %3.")
                             .arg(_settings.address.toString())
                             .arg(_settings.port)
                             .arg(_listener->errorString()));
    }
    _pingTimer.start(_settings.limits.pingInterval);
    if (_cluster) {
        _cluster->start();
    }
}

QUrl BrokerServer::url() const {
    QUrl url;
    url.setScheme(_settings.tls ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setHost(_listener->serverAddress().toString());
    url.setPort(_listener->serverPort());
    url.setPath(webSocketPath);
    return url;
}

QUrl BrokerServer::pageUrl() const {
    QUrl url = this->url();
    url.setScheme(_settings.tls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setPath(QStringLiteral("/"));
    return url;
}

void BrokerServer::shutdown() {
    _shuttingDown = true;
    _pingTimer.stop();
    _listener->close();
    if (_connections.empty()) {
        emit drained();
        return;
    }
    for (BrokerConnection* connection : _liveConnections()) {
        connection->close(QWebSocketProtocol::CloseCodeGoingAway,
                          QStringLiteral("The broker is shutting down."));
    }
}

void BrokerServer::_scheduleHandOver() {
    if (!std::exchange(_handOverScheduled, true)) {
        QMetaObject::invokeMethod(this, &BrokerServer::_handOver, Qt::QueuedConnection);
    }
}

void BrokerServer::_handOver() {
    _handOverScheduled = false;
    for (int i = 0; i < handshakeBatch; ++i) {
        QTcpSocket* socket = _listener->nextPendingConnection();
        if (!socket) {
            return;
        }
        // Signaling is small messages each waited for by the other side: Nagle's algorithm would
        // hold one back behind the previous message's unacknowledged segment for up to 40 ms.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        _gate.admit(socket);
    }
    if (_listener->hasPendingConnections()) {
        _scheduleHandOver();
    }
}

void BrokerServer::_acceptPending() {
    while (QWebSocket* socket = _server.nextPendingConnection()) {
        _accept(socket);
    }
}

void BrokerServer::_accept(QWebSocket* socket) {
    if (_shuttingDown) {
        _refuse(socket, QWebSocketProtocol::CloseCodeGoingAway,
                QStringLiteral("The broker is shutting down."));
        return;
    }
    if (socket->requestUrl().path() != webSocketPath) {
        writeLogLine(QStringLiteral("refused a client from %1 on another path")
                         .arg(socket->peerAddress().toString()));
        _refuse(socket, QWebSocketProtocol::CloseCodePolicyViolated,
                QStringLiteral("Unknown path."));
        return;
    }
    // Taken now: a socket forgets its peer once it has closed.
    const QHostAddress address = socket->peerAddress();
    if (!_admit(socket, address)) {
        return;
    }
    const ConnectionId id = _nextId++;
    auto* connection = new BrokerConnection(id, socket, _settings.limits, this);
    _connections.emplace(id, connection);
    connect(connection, &BrokerConnection::textReceived, this, [this, id](const QByteArray& text) {
        _deliver(_router.handleText(id, text));
        _runRouterWork();
    });
    connect(connection, &BrokerConnection::probeAnswered, this, [this, id] {
        _deliver(_router.handleProbeAnswered(id));
        if (_cluster) {
            _cluster->probeAnswered(id);
        }
    });
    connect(connection, &BrokerConnection::closed, this,
            [this, id, address] { _onClosed(id, address); });
    writeLogLine(QStringLiteral("connection %1 opened from %2").arg(id).arg(connection->peer()));
}

// A client over a connection cap is closed as a policy violation, with a reason saying which cap.
// "Try again later" (1013) would suit the total cap better, but Qt's clients, the program's among
// them, take any code from 1012 to 2999 for a protocol error and drop the reason.
bool BrokerServer::_admit(QWebSocket* socket, const QHostAddress& address) {
    switch (_counter.admit(address)) {
        case ConnectionCounter::Admission::admitted:
            return true;
        case ConnectionCounter::Admission::overTotal:
            writeLogLine(QStringLiteral("refused a client from %1: the limit of connections (%2) "
                                        "is reached")
                             .arg(address.toString())
                             .arg(_counter.total()));
            _refuse(socket, QWebSocketProtocol::CloseCodePolicyViolated,
                    QStringLiteral("The broker is at its connection limit."));
            return false;
        case ConnectionCounter::Admission::overAddress:
            writeLogLine(QStringLiteral("refused a client from %1: the limit of connections from "
                                        "its address (%2) is reached")
                             .arg(address.toString())
                             .arg(_counter.countFrom(address)));
            _refuse(socket, QWebSocketProtocol::CloseCodePolicyViolated,
                    QStringLiteral("Too many connections from this address."));
            return false;
    }
    return false;
}

void BrokerServer::_refuse(QWebSocket* socket, QWebSocketProtocol::CloseCode code,
                           const QString& reason) {
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // A client that never answers the close, or one already gone, must not keep the socket.
    QTimer::singleShot(refusalGrace, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->close(code, reason);
}

void BrokerServer::_onClosed(ConnectionId id, const QHostAddress& address) {
    const auto it = _connections.find(id);
    if (it == _connections.end()) {
        return;
    }
    BrokerConnection* connection = it->second;
    _connections.erase(it);
    _counter.release(address);
    writeLogLine(QStringLiteral("connection %1 closed (close code %2)")
                     .arg(id)
                     .arg(connection->closeCode()));
    connection->deleteLater();
    _deliver(_router.handleClosed(id));
    if (_cluster) {
        _cluster->connectionClosed(id);
    }
    _runRouterWork();
    if (_shuttingDown && _connections.empty()) {
        emit drained();
    }
}

void BrokerServer::_deliver(const std::vector<Delivery>& deliveries) {
    for (const Delivery& delivery : deliveries) {
        if (const auto it = _connections.find(delivery.to()); it != _connections.end()) {
            it->second->send(delivery.message());
        } else if (_cluster && _cluster->isRemote(delivery.to())) {
            _cluster->forward(delivery);
        }
    }
}

void BrokerServer::_runRouterWork() {
    _probe(_router.takeProbes());
    if (_cluster) {
        _cluster->takeWork();
    }
}

void BrokerServer::_probeFor(ConnectionId host) {
    _probe({host});
}

void BrokerServer::_drop(ConnectionId connection) {
    if (const auto it = _connections.find(connection); it != _connections.end()) {
        it->second->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("This device ID is now online through another broker."));
    }
}

void BrokerServer::_probe(const std::vector<ConnectionId>& hosts) {
    for (const ConnectionId host : hosts) {
        if (const auto it = _connections.find(host); it != _connections.end()) {
            it->second->probe(_settings.limits.probeWindow);
        }
    }
}

void BrokerServer::_checkAlive() {
    for (BrokerConnection* connection : _liveConnections()) {
        connection->checkAlive();
    }
}

std::vector<BrokerConnection*> BrokerServer::_liveConnections() const {
    // A copy: closing one connection may remove it from the map while the caller goes on.
    std::vector<BrokerConnection*> connections;
    for (const auto& [id, connection] : _connections) {
        connections.push_back(connection);
    }
    return connections;
}

}  // namespace norvu::broker
