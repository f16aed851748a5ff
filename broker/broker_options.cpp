#include "broker_options.h"

#include "base/failures.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>

namespace norvu::broker {

namespace {

const QString listenOption = QStringLiteral("listen");
const QString tlsCertOption = QStringLiteral("tls-cert");
const QString tlsKeyOption = QStringLiteral("tls-key");
const QString turnUrlsOption = QStringLiteral("turn-urls");
const QString turnSecretFileOption = QStringLiteral("turn-secret-file");
const QString turnTtlOption = QStringLiteral("turn-ttl");
const QString pingIntervalOption = QStringLiteral("ping-interval-ms");
const QString rateLimitOption = QStringLiteral("rate-limit");
const QString maxConnectionsOption = QStringLiteral("max-connections");
const QString maxConnectionsPerAddressOption = QStringLiteral("max-connections-per-address");
const QString helpOption = QStringLiteral("help");

QString optionName(const QString& option) {
    return QStringLiteral("--") + option;
}

void parseListen(const QString& text, BrokerOptions& options) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = text.left(colon);
    const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
    if (bracketed) {
        host = host.mid(1, host.size() - 2);
    }
    bool portOk = false;
    const uint port = text.mid(colon + 1).toUInt(&portOk);
    const QHostAddress address(host);
    // An IPv6 address needs its brackets, or its last group could pass for the port.
    const bool ambiguous = host.contains(QLatin1Char(':')) && !bracketed;
    if (colon < 0 || !portOk || port > 65535 || address.isNull() || ambiguous) {
        throw ArgumentError(optionName(listenOption),
                            QStringLiteral("--listen must be HOST:PORT with an IP address and a "
                                           "port from 0 to 65535."),
                            text);
    }
    options.listenAddress = address;
    options.listenPort = static_cast<quint16>(port);
}

int parseBoundedInteger(const QCommandLineParser& parser, const QString& option, int low,
                        int high) {
    const QString text = parser.value(option);
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high) {
        throw ArgumentError(optionName(option),
                            QStringLiteral("%1 must be a whole number from %2 to %3.")
                                .arg(optionName(option))
                                .arg(low)
                                .arg(high),
                            text);
    }
    return value;
}

// Mirrors the client's check: a relay list it would refuse must not reach it.
bool isTurnUrl(const QString& url) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s"));
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    const QString scheme = url.left(colon).toLower();
    return colon > 0 && colon < url.size() - 1 && url.size() <= 512 && !url.contains(whiteSpace) &&
           (scheme == QLatin1String("turn") || scheme == QLatin1String("turns"));
}

QStringList parseTurnUrls(const QString& text) {
    QStringList urls;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        if (!piece.trimmed().isEmpty()) {
            urls.append(piece.trimmed());
        }
    }
    if (urls.isEmpty() || urls.size() > 8 || !std::all_of(urls.cbegin(), urls.cend(), isTurnUrl)) {
        throw ArgumentError(optionName(turnUrlsOption),
                            QStringLiteral("--turn-urls must hold 1 to 8 comma-separated turn: or "
                                           "turns: URLs."),
                            text);
    }
    return urls;
}

void requireTogether(const QCommandLineParser& parser, const QString& first,
                     const QString& second) {
    if (parser.isSet(first) != parser.isSet(second)) {
        throw ArgumentError(optionName(parser.isSet(first) ? second : first),
                            QStringLiteral("%1 and %2 must be given together.")
                                .arg(optionName(first), optionName(second)));
    }
}

void defineOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {listenOption, {}, QStringLiteral("HOST:PORT")},
        {tlsCertOption, {}, QStringLiteral("FILE")},
        {tlsKeyOption, {}, QStringLiteral("FILE")},
        {turnUrlsOption, {}, QStringLiteral("URLS")},
        {turnSecretFileOption, {}, QStringLiteral("FILE")},
        {turnTtlOption, {}, QStringLiteral("SECONDS")},
        {pingIntervalOption, {}, QStringLiteral("MS")},
        {rateLimitOption, {}, QStringLiteral("N")},
        {maxConnectionsOption, {}, QStringLiteral("N")},
        {maxConnectionsPerAddressOption, {}, QStringLiteral("N")},
        {{QStringLiteral("h"), helpOption}, {}},
    });
}

