#include "broker_options.h"

#include "base/failures.h"
#include "cluster/cluster_names.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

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
const QString clusterOption = QStringLiteral("cluster");
const QString instanceNameOption = QStringLiteral("instance-name");
const QString clusterPasswordFileOption = QStringLiteral("cluster-password-file");
const QString noWebViewerOption = QStringLiteral("no-web-viewer");
const QString helpOption = QStringLiteral("help");

const QString versionOption = QStringLiteral("version");

QString optionName(const QString& option) {
    return QStringLiteral("--") + option;
}

// Each option may instead come from its environment variable, so that a service's settings live
// in one environment file; the command line wins over the environment.
QString variableName(const QString& option) {
    // "turn-ttl" becomes NORVU_BROKER_TURN_TTL. The option is copied first because replace()
    // changes the string it is called on.
    return QStringLiteral("NORVU_BROKER_") + QString(option).replace(u'-', u'_').toUpper();
}

// The settings as given, from the command line or the environment, named in errors as the user
// gave them.
class Settings {
  public:
    // Keeps references only, so the parser and the environment must outlive this object, and the
    // parser must have parsed its arguments before a setting is asked for.
    Settings(const QCommandLineParser& parser, const QProcessEnvironment& environment)
        : _parser(parser), _environment(environment) {}

    bool isSet(const QString& option) const {
        // The two sources treat empty text differently: an empty variable counts as not set, while
        // an option given on the command line with an empty value counts as set and still hides
        // its variable.
        return _parser.isSet(option) || !_environment.value(variableName(option)).isEmpty();
    }
    QString value(const QString& option) const {
        return _parser.isSet(option) ? _parser.value(option)
                                     : _environment.value(variableName(option));
    }
    // Where the value came from; an option given nowhere is named both ways.
    QString name(const QString& option) const {
        if (_parser.isSet(option)) {
            return optionName(option);
        }
        if (isSet(option)) {
            return variableName(option);
        }
        // Needed for errors about a missing setting, for example "--tls-key
        // (NORVU_BROKER_TLS_KEY)", since the user may supply it either way.
        return QStringLiteral("%1 (%2)").arg(optionName(option), variableName(option));
    }

  private:
    const QCommandLineParser& _parser;
    const QProcessEnvironment& _environment;
};

void parseListen(const Settings& settings, BrokerOptions& options) {
    const QString text = settings.value(listenOption);
    // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:8787"
    // splits into "[::1]" and "8787", and the brackets are then taken off to leave "::1".
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = text.left(colon);
    const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
    if (bracketed) {
        host = host.mid(1, host.size() - 2);
    }
    bool portOk = false;
    const uint port = text.mid(colon + 1).toUInt(&portOk);
    // Parses a literal address and looks nothing up, so a host name such as "localhost" gives a
    // null address and is refused below.
    const QHostAddress address(host);
    // An IPv6 address needs its brackets, or its last group could pass for the port.
    const bool ambiguous = host.contains(QLatin1Char(':')) && !bracketed;
    // Without the ambiguity test "::1:8787" would be taken as host "::1" with port 8787, although
    // the whole text is itself a valid IPv6 address. A text with no colon at all is caught by the
    // first condition, and an empty or non-numeric port by portOk.
    if (colon < 0 || !portOk || port > 65535 || address.isNull() || ambiguous) {
        const QString name = settings.name(listenOption);
        throw ArgumentError(name,
                            QStringLiteral("%1 must be HOST:PORT with an IP address and a port "
                                           "from 0 to 65535.")
                                .arg(name),
                            text);
    }
    // The options are touched only after every check has passed. The port limit above also keeps
    // this narrowing exact: 65536 would otherwise wrap to 0, which asks for a free port.
    options.listenAddress = address;
    options.listenPort = static_cast<quint16>(port);
}

// Both bounds are inclusive. The bounds also appear in the error text, so callers need no message
// of their own.
int parseBoundedInteger(const Settings& settings, const QString& option, int low, int high) {
    const QString text = settings.value(option);
    bool ok = false;
    // Conversion fails for trailing text such as "10s" and for numbers too large for an int, so
    // neither reaches the range test as a wrong value.
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high) {
        const QString name = settings.name(option);
        throw ArgumentError(
            name,
            QStringLiteral("%1 must be a whole number from %2 to %3.").arg(name).arg(low).arg(high),
            text);
    }
    return value;
}

