// The broker's WebSocket server: it accepts clients on /ws (and serves the web viewer's page
// beside it), keeps one BrokerConnection per client, feeds their messages to the router and
// delivers what the router answers. It aims to keep every client's trouble (bad input, floods, a
// vanished peer, too many sockets) to that client.
#pragma once

#include "broker_connection.h"
#include "broker_router.h"
#include "broker_server_settings.h"
#include "connection_counter.h"
#include "connection_id.h"
#include "http_gate.h"
#include "web_viewer_site.h"

#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QWebSocketServer>

#include <map>
#include <memory>
#include <vector>

namespace norvu::broker {

class BrokerServer : public QObject {
    Q_OBJECT

  public:
    explicit BrokerServer(BrokerServerSettings settings, QObject* parent = nullptr);
    ~BrokerServer() override;
    BrokerServer(const BrokerServer&) = delete;
    BrokerServer& operator=(const BrokerServer&) = delete;

    // Starts listening; throws StateError when the address cannot be bound.
    void listen();
    // ws:// or wss:// with the bound address and port and the path /ws.
    QUrl url() const;
    // http:// or https:// with the bound address and port: the web viewer's page.
    QUrl pageUrl() const;

    // Stops accepting and closes every client; drained() follows once all are gone.
    void shutdown();

  signals:
    void drained();

  private:
    void _scheduleHandOver();
    // Starts the WebSocket handshake of the next few accepted clients.
    void _handOver();
    void _acceptPending();
    void _accept(QWebSocket* socket);
    // Counts a new client against the connection caps; refuses it and returns false when it is
    // over one.
    bool _admit(QWebSocket* socket, const QHostAddress& address);
    void _refuse(QWebSocket* socket, QWebSocketProtocol::CloseCode code, const QString& reason);
    void _onClosed(ConnectionId id, const QHostAddress& address);
    void _deliver(const std::vector<Delivery>& deliveries);
    // What the router asked for besides deliveries: probes, and the cluster's claims and
    // look-ups.
    void _runRouterWork();
    void _probeFor(ConnectionId host);
    void _drop(ConnectionId connection);
    void _checkAlive();
    // Asks each host connection to show it is alive (see BrokerRouter::takeProbes).
    void _probe(const std::vector<ConnectionId>& hosts);
    std::vector<BrokerConnection*> _liveConnections() const;

    BrokerServerSettings _settings;
    // Accepts clients, apart from the WebSocket server, which can neither widen the listen backlog
    // nor pace its handshakes.
    std::unique_ptr<QTcpServer> _listener;
    WebViewerSite _site;
    HttpGate _gate;            // reads each client's first request before the WebSocket server
    QWebSocketServer _server;  // the WebSocket handshake of clients the gate hands over
    bool _handOverScheduled = false;
    BrokerRouter _router;
    std::unique_ptr<BrokerCluster> _cluster;                 // none: the broker works alone
    std::map<ConnectionId, BrokerConnection*> _connections;  // children of this object
    ConnectionCounter _counter;  // the connections above, by remote address
    ConnectionId _nextId = 1;
    QTimer _pingTimer;
    bool _shuttingDown = false;
};

}  // namespace norvu::broker
