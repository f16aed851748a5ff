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
    EXPECT_EQ(options.limits.maxConnections, 20000);
    // A benchmark opens 10,000 connections from loopback with the defaults.
    EXPECT_EQ(options.limits.maxConnectionsPerAddress, 12000);
}

TEST(BrokerOptionsTest, ReadsEveryOption) {
    const BrokerOptions options = parseBrokerOptions(
        {"--listen", "[::1]:0", "--tls-cert", "c.pem", "--tls-key", "k.pem", "--turn-urls",
         " turn:127.0.0.1:3478 ,, TURNS:relay.test:5349?transport=tcp", "--turn-secret-file",
         "secret", "--turn-ttl=60", "--ping-interval-ms", "25", "--rate-limit", "7",
         "--max-connections", "3", "--max-connections-per-address=2"});
    EXPECT_EQ(options.listenAddress, QHostAddress(QHostAddress::LocalHostIPv6));
    EXPECT_EQ(options.listenPort, 0);
    EXPECT_EQ(options.tlsCertFile, "c.pem");
    EXPECT_EQ(options.tlsKeyFile, "k.pem");
    EXPECT_EQ(options.turnUrls,
              QStringList({"turn:127.0.0.1:3478", "TURNS:relay.test:5349?transport=tcp"}));
    EXPECT_EQ(options.turnSecretFile, "secret");
    EXPECT_EQ(options.turnTtlSeconds, 60);
    EXPECT_EQ(options.limits.pingInterval, std::chrono::milliseconds(25));
    EXPECT_EQ(options.limits.messagesPerSecond, 7);
    EXPECT_EQ(options.limits.maxConnections, 3);
    EXPECT_EQ(options.limits.maxConnectionsPerAddress, 2);
}

TEST(BrokerOptionsTest, RefusesBadCommandLines) {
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
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_THROW(parseBrokerOptions(arguments), ArgumentError);
    }
}

}  // namespace
}  // namespace norvu::broker
