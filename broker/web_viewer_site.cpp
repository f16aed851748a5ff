#include "web_viewer_site.h"

#include <QCryptographicHash>
#include <QFile>

#include <array>

namespace norvu::broker {

namespace {

struct Entry {
    const char* path;
    const char* resource;
    const char* contentType;
};

// Request paths map to resources through this table only: nothing of a request names a file.
constexpr std::array entries{
    Entry{"/", ":/web/index.html", "text/html; charset=utf-8"},
    Entry{"/viewer.css", ":/web/viewer.css", "text/css; charset=utf-8"},
    Entry{"/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
    Entry{"/session.js", ":/web/session.js", "text/javascript; charset=utf-8"},
    Entry{"/view_state.js", ":/web/view_state.js", "text/javascript; charset=utf-8"},
    Entry{"/device_id.js", ":/web/device_id.js", "text/javascript; charset=utf-8"},
    Entry{"/auth_crypto.js", ":/web/auth_crypto.js", "text/javascript; charset=utf-8"},
    Entry{"/control_protocol.js", ":/web/control_protocol.js", "text/javascript; charset=utf-8"},
    Entry{"/pointer_mapper.js", ":/web/pointer_mapper.js", "text/javascript; charset=utf-8"},
    Entry{"/signal_messages.js", ":/web/signal_messages.js", "text/javascript; charset=utf-8"},
    Entry{"/relay_settings.js", ":/web/relay_settings.js", "text/javascript; charset=utf-8"},
    Entry{"/peer_link.js", ":/web/peer_link.js", "text/javascript; charset=utf-8"},
    Entry{"/control_commands.js", ":/web/control_commands.js", "text/javascript; charset=utf-8"},
    Entry{"/fonts/Inter-Regular.otf", ":/web/fonts/Inter-Regular.otf", "font/otf"},
    Entry{"/fonts/Inter-SemiBold.otf", ":/web/fonts/Inter-SemiBold.otf", "font/otf"},
    Entry{"/fonts/Inter-Bold.otf", ":/web/fonts/Inter-Bold.otf", "font/otf"},
    Entry{"/fonts/JetBrainsMono-Bold.ttf", ":/web/fonts/JetBrainsMono-Bold.ttf", "font/ttf"},
    Entry{"/fonts/MaterialIcons-Regular.ttf", ":/web/fonts/MaterialIcons-Regular.ttf", "font/ttf"},
};

enum class Body { sent, lengthOnly, none };

QByteArray response(QByteArrayView status, QByteArrayView headers, const QByteArray& body,
                    Body mode = Body::sent) {
    QByteArray text = "HTTP/1.1 " + status.toByteArray() + "\r\n" + headers.toByteArray();
    if (mode != Body::none) {
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    text +=
        "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
        "Connection: close\r\n\r\n";
    if (mode == Body::sent) {
        text += body;
    }
    return text;
}

QByteArray plain(QByteArrayView status, const QByteArray& body) {
    return response(status,
                    "Content-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n",
                    body + "\n");
}

}  // namespace

WebViewerSite::WebViewerSite(bool enabled) {
    if (!enabled) {
        return;
    }
    for (const Entry& entry : entries) {
        QFile file(QString::fromLatin1(entry.resource));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray body = file.readAll();
        const QByteArray tag =
            '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().left(32) + '"';
        _files.emplace(entry.path, File{entry.contentType, body, tag});
    }
}

QByteArray WebViewerSite::respond(const HttpRequestHead& request, bool secure) const {
    const auto found = _files.find(request.path);
    if (found == _files.end()) {
        return plain("404 Not Found", "Not found.");
    }
    if (request.method != "GET" && request.method != "HEAD") {
        return response("405 Method Not Allowed",
                        "Allow: GET, HEAD\r\nContent-Type: text/plain; charset=utf-8\r\n"
                        "Cache-Control: no-store\r\n",
                        "Only GET and HEAD are served.\n");
    }
    // The page's script may reach this broker's WebSocket and nothing else. The host is echoed
    // only in its plain form, so a request cannot write headers of its own.
    if (!isPlainHost(request.host)) {
        return plain("400 Bad Request", "The request needs a plain Host field.");
    }
    const File& file = found->second;
    // Always revalidated, so that a broker upgrade reaches every browser at once.
    QByteArray headers = "Content-Type: " + file.contentType + "\r\nCache-Control: no-cache\r\n" +
                         "ETag: " + file.entityTag + "\r\n";
    if (request.path == "/") {
        headers +=
            "Content-Security-Policy: default-src 'none'; script-src 'self'; "
            "style-src 'self'; font-src 'self'; img-src 'self'; connect-src 'self' " +
            QByteArray(secure ? "wss://" : "ws://") + request.host +
            "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
            "X-Frame-Options: DENY\r\nCross-Origin-Opener-Policy: same-origin\r\n";
    }
    if (request.ifNoneMatch == file.entityTag) {
        return response("304 Not Modified", headers, {}, Body::none);
    }
    return response("200 OK", headers, file.body,
                    request.method == "GET" ? Body::sent : Body::lengthOnly);
}

QByteArray WebViewerSite::badRequest() {
    return plain("400 Bad Request", "The request could not be read.");
}

QByteArray WebViewerSite::headTooLarge() {
    return plain("431 Request Header Fields Too Large", "The request's header is too large.");
}

QByteArray WebViewerSite::busy() {
    return plain("503 Service Unavailable", "The broker is busy; try again shortly.");
}

}  // namespace norvu::broker