// Mirrors the client's check: a relay list it would refuse must not reach it.
bool isTurnUrl(const QString& url) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s"));
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    const QString scheme = url.left(colon).toLower();
    // Something must stand on both sides of the first colon: "turn:" has its colon at index 4 and
    // a size of 5, so 4 < 4 fails. The scheme was lower-cased for the comparison, so "TURN:host"
    // passes, and the URL itself keeps its spelling.
    return colon > 0 && colon < url.size() - 1 && url.size() <= 512 && !url.contains(whiteSpace) &&
           (scheme == QLatin1String("turn") || scheme == QLatin1String("turns"));
}

QStringList parseTurnUrls(const Settings& settings) {
    const QString text = settings.value(turnUrlsOption);
    QStringList urls;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        // Blank pieces are dropped, so a trailing comma or a doubled one does no harm and does not
        // count towards the limit of 8.
        if (!piece.trimmed().isEmpty()) {
            urls.append(piece.trimmed());
        }
    }
    // The test for an empty list has to stand on its own, because all_of is true for an empty
    // range and would let "," through.
    if (urls.isEmpty() || urls.size() > 8 || !std::all_of(urls.cbegin(), urls.cend(), isTurnUrl)) {
        const QString name = settings.name(turnUrlsOption);
        throw ArgumentError(name,
                            QStringLiteral("%1 must hold 1 to 8 comma-separated turn: or turns: "
                                           "URLs.")
                                .arg(name),
                            text);
    }
    return urls;
}

// redis://HOST[:PORT] and nothing else: the password comes from a file, never the command line.
void parseCluster(const Settings& settings, BrokerOptions& options) {
    const QString text = settings.value(clusterOption);
    // Strict mode makes a malformed URL invalid, where the default mode would try to repair it.
    const QUrl url(text, QUrl::StrictMode);
    const int port = url.port(6379);
    if (!url.isValid() || url.scheme() != QLatin1String("redis") || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || !url.path(QUrl::FullyEncoded).isEmpty() || url.hasQuery() ||
        url.hasFragment() || port < 1) {
        const QString name = settings.name(clusterOption);
        throw ArgumentError(
            name,
            QStringLiteral("%1 must be redis://HOST:PORT (the password goes in a file).").arg(name),
            text);
    }
    options.clusterHost = url.host();
    options.clusterPort = static_cast<quint16>(port);
    // The first label of the host name is the default: "node7.example.net" gives "node7". A host
    // name that isInstanceName rejects must not stop the broker from starting, so a fixed name
    // replaces it.
    options.instanceName = QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0);
    if (!isInstanceName(options.instanceName)) {
        options.instanceName = QStringLiteral("broker");
    }
    // A name the user chose is treated more strictly than the derived one: a bad one is an error
    // and is never replaced by a default.
    if (settings.isSet(instanceNameOption)) {
        options.instanceName = settings.value(instanceNameOption);
        if (!isInstanceName(options.instanceName) || options.instanceName.size() > 47) {
            const QString name = settings.name(instanceNameOption);
            throw ArgumentError(name,
                                QStringLiteral("%1 must be 1 to 47 letters, digits, \"-\", \"_\" "
                                               "or \".\".")
                                    .arg(name),
                                options.instanceName);
        }
    }
    // Stays empty when no file was given, which means that Redis is used without a password.
    options.clusterPasswordFile = settings.value(clusterPasswordFileOption);
}

// A switch: on the command line by its name alone, in the environment as 1 or 0.
bool parseSwitch(const Settings& settings, const QCommandLineParser& parser,
                 const QString& option) {
    if (parser.isSet(option)) {
        return true;
    }
    const QString text = settings.value(option);
    if (text.isEmpty() || text == QLatin1String("0")) {
        return false;
    }
    if (text != QLatin1String("1")) {
        throw ArgumentError(variableName(option),
                            QStringLiteral("%1 must be 1 or 0.").arg(variableName(option)), text);
    }
    return true;
}

// An option that means something only beside another.
void requireWith(const Settings& settings, const QString& option, const QString& needed) {
    // Works in one direction only: the needed option may well stand without this one.
    if (settings.isSet(option) && !settings.isSet(needed)) {
        throw ArgumentError(
            settings.name(option),
            QStringLiteral("%1 needs %2.").arg(settings.name(option), settings.name(needed)));
    }
}

void requireTogether(const Settings& settings, const QString& first, const QString& second) {
    // The two differ exactly when one of them is missing. The error is filed under the missing
    // one: with only --tls-cert given, it names --tls-key together with its variable.
    if (settings.isSet(first) != settings.isSet(second)) {
        throw ArgumentError(settings.name(settings.isSet(first) ? second : first),
                            QStringLiteral("%1 and %2 must be given together.")
                                .arg(settings.name(first), settings.name(second)));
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
        {clusterOption, {}, QStringLiteral("URL")},
        {instanceNameOption, {}, QStringLiteral("NAME")},
        {clusterPasswordFileOption, {}, QStringLiteral("FILE")},
        {noWebViewerOption, {}},
        {{QStringLiteral("h"), helpOption}, {}},
        {versionOption, {}},
    });
}