BrokerOptions readOptions(const QCommandLineParser& parser) {
    BrokerOptions options;
    options.helpRequested = parser.isSet(helpOption);
    if (parser.isSet(listenOption)) {
        parseListen(parser.value(listenOption), options);
    }
    requireTogether(parser, tlsCertOption, tlsKeyOption);
    options.tlsCertFile = parser.value(tlsCertOption);
    options.tlsKeyFile = parser.value(tlsKeyOption);
    requireTogether(parser, turnUrlsOption, turnSecretFileOption);
    if (parser.isSet(turnUrlsOption)) {
        options.turnUrls = parseTurnUrls(parser.value(turnUrlsOption));
        options.turnSecretFile = parser.value(turnSecretFileOption);
    }
    if (parser.isSet(turnTtlOption)) {
        requireTogether(parser, turnTtlOption, turnUrlsOption);
        options.turnTtlSeconds = parseBoundedInteger(parser, turnTtlOption, 60, 604800);
    }
    if (parser.isSet(pingIntervalOption)) {
        options.limits.pingInterval =
            std::chrono::milliseconds(parseBoundedInteger(parser, pingIntervalOption, 10, 3600000));
    }
    if (parser.isSet(rateLimitOption)) {
        options.limits.messagesPerSecond = parseBoundedInteger(parser, rateLimitOption, 1, 1000000);
    }
    if (parser.isSet(maxConnectionsOption)) {
        options.limits.maxConnections =
            parseBoundedInteger(parser, maxConnectionsOption, 1, 1000000);
    }
    if (parser.isSet(maxConnectionsPerAddressOption)) {
        options.limits.maxConnectionsPerAddress =
            parseBoundedInteger(parser, maxConnectionsPerAddressOption, 1, 1000000);
    }
    return options;
}

}  // namespace

BrokerOptions parseBrokerOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    defineOptions(parser);
    if (!parser.parse(QStringList{QStringLiteral("norvu_broker")} + arguments)) {
        throw ArgumentError(QStringLiteral("arguments"), parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty()) {
        throw ArgumentError(QStringLiteral("arguments"), QStringLiteral("Unexpected argument."),
                            parser.positionalArguments().constFirst());
    }
    return readOptions(parser);
}

QString brokerUsage() {
    return QStringLiteral(
        "Usage: norvu_broker [--listen HOST:PORT] [--tls-cert FILE --tls-key FILE]\n"
        "                    [--turn-urls URLS --turn-secret-file FILE [--turn-ttl SECONDS]]\n"
        "\n"
        "The reference broker for Norvu Zedezar: registers devices and relays the messages of\n"
        "their sessions over WebSocket at the path /ws.\n"
        "\n"
        "  --listen HOST:PORT       IP address and port to listen on (default 127.0.0.1:8787;\n"
        "                           [::1]:PORT for IPv6; port 0 picks a free port). The URL\n"
        "                           actually listened on is printed as \"listening URL\".\n"
        "  --tls-cert FILE          PEM certificate (chain) for wss://; needs --tls-key\n"
        "  --tls-key FILE           PEM private key of the certificate\n"
        "  --turn-urls URLS         comma-separated turn:/turns: URLs handed to clients with\n"
        "                           time-limited credentials (coturn use-auth-secret)\n"
        "  --turn-secret-file FILE  file holding the shared TURN secret (static-auth-secret)\n"
        "  --turn-ttl SECONDS       lifetime of relay credentials, 60 to 604800 (default 3600)\n"
        "  --ping-interval-ms MS    ping interval; a peer silent for two intervals is dropped\n"
        "                           (default 10000; lower it in tests)\n"
        "  --rate-limit N           messages per second per connection, bursts up to 2N\n"
        "                           (default 100); a connection above it is closed\n"
        "  --max-connections N      WebSocket connections open at once, 1 to 1000000 (default\n"
        "                           20000); the hard open-file limit must allow as many\n"
        "  --max-connections-per-address N\n"
        "                           connections open at once from one remote address, 1 to\n"
        "                           1000000 (default 12000, enough for a large NAT); a client\n"
        "                           over either limit is closed with code 1008 and a reason\n"
        "  -h, --help               show this text\n"
        "\n"
        "Exit status: 0 after SIGTERM or SIGINT, 2 when the broker cannot start, 64 for a\n"
        "usage error.\n");
}

}  // namespace norvu::broker
