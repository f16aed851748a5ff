/*
 * Checks how parseBrokerOptions turns an argument list, and optionally a set of NORVU_BROKER_
 * variables, into a BrokerOptions value. Accepted input is checked field by field, while refused
 * input must throw ArgumentError, whose message is compared where the wording matters to the user.
 * Where both sources are in play, environmentWith builds the environment and the tests fix which
 * one wins. Parsing is all that happens here: no broker starts, and the tests never create the
 * certificate or secret files they name.
 */
#include "broker_options.h"

#include "base/failures.h"

#include <gtest/gtest.h>

namespace norvu::broker {
namespace {

TEST(BrokerOptionsTest, DefaultsToLoopbackWithoutTlsOrRelay) {
    const BrokerOptions options = parseBrokerOptions({});
    EXPECT_EQ(options.listenAddress, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(options.listenPort, 8787);
    EXPECT_TRUE(options.tlsCertFile.isEmpty());
    EXPECT_TRUE(options.turnUrls.isEmpty());
    EXPECT_EQ(options.limits.pingInterval, std::chrono::milliseconds(10000));
    // With the defaults one address can hold 12000 of the 20000 connections, so 8000 stay open to
    // other addresses.
    EXPECT_EQ(options.limits.maxConnections, 20000);
    // A benchmark opens 10,000 connections from loopback with the defaults.
    EXPECT_EQ(options.limits.maxConnectionsPerAddress, 12000);
}

TEST(BrokerOptionsTest, ReadsEveryOption) {
    // Both spellings, "--name value" and "--name=value", appear in this one list. The IPv6 address
    // stands in brackets to part its own colons from the one before the port; "::1:8787" without
    // them is refused further down.
    const BrokerOptions options = parseBrokerOptions(
        {"--listen", "[::1]:0", "--tls-cert", "c.pem", "--tls-key", "k.pem", "--turn-urls",
         " turn:127.0.0.1:3478 ,, TURNS:relay.test:5349?transport=tcp", "--turn-secret-file",
         "secret", "--turn-ttl=60", "--ping-interval-ms", "25", "--rate-limit", "7",
         "--max-connections", "3", "--max-connections-per-address=2"});
    EXPECT_EQ(options.listenAddress, QHostAddress(QHostAddress::LocalHostIPv6));
    // Port 0 must pass the range check: it asks the system for a free port, which the tests that
    // start a real broker depend on.
    EXPECT_EQ(options.listenPort, 0);
    EXPECT_EQ(options.tlsCertFile, "c.pem");
    EXPECT_EQ(options.tlsKeyFile, "k.pem");
    // The text is split at commas, blanks around a piece are trimmed and empty pieces are dropped,
    // so three pieces give two URLs. The capitals in TURNS are kept as typed.
    EXPECT_EQ(options.turnUrls,
              QStringList({"turn:127.0.0.1:3478", "TURNS:relay.test:5349?transport=tcp"}));
    EXPECT_EQ(options.turnSecretFile, "secret");
    EXPECT_EQ(options.turnTtlSeconds, 60);
    EXPECT_EQ(options.limits.pingInterval, std::chrono::milliseconds(25));
    EXPECT_EQ(options.limits.messagesPerSecond, 7);
    EXPECT_EQ(options.limits.maxConnections, 3);
    EXPECT_EQ(options.limits.maxConnectionsPerAddress, 2);
}

TEST(BrokerOptionsTest, ReadsTheClusterOptions) {
    BrokerOptions options =
        parseBrokerOptions({"--cluster", "redis://10.0.0.5:6380", "--instance-name", "broker-1",
                            "--cluster-password-file", "/etc/p"});
    EXPECT_EQ(options.clusterHost, "10.0.0.5");
    EXPECT_EQ(options.clusterPort, 6380);
    EXPECT_EQ(options.instanceName, "broker-1");
    EXPECT_EQ(options.clusterPasswordFile, "/etc/p");

    // Without a port in the URL the port becomes 6379, and without --instance-name the name is
    // still filled in.
    options = parseBrokerOptions({"--cluster", "redis://redis.internal"});
    EXPECT_EQ(options.clusterHost, "redis.internal");
    EXPECT_EQ(options.clusterPort, 6379);
    EXPECT_FALSE(options.instanceName.isEmpty());  // the host name
    // An empty clusterHost is how the options show that no cluster was asked for.
    EXPECT_TRUE(parseBrokerOptions({}).clusterHost.isEmpty());
}

TEST(BrokerOptionsTest, RefusesBadCommandLines) {
    // Rows that test one value also give the options it depends on, so that the value itself is
    // what gets refused: "stun:" comes with a secret file, and so do the lifetimes. Several rows
    // sit just outside a range: port 65536, a lifetime of 59 seconds when 60 is accepted above,
    // 604801 seconds when seven days are 604800, and 1000001 connections.
    const std::vector<QStringList> cases = {
        {"--bogus"},
        {"extra"},
        {"--listen"},
        {"--listen", "127.0.0.1"},
        {"--listen", "localhost:8787"},
        {"--listen", "127.0.0.1:65536"},
        {"--listen", "::1:8787"},
        {"--tls-cert", "c.pem"},
        {"--turn-urls", "turn:127.0.0.1:3478"},
        {"--turn-secret-file", "secret"},
        {"--turn-ttl", "600"},
        {"--turn-urls", "stun:127.0.0.1:3478", "--turn-secret-file", "s"},
        {"--turn-urls", "turn:a b", "--turn-secret-file", "s"},
        {"--turn-urls", " , ", "--turn-secret-file", "s"},
        {"--turn-urls", "turn:1,turn:2,turn:3,turn:4,turn:5,turn:6,turn:7,turn:8,turn:9",
         "--turn-secret-file", "s"},
        {"--turn-urls", "turn:x", "--turn-secret-file", "s", "--turn-ttl", "59"},
        {"--turn-urls", "turn:x", "--turn-secret-file", "s", "--turn-ttl", "604801"},
        {"--ping-interval-ms", "0"},
        {"--rate-limit", "many"},
        {"--max-connections", "0"},
        {"--max-connections", "1000001"},
        {"--max-connections-per-address", "0"},
        {"--max-connections-per-address", "-5"},
        {"--cluster", "127.0.0.1:6379"},
        {"--cluster", "http://127.0.0.1:6379"},
        {"--cluster", "redis://:secret@127.0.0.1:6379"},
        {"--cluster", "redis://127.0.0.1:6379/0"},
        {"--cluster", "redis://"},
        {"--cluster", "redis://r", "--instance-name", "a b"},
        {"--cluster", "redis://r", "--instance-name", QString(48, u'a')},
        {"--instance-name", "a"},
        {"--cluster-password-file", "p"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_THROW(parseBrokerOptions(arguments), ArgumentError);
    }
}

// Starts from an empty environment, so variables set for the test run itself cannot leak in. Each
// entry must contain an equals sign; the split is at the first one, so a value may hold more of
// them, and "NAME=" gives an empty value.
QProcessEnvironment environmentWith(const QStringList& assignments) {
    QProcessEnvironment environment;
    for (const QString& assignment : assignments) {
        const qsizetype equals = assignment.indexOf(u'=');
        environment.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    return environment;
}

// A service's settings come from its environment file; the command line still wins.
TEST(BrokerOptionsTest, TakesOptionsNotOnTheCommandLineFromTheEnvironment) {
    // Two variables are empty and count as not given: the TURN lifetime falls back to its default,
    // and the empty certificate does not call for a key. The last entry lacks the prefix and must
    // be ignored.
    const QProcessEnvironment environment = environmentWith(
        {"NORVU_BROKER_LISTEN=0.0.0.0:8443", "NORVU_BROKER_TURN_URLS=turn:relay.test:3478",
         "NORVU_BROKER_TURN_SECRET_FILE=/etc/secret",
         "NORVU_BROKER_TURN_TTL=", "NORVU_BROKER_MAX_CONNECTIONS_PER_ADDRESS=9",
         "NORVU_BROKER_RATE_LIMIT=5", "NORVU_BROKER_TLS_CERT=", "listen=127.0.0.2:1"});
    // The rate limit and the secret file are set in both places with different values, which shows
    // the order of precedence: 7 beats 5.
    const BrokerOptions options =
        parseBrokerOptions({"--rate-limit", "7", "--turn-secret-file", "/run/secret"}, environment);
    EXPECT_EQ(options.listenAddress, QHostAddress(QHostAddress::AnyIPv4));
    EXPECT_EQ(options.listenPort, 8443);
    EXPECT_EQ(options.turnUrls, QStringList({"turn:relay.test:3478"}));
    EXPECT_EQ(options.turnSecretFile, "/run/secret");
    EXPECT_EQ(options.turnTtlSeconds, 3600);
    EXPECT_EQ(options.limits.maxConnectionsPerAddress, 9);
    EXPECT_EQ(options.limits.messagesPerSecond, 7);
    EXPECT_TRUE(options.tlsCertFile.isEmpty());
}

TEST(BrokerOptionsTest, NamesTheVariableOrOptionThatIsWrong) {
    // One command line with one environment, and the whole message that the pair must produce.
    struct Case {
        QStringList arguments;
        QStringList environment;
        QString message;
    };
    // The message names the source that was used, so a user knows which setting to edit. A bad
    // --listen is reported even though the variable holds a valid address: there is no falling
    // back. For a missing partner, both its option and its variable are named.
    const std::vector<Case> cases = {
        {{},
         {"NORVU_BROKER_LISTEN=localhost:8787"},
         "NORVU_BROKER_LISTEN must be HOST:PORT with an IP address and a port from 0 to 65535."},
        {{"--listen", "x"},
         {"NORVU_BROKER_LISTEN=127.0.0.1:1"},
         "--listen must be HOST:PORT with an IP address and a port from 0 to 65535."},
        {{},
         {"NORVU_BROKER_MAX_CONNECTIONS=lots"},
         "NORVU_BROKER_MAX_CONNECTIONS must be a whole number from 1 to 1000000."},
        {{},
         {"NORVU_BROKER_TURN_URLS=turn:relay.test"},
         "NORVU_BROKER_TURN_URLS and --turn-secret-file (NORVU_BROKER_TURN_SECRET_FILE) must be "
         "given together."},
        {{"--tls-key", "k.pem"},
         {"NORVU_BROKER_TLS_CERT="},
         "--tls-cert (NORVU_BROKER_TLS_CERT) and --tls-key must be given together."},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.environment.join(' ').toStdString());
        try {
            parseBrokerOptions(entry.arguments, environmentWith(entry.environment));
            // Without this line a parse that succeeds would leave the case unchecked and the test
            // would pass.
            ADD_FAILURE() << "accepted";
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.message(), entry.message);
        }
    }
}

// Help and the version are shown even when the service's settings are wrong.
TEST(BrokerOptionsTest, TheWebViewerIsOnUnlessTurnedOff) {
    EXPECT_TRUE(parseBrokerOptions({}).webViewer);
    EXPECT_FALSE(parseBrokerOptions({"--no-web-viewer"}).webViewer);
    QProcessEnvironment environment;
    // The variable is named for turning the viewer off, so "1" gives false and "0" gives true.
    for (const auto& [value, on] : {std::pair{"1", false}, std::pair{"0", true}}) {
        environment.insert("NORVU_BROKER_NO_WEB_VIEWER", value);
        EXPECT_EQ(parseBrokerOptions({}, environment).webViewer, on) << value;
    }
    environment.insert("NORVU_BROKER_NO_WEB_VIEWER", "yes");
    try {
        parseBrokerOptions({}, environment);
        ADD_FAILURE() << "took yes for a switch";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.message(), "NORVU_BROKER_NO_WEB_VIEWER must be 1 or 0.");
    }
}

TEST(BrokerOptionsTest, HelpAndVersionIgnoreTheSettings) {
    const QProcessEnvironment broken = environmentWith({"NORVU_BROKER_LISTEN=nowhere"});
    EXPECT_EQ(parseBrokerOptions({"--help"}, broken).request, BrokerOptions::Request::help);
    EXPECT_EQ(parseBrokerOptions({"-h"}, broken).request, BrokerOptions::Request::help);
    EXPECT_EQ(parseBrokerOptions({"--version"}, broken).request, BrokerOptions::Request::version);
    EXPECT_EQ(parseBrokerOptions({}).request, BrokerOptions::Request::run);
    // The control for the lines above: the same environment does fail when the broker is asked to
    // run, so help and version really did skip it.
    EXPECT_THROW(parseBrokerOptions({}, broken), ArgumentError);
}

}  // namespace
}  // namespace norvu::broker
