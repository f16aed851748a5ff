// The head of an HTTP/1.1 request (request line and header fields) as the broker reads it from a
// client that may be a browser, a WebSocket client or anything else: only what the broker acts
// on, from at most a fixed number of bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace norvu::broker {

// More than any browser sends for a page request, and far more than a WebSocket handshake needs.
inline constexpr qsizetype maxRequestHeadBytes = 8 * 1024;

struct HttpRequestHead {
    QByteArray method;
    QByteArray path;         // the request target's path, without its query
    QByteArray host;         // the Host field, empty when missing
    QByteArray ifNoneMatch;  // the If-None-Match field, empty when missing
    bool webSocketUpgrade = false;
};

struct HttpRequestReading {
    enum class Status {
        incomplete,  // no end of the head yet, and still within the limit
        complete,
        tooLarge,  // no end of the head within maxRequestHeadBytes
        malformed
    };
    Status status;
    std::optional<HttpRequestHead> head;  // only when complete
};

// Reads the head from the bytes received so far. Never reads past maxRequestHeadBytes.
HttpRequestReading readHttpRequestHead(QByteArrayView received);

// Whether the text may stand in a Host field: a host name, an IPv4 address or a bracketed IPv6
// address, and an optional port. What is echoed into a response must pass this.
bool isPlainHost(QByteArrayView host);

}  // namespace norvu::broker
