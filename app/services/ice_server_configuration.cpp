#include "services/ice_server_configuration.h"

#include "base/broker_protocol.h"
#include "base/failures.h"
#include "base/json_codec.h"
#include "build_settings.h"

#include <QCborArray>

#include <algorithm>
#include <limits>

namespace norvu {
namespace {

constexpr qsizetype maxBrokerServers = 8;
constexpr qsizetype maxUrlsPerServer = 8;
constexpr qsizetype maxTextLength = 512;
constexpr qint64 minIceTtlSeconds = 60;
constexpr qint64 maxIceTtlSeconds = 604800;  // seven days

[[noreturn]] void failInvalidBrokerConfiguration() {
    throw FormatError(QStringLiteral("The broker TURN configuration is invalid."));
}

bool isBoundedText(const QCborValue& value) {
    const QString text = value.toString();
    return value.isString() && !text.isEmpty() && text.size() <= maxTextLength;
}

bool isIntegerInRange(const QCborValue& value, qint64 min, qint64 max) {
    // The type is tested first, because toInteger() gives 0 for a value that is no number instead
    // of failing.
    return isJsonInteger(value) && value.toInteger() >= min && value.toInteger() <= max;
}

bool areAllTurnUrls(const QStringList& urls) {
    return !urls.isEmpty() && std::all_of(urls.cbegin(), urls.cend(), isTurnUrl);
}

bool isSet(const QString& setting) {
    return !setting.trimmed().isEmpty();
}

QStringList splitTurnUrls(const QString& text) {
    QStringList urls;
    // Empty pieces are skipped: "turn:a, ,turns:b" gives two URLs, while "," gives none and fails
    // the check below.
    for (const QString& piece : text.split(u',')) {
        if (const QString url = piece.trimmed(); !url.isEmpty()) {
            urls.append(url);
        }
    }
    if (!areAllTurnUrls(urls)) {
        throw FormatError(
            QStringLiteral("NORVU_TURN_URLS must contain comma-separated turn: or turns: URLs."));
    }
    return urls;
}

IceServer parseBrokerServer(const QCborValue& item) {
    const wire::RelayServerMembers server = wire::parseRelayServer(item.toMap());
    const QStringList urls = parseUrlList(server.urls);
    if (!item.isMap() || !areAllTurnUrls(urls) || !isBoundedText(server.username) ||
        !isBoundedText(server.credential)) {
        failInvalidBrokerConfiguration();
    }
    return IceServer(urls, server.username.toString(), server.credential.toString());
}

// Compiled URLs are judged by the same list rule as a "urls" list from the broker.
bool isUsableNonTurnServer(const IceServer& server) {
    const QStringList urls = parseUrlList(QCborArray::fromStringList(server.urls()));
    return !urls.isEmpty() && std::none_of(urls.cbegin(), urls.cend(), isTurnUrl);
}

}  // namespace

QList<IceServer> buildIceServers() {
    return buildIceServers({
        .turnUrls = QString::fromUtf8(build::turnUrls),
        .turnUsername = QString::fromUtf8(build::turnUsername),
        .turnCredential = QString::fromUtf8(build::turnCredential),
        .defaultStunUrl = QString::fromUtf8(build::defaultStunUrl),
    });
}

QList<IceServer> buildIceServers(const CompiledIceSettings& settings) {
    QList<IceServer> servers{IceServer({settings.defaultStunUrl})};
    // Each bool adds 0 or 1. None set means STUN only; one or two is an incomplete setup and
    // throws; three goes on.
    const int given =
        isSet(settings.turnUrls) + isSet(settings.turnUsername) + isSet(settings.turnCredential);
    if (given == 0) {
        return servers;
    }
    if (given < 3) {
        throw FormatError(
            QStringLiteral("TURN configuration requires NORVU_TURN_URLS, NORVU_TURN_USERNAME, and "
                           "NORVU_TURN_CREDENTIAL."));
    }
    // The user name and credential are used as given: blanks may be part of them.
    servers.append(IceServer(splitTurnUrls(settings.turnUrls), settings.turnUsername,
                             settings.turnCredential));
    return servers;
}

std::optional<BrokerIceServerConfiguration> parseBrokerIceServerConfiguration(
    const QCborMap& message) {
    const wire::RelayMembers relay = wire::parseRelayMembers(message);
    if (!relay.given) {
        return std::nullopt;
    }
    const QCborValue& servers = relay.iceServers;
    const QCborValue& ttl = relay.iceTtlSeconds;
    const qsizetype count = servers.toArray().size();
    if (!servers.isArray() || count == 0 || count > maxBrokerServers ||
        !isIntegerInRange(relay.iceExpiresAt, 1, std::numeric_limits<qint64>::max()) ||
        !isIntegerInRange(ttl, minIceTtlSeconds, maxIceTtlSeconds)) {
        failInvalidBrokerConfiguration();
    }
    QList<IceServer> iceServers;
    for (const QCborValue& item : servers.toArray()) {
        iceServers.append(parseBrokerServer(item));
    }
    return BrokerIceServerConfiguration(std::move(iceServers), static_cast<int>(ttl.toInteger()));
}

// With a compiled STUN and TURN server and one from the broker, the result is the STUN server,
// then the broker's.
QList<IceServer> mergeBrokerIceServers(const BrokerIceServerConfiguration& configuration,
                                       const QList<IceServer>& compiledServers) {
    QList<IceServer> merged;
    std::copy_if(compiledServers.cbegin(), compiledServers.cend(), std::back_inserter(merged),
                 isUsableNonTurnServer);
    merged.append(configuration.iceServers());
    return merged;
}

bool isTurnUrl(const QString& url) {
    if (std::any_of(url.cbegin(), url.cend(), [](QChar c) { return c.isSpace(); })) {
        return false;
    }
    const qsizetype colon = url.indexOf(u':');
    if (colon <= 0 || colon == url.size() - 1) {
        return false;
    }
    const QString scheme = url.first(colon).toLower();
    return scheme == u"turn" || scheme == u"turns";
}

QStringList parseUrlList(const QCborValue& value) {
    if (value.isString()) {
        const QString url = value.toString();
        return url.isEmpty() ? QStringList() : QStringList{url};
    }
    if (!value.isArray() || value.toArray().size() > maxUrlsPerServer) {
        return {};
    }
    QStringList urls;
    for (const QCborValue& item : value.toArray()) {
        if (!isBoundedText(item)) {
            return {};
        }
        urls.append(item.toString());
    }
    return urls;
}

}  // namespace norvu
