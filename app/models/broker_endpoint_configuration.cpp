/*
 * Validates broker addresses, stores them in one normalised form and orders them for connection
 * attempts. Parsing checks each piece before comparing it with those already kept, so duplicates
 * are found by their stored form. The rotation and the search for the next endpoint compare plain
 * strings, so callers must pass endpoints in that same form.
 */
#include "models/broker_endpoint_configuration.h"

#include "base/failures.h"
#include "build_settings.h"

#include <QUrl>

namespace norvu {
namespace {

constexpr qsizetype maxBrokerEndpoints = 8;

bool isBrokerUri(const QUrl& url) {
    const QString scheme = url.scheme();
    // Encoded, an '@' in the authority can only be the user-information delimiter, so this also
    // catches an empty user name ("ws://@host").
    const bool hasUserInfo = url.authority(QUrl::FullyEncoded).contains(u'@');
    return url.isValid() && (scheme == u"ws" || scheme == u"wss") && !url.host().isEmpty() &&
           !hasUserInfo && !url.hasFragment();
}

// The endpoint in the form the URI parser writes it back out.
QString storedEndpoint(const QString& piece) {
    // Strict mode rejects malformed input that the default tolerant mode would try to repair.
    const QUrl url(piece, QUrl::StrictMode);
    if (!isBrokerUri(url)) {
        throw FormatError(QStringLiteral(
            "Broker endpoints must be valid ws:// or wss:// addresses without embedded "
            "credentials or fragments."));
    }
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace

QStringList parseBrokerEndpoints(const QString& text) {
    QStringList endpoints;
    for (const QString& rawPiece : text.split(u',')) {
        const QString piece = rawPiece.trimmed();
        if (piece.isEmpty()) {
            continue;
        }
        const QString endpoint = storedEndpoint(piece);
        // One more than the limit already decides the count; later pieces only need checking.
        if (endpoints.size() <= maxBrokerEndpoints && !endpoints.contains(endpoint)) {
            endpoints.append(endpoint);
        }
    }
    if (endpoints.isEmpty()) {
        throw FormatError(QStringLiteral("At least one broker endpoint is required."));
    }
    // The list stops growing at nine, which is enough to fail here. A malformed piece after the
    // ninth still throws its own error first.
    if (endpoints.size() > maxBrokerEndpoints) {
        throw FormatError(QStringLiteral("No more than eight broker endpoints are allowed."));
    }
    return endpoints;
}

// With [a, b, c] and b preferred, index is 1 and the result is [b, c] + [a]. Index 0 (already
// first) and -1 (absent) both return the list as it is.
QStringList prioritizeBrokerEndpoint(const QStringList& endpoints, const QString& preferred) {
    const qsizetype index = endpoints.indexOf(preferred);
    if (index <= 0) {
        return endpoints;
    }
    return endpoints.mid(index) + endpoints.mid(0, index);
}

std::optional<QString> nextUntriedBrokerEndpoint(const QStringList& endpoints,
                                                 const QString& current,
                                                 const QSet<QString>& tried) {
    const qsizetype count = endpoints.size();
    if (count == 0 || tried.size() >= count) {
        return std::nullopt;
    }
    // An unknown current gives -1 + 1 = 0, the start of the list. For the last of three, start is
    // 3 and the modulo below wraps it to 0; current itself is looked at last.
    const qsizetype start = current.isEmpty() ? 0 : endpoints.indexOf(current) + 1;
    for (qsizetype i = 0; i < count; ++i) {
        const QString& endpoint = endpoints.at((start + i) % count);
        if (!tried.contains(endpoint)) {
            return endpoint;
        }
    }
    return std::nullopt;
}

QStringList resolveBrokerEndpoints() {
    return resolveBrokerEndpoints(QString::fromUtf8(build::brokerUrls));
}

QStringList resolveBrokerEndpoints(const QString& compiledText) {
    // Only whitespace counts as blank. A text of just "," is parsed and throws because no endpoint
    // remains.
    const bool blank = compiledText.trimmed().isEmpty();
    return parseBrokerEndpoints(blank ? QString::fromLatin1(builtInBrokerUrls) : compiledText);
}

}  // namespace norvu
