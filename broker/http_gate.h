// Where every accepted client starts: the head of its first request is read (within a size cap
// and a time limit) and WebSocket clients go on to the WebSocket server, while page requests are
// answered here from the web viewer's files and closed. A client that sends too much, too
// slowly or nothing readable costs one socket for a bounded time and never reaches the rest.
#pragma once

#include "web_viewer_site.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <map>

namespace norvu::broker {

class HttpGate : public QObject {
    Q_OBJECT

  public:
    struct Limits {
        std::chrono::milliseconds readTimeout{10000};    // for the whole head of the request
        std::chrono::milliseconds answerTimeout{60000};  // for the client to take the answer
        int maxWaiting = 20000;                          // clients whose head has not arrived yet
        int maxAnswering = 256;  // page answers being written at once, each up to a file
    };

    // secure: the sockets come over TLS.
    HttpGate(const WebViewerSite& site, bool secure, Limits limits, QObject* parent = nullptr);

    // Takes over the socket: it leaves through webSocketArrived, or is answered and closed here.
    void admit(QTcpSocket* socket);

    int waiting() const { return static_cast<int>(_waiting.size()); }

  signals:
    // The client asked for the WebSocket; its request is still unread in the socket.
    void webSocketArrived(QTcpSocket* socket);

  private:
    void _read(QTcpSocket* socket);
    void _answer(QTcpSocket* socket, const QByteArray& response);
    void _release(QTcpSocket* socket);
    void _drop(QTcpSocket* socket);

    const WebViewerSite& _site;
    const bool _secure;
    const Limits _limits;
    std::map<QTcpSocket*, QTimer*> _waiting;  // each timer a child of its socket
    int _answering = 0;
};

}  // namespace norvu::broker
