#include "platform/gst_ice_servers.h"

#include "base/failures.h"

#include <QUrl>

#include <algorithm>

namespace norvu {

namespace {

// host, host:port or [v6]:port, with an optional query; nothing that could carry a second
// authority or a path into the URI.
QString checkedAddress(const QString& url, qsizetype schemeLength) {
    const QString address = url.mid(schemeLength);
    const QString host = address.section(QLatin1Char('?'), 0, 0);
    const bool malformed = host.isEmpty() || host.contains(QLatin1Char('@')) ||
                           host.contains(QLatin1Char('/')) ||
                           std::any_of(address.begin(), address.end(),
                                       [](QChar c) { return c.isSpace() || c.unicode() < 0x20; });
    if (malformed) {
        throw ArgumentError(QStringLiteral("iceServers"),
                            QStringLiteral("The ICE server address is not valid."), url);
    }
    return address;
}

QString percentEncoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}  // namespace

GstIceServers gstIceServers(const QList<IceServer>& servers) {
    GstIceServers result;
    for (const IceServer& server : servers) {
        for (const QString& url : server.urls()) {
            const QString scheme = url.section(QLatin1Char(':'), 0, 0).toLower();
            if (scheme == QLatin1String("stun")) {
                const QString address = checkedAddress(url, scheme.size() + 1);
                if (!result.stunServer) {
                    result.stunServer = QStringLiteral("stun://") + address.section('?', 0, 0);
                }
            } else if (scheme == QLatin1String("turn") || scheme == QLatin1String("turns")) {
                const QString address = checkedAddress(url, scheme.size() + 1);
                if (server.username().isEmpty() || server.credential().isEmpty()) {
                    throw ArgumentError(QStringLiteral("iceServers"),
                                        QStringLiteral("A TURN server needs a user name and a "
                                                       "credential."),
                                        url);
                }
                result.turnServers.append(scheme + QStringLiteral("://") +
                                          percentEncoded(server.username()) + QLatin1Char(':') +
                                          percentEncoded(server.credential()) + QLatin1Char('@') +
                                          address);
            } else {
                throw ArgumentError(QStringLiteral("iceServers"),
                                    QStringLiteral("Only STUN and TURN servers are supported."),
                                    url);
            }
        }
    }
    return result;
}

}  // namespace norvu
