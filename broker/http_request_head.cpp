/*
 * Parses a request head from the start of the received bytes on each call, keeping no state
 * between calls. It looks for the blank line, checks the line endings, then the request line, then
 * the fields, and a fault in any of these makes the whole head malformed.
 */
#include "http_request_head.h"

#include <QList>

#include <algorithm>

namespace norvu::broker {

namespace {

using Status = HttpRequestReading::Status;

bool isTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Visible ASCII only: no control character, no space, nothing above 126.
bool isVisible(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 32 && c < 127; });
}

// "keep-alive, Upgrade" contains "upgrade": items are split at commas, trimmed and compared
// without regard to case. An empty list matches no token.
bool hasToken(QByteArrayView list, QByteArrayView token) {
    for (const QByteArray& item : list.toByteArray().split(',')) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

HttpRequestReading malformed() {
    return {Status::malformed, std::nullopt};
}

}  // namespace

// Checks the length and the characters, not the form. readHttpRequestHead() does not call it, so
// whoever echoes a host must.
bool isPlainHost(QByteArrayView host) {
    if (host.isEmpty() || host.size() > 255) {
        return false;
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

HttpRequestReading readHttpRequestHead(QByteArrayView received) {
    const QByteArrayView window = received.first(std::min(received.size(), maxRequestHeadBytes));
    const qsizetype end = window.indexOf("\r\n\r\n");
    if (end < 0) {
        // Without the blank line, 8191 bytes are still incomplete and 8192 are too large.
        return {received.size() >= maxRequestHeadBytes ? Status::tooLarge : Status::incomplete,
                std::nullopt};
    }
    const QList<QByteArray> lines = window.first(end).toByteArray().split('\n');
    // Every line ends in CR LF; a bare LF or CR is refused rather than guessed at.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const bool last = i == lines.size() - 1;
        const qsizetype cr = line.indexOf('\r');
        // The end mark is cut off, so the last line has no CR, and every other line must have its
        // only CR at its end. The test for an empty line is needed because indexOf() gives -1
        // there, which equals size() - 1.
        if ((!last && (line.isEmpty() || cr != line.size() - 1)) || (last && cr >= 0)) {
            return malformed();
        }
    }
    const QByteArray requestLine = lines.first().chopped(lines.size() > 1 ? 1 : 0);
    const QList<QByteArray> parts = requestLine.split(' ');
    // Splitting at single spaces turns a doubled space into an extra empty part, so "GET  /
    // HTTP/1.1" has four parts and is refused.
    if (parts.size() != 3 || !isToken(parts[0]) || !isVisible(parts[1]) ||
        !parts[1].startsWith('/') || (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")) {
        return malformed();
    }
    HttpRequestHead head;
    head.method = parts[0];
    const qsizetype query = parts[1].indexOf('?');
    head.path = query < 0 ? parts[1] : parts[1].first(query);
    QByteArray upgrade;
    QByteArray connection;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].chopped(i < lines.size() - 1 ? 1 : 0);
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon, an empty name, a space before the colon, and a
        // continuation line that begins with a space.
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon))) {
            return malformed();
        }
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Bytes above 127 pass; the test c >= 0 keeps them from counting as control characters
        // where char is signed.
        if (std::any_of(value.begin(), value.end(),
                        [](char c) { return (c >= 0 && c < 32 && c != '\t') || c == 127; })) {
            return malformed();
        }
        if (name == "host") {
            if (!head.host.isEmpty()) {
                return malformed();
            }
            head.host = value;
        } else if (name == "if-none-match") {
            head.ifNoneMatch = value;
        } else if (name == "upgrade") {
            upgrade = value;
        } else if (name == "connection") {
            connection = value;
        }
    }
    head.webSocketUpgrade = hasToken(upgrade, "websocket") && hasToken(connection, "upgrade");
    return {Status::complete, std::move(head)};
}

}  // namespace norvu::broker
