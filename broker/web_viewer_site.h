// The web viewer's files as the broker serves them over HTTP beside its WebSocket: a fixed set
// built into the program, answered with the headers that keep the page to its own origin.
#pragma once

#include "http_request_head.h"

#include <QByteArray>
#include <QString>

#include <map>

namespace norvu::broker {

class WebViewerSite {
  public:
    // enabled false: the broker serves no page, and every path is unknown.
    explicit WebViewerSite(bool enabled);

    // The whole response to a request, header and body. secure: the client reached the broker
    // over TLS, so its page talks wss:// back.
    QByteArray respond(const HttpRequestHead& request, bool secure) const;

    // Responses to requests that could not be read.
    static QByteArray badRequest();
    static QByteArray headTooLarge();
    static QByteArray busy();

  private:
    struct File {
        QByteArray contentType;
        QByteArray body;
        QByteArray entityTag;
    };

    std::map<QByteArray, File> _files;  // by request path
};

}  // namespace norvu::broker