BrokerOptions readOptions(const Settings& settings, const QCommandLineParser& parser) {
    BrokerOptions options;
    options.webViewer = !parseSwitch(settings, parser, noWebViewerOption);
    if (settings.isSet(listenOption)) {
        parseListen(settings, options);
    }
    requireTogether(settings, tlsCertOption, tlsKeyOption);
    options.tlsCertFile = settings.value(tlsCertOption);
    options.tlsKeyFile = settings.value(tlsKeyOption);
    requireTogether(settings, turnUrlsOption, turnSecretFileOption);
    if (settings.isSet(turnUrlsOption)) {
        options.turnUrls = parseTurnUrls(settings);
        options.turnSecretFile = settings.value(turnSecretFileOption);
    }
    if (settings.isSet(turnTtlOption)) {
        requireTogether(settings, turnTtlOption, turnUrlsOption);
        options.turnTtlSeconds = parseBoundedInteger(settings, turnTtlOption, 60, 604800);
    }
    if (settings.isSet(pingIntervalOption)) {
        options.limits.pingInterval = std::chrono::milliseconds(
            parseBoundedInteger(settings, pingIntervalOption, 10, 3600000));
    }
    if (settings.isSet(rateLimitOption)) {
        options.limits.messagesPerSecond =
            parseBoundedInteger(settings, rateLimitOption, 1, 1000000);
    }
    if (settings.isSet(maxConnectionsOption)) {
        options.limits.maxConnections =
            parseBoundedInteger(settings, maxConnectionsOption, 1, 1000000);
    }
    if (settings.isSet(maxConnectionsPerAddressOption)) {
        options.limits.maxConnectionsPerAddress =
            parseBoundedInteger(settings, maxConnectionsPerAddressOption, 1, 1000000);
    }
    requireWith(settings, instanceNameOption, clusterOption);
    requireWith(settings, clusterPasswordFileOption, clusterOption);
    if (settings.isSet(clusterOption)) {
        parseCluster(settings, options);
    }
    return options;
}

}  // namespace

BrokerOptions parseBrokerOptions(const QStringList& arguments,
                                 const QProcessEnvironment& environment) {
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
    BrokerOptions options;
    if (parser.isSet(helpOption)) {
        options.request = BrokerOptions::Request::help;
    } else if (parser.isSet(versionOption)) {
        options.request = BrokerOptions::Request::version;
    } else {
        options = readOptions(Settings(parser, environment), parser);
    }
    return options;
}

// Laid out for people and for help2man, which makes the man page from it.
QString brokerUsage() {
    return QStringLiteral(
        "Usage: norvu_broker [OPTION]...\n"
        "\n"
        "The reference broker for Norvu Zedezar: registers devices and relays the messages of\n"
        "their sessions over WebSocket at the path /ws, and serves a viewer for web browsers at\n"
        "/ on the same address. It logs one line on standard error per\n"
        "connection, registration and session start or end, never a message body or a\n"
        "credential. SIGTERM or SIGINT closes every connection cleanly, then the broker exits.\n"
        "\n"
        "Exit status:\n"
        "  0 after SIGTERM or SIGINT, 2 when the broker cannot start, 64 for a usage error.\n"
        "\n"
        "Options:\n"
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
        "  --cluster redis://HOST:PORT\n"
        "                           run as one instance of a cluster: instances that share this\n"
        "                           Redis share one registry of devices and pass sessions\n"
        "                           between them, so a client reaches every device through any\n"
        "                           of them (default: the broker works alone)\n"
        "  --instance-name NAME     this instance's name in the cluster's log lines (default\n"
        "                           the host name)\n"
        "  --cluster-password-file FILE\n"
        "                           file holding the password of the cluster's Redis\n"
        "  --no-web-viewer          serve no web viewer: every path but /ws is not found\n"
        "                           (NORVU_BROKER_NO_WEB_VIEWER=1)\n"
        "  -h, --help               show this text and exit\n"
        "  --version                show the version and exit\n"
        "\n"
        "Environment:\n"
        "  Each option may be given instead by a variable: NORVU_BROKER_ and the option's name\n"
        "  in capitals with underscores, such as NORVU_BROKER_LISTEN or\n"
        "  NORVU_BROKER_TURN_SECRET_FILE. An empty variable counts as not set, and an option on\n"
        "  the command line wins over its variable. The norvu-zedezar-broker service reads\n"
        "  them from /etc/norvu-zedezar-broker/broker.conf.\n");
}

}  // namespace norvu::broker
