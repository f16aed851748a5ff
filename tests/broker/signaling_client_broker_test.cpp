// The signaling client and the probe tool against the real broker program on loopback, and the
// client over real sockets where the socket itself is what is tested.
#include "broker_test_support.h"

#include "base/failures.h"
#include "services/signaling_client.h"
#include "support/event_loop.h"
#include "support/fake_clock.h"
#include "support/scripted_broker.h"

#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace norvu {
namespace {

using broker::test::BrokerProcess;
using broker::test::message;
using norvu::test::failureOf;
using norvu::test::runCli;
using norvu::test::text;
using norvu::test::waitUntil;

const QString hostId = QStringLiteral("NC-26TMP-XWF5B-AB2");
const QString viewerId = QStringLiteral("NC-ZECHM-N745S-XF4");

// A signaling client with its received messages and reported losses.
struct Device {
    // Declared before the client, whose callbacks write to both, so they are destroyed after it.
    // The callbacks hold the address of this object, so a Device has to stay where it was built.
    QList<QCborMap> inbox;
    int disconnects = 0;
    SignalingClient client{[this](QCborMap message) -> QCoro::Task<void> {
                               inbox.append(message);
                               co_return;
                           },
                           [this](std::exception_ptr) { ++disconnects; }};

    // Returns the first message of the type and leaves it in the inbox, so a second call with the
    // same type finds the same message again. If none arrives in time, the result is an empty map.
    QCborMap waitFor(const QString& type) {
        QCborMap found;
        waitUntil([&] {
            for (const QCborMap& message : inbox) {
                if (message.value(QStringLiteral("type")).toString() == type) {
                    found = message;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
};

class SignalingClientBrokerTest : public testing::Test {
  protected:
    void SetUp() override {
        // The broker listens on port 0, where the system picks a free port, so the address is
        // known only once the process has reported it.
        url = broker.waitForUrl();
        ASSERT_TRUE(url.isValid()) << broker.errorOutput().toStdString();
    }

    BrokerProcess broker{{"--listen", "127.0.0.1:0"}};
    QUrl url;
};

TEST_F(SignalingClientBrokerTest, HostAndViewerCarryASessionThroughTheBroker) {
    Device host;
    Device viewer;
    // The host registers in lower case, but the viewer asks for it in upper case and the broker
    // reports it as fromId in upper case: the broker has to bring IDs to one form.
    ASSERT_EQ(failureOf(host.client.zedezar("host", hostId.toLower(), url)), nullptr);
    ASSERT_EQ(failureOf(viewer.client.zedezar("viewer", viewerId, url)), nullptr);
    EXPECT_TRUE(host.client.isRegistered());

    viewer.client.send(message({{"type", "zedezar.request"}, {"targetId", hostId}}));
    const QString sessionId = text(viewer.waitFor("zedezar.pending"), "sessionId");
    ASSERT_FALSE(sessionId.isEmpty());
    const QCborMap incoming = host.waitFor("incoming.request");
    EXPECT_EQ(text(incoming, "sessionId"), sessionId);
    EXPECT_EQ(text(incoming, "fromId"), viewerId);

    // The message names only the session. The broker works out who the other side is and adds the
    // sender as fromId.
    host.client.send(
        message({{"type", "auth.challenge"}, {"nonce", "n1"}, {"sessionId", sessionId}}));
    const QCborMap challenge = viewer.waitFor("auth.challenge");
    EXPECT_EQ(text(challenge, "fromId"), hostId);
    EXPECT_EQ(text(challenge, "nonce"), "n1");

    viewer.client.send(message({{"type", "session.end"}, {"sessionId", sessionId}}));
    EXPECT_EQ(text(host.waitFor("session.ended"), "sessionId"), sessionId);
}

TEST_F(SignalingClientBrokerTest, ASecondHostWithTheSameIdIsRefused) {
    Device first;
    Device second;
    ASSERT_EQ(failureOf(first.client.zedezar("host", hostId, url)), nullptr);
    try {
        // Only a StateError is caught here, so a failure of another kind escapes and fails the
        // test.
        test::runTask(second.client.zedezar("host", hostId, url));
        ADD_FAILURE() << "a second host took over the device ID";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "The broker rejected device registration.");
    }
    // The exception has a general text; the precise reason is in the broker's error message, which
    // must still reach the message callback although the connect fails.
    EXPECT_EQ(text(second.waitFor("error"), "code"), "device_id_in_use");
    EXPECT_FALSE(second.client.isRegistered());
    EXPECT_TRUE(first.client.isRegistered());
}

TEST_F(SignalingClientBrokerTest, LosingTheBrokerIsReportedOnce) {
    Device host;
    ASSERT_EQ(failureOf(host.client.zedezar("host", hostId, url)), nullptr);
    // Killed, the broker cannot say goodbye, so the client has to notice the loss from its socket.
    broker.process().kill();
    ASSERT_TRUE(waitUntil([&] { return host.disconnects == 1; }));
    // Leaves time for a wrong second report before the count is read again.
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(host.disconnects, 1);
    EXPECT_FALSE(host.client.isRegistered());
}

TEST_F(SignalingClientBrokerTest, ProbeToolsSeeTheRelay) {
    QProcess host;
    host.start(QStringLiteral(NORVU_CLI_PATH),
               {"probe-broker", url.toString(), "--mode", "host", "--device-id", hostId});
    // The host has to be registered before the viewer asks for it, or the request would find
    // nobody under that ID.
    ASSERT_TRUE(waitUntil([&] {
        host.waitForReadyRead(10);
        return host.canReadLine();
    }));
    EXPECT_TRUE(host.readLine().startsWith("registered in "));

    QProcess viewer;
    viewer.start(QStringLiteral(NORVU_CLI_PATH),
                 {"probe-broker", url.toString(), "--mode", "viewer", "--device-id", viewerId});
    // Written right after the start, when the viewer may not have registered yet, so the tool has
    // to keep the line until it can be sent.
    viewer.write("{\"type\":\"zedezar.request\",\"targetId\":\"" + hostId.toUtf8() + "\"}\n");
    QByteArray hostOutput;
    ASSERT_TRUE(waitUntil([&] {
        host.waitForReadyRead(10);
        // Output can arrive in pieces, so it is collected and the whole is searched each time.
        hostOutput += host.readAll();
        return hostOutput.contains("incoming.request");
    })) << hostOutput.toStdString();
    EXPECT_TRUE(hostOutput.contains(("\"fromId\":\"" + viewerId + "\"").toUtf8()));

    // Interrupted, each tool closes its link and ends normally.
    for (QProcess* process : {&viewer, &host}) {
        process->terminate();
        ASSERT_TRUE(process->waitForFinished(10000));
        // A process that is ended by an unhandled signal counts as crashed, so a normal exit with
        // code 0 shows that the tool dealt with the interruption itself.
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
    }
}

TEST(ProbeBroker, ExitsWith2WhenRegistrationFails) {
    const auto unreachable =
        runCli({"probe-broker", "ws://127.0.0.1:1/ws", "--mode", "host", "--device-id", hostId});
    EXPECT_EQ(unreachable.exitCode, 2);
    EXPECT_FALSE(unreachable.err.trimmed().isEmpty());

    // The mode is matched with its letter case. Nothing can be reached at this address either, yet
    // the message is about the mode, so the mode is checked before connecting.
    const auto badMode =
        runCli({"probe-broker", "ws://127.0.0.1:1/ws", "--mode", "Host", "--device-id", hostId});
    EXPECT_EQ(badMode.exitCode, 2);
    EXPECT_EQ(badMode.err, "Client mode must be host or viewer.\n");
}

// The kind and text of a connect's failure.
QString failureText(std::exception_ptr failure) {
    try {
        // The failure must not be null, because rethrow_exception needs an exception to throw.
        std::rethrow_exception(failure);
    } catch (const NetworkError& error) {
        return "NetworkError: " + error.message();
    } catch (const TimeoutError& error) {
        return "TimeoutError: " + error.message();
    } catch (const Failure& error) {
        return "Failure: " + error.message();
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// A client on Qt's sockets whose time-outs run on a fake clock.
class SignalingClientOverSockets : public testing::Test {
  protected:
    // Connects in the background; the outcome is set once known.
    QCoro::Task<void> connectInto(std::optional<QString>& outcome, QUrl url) {
        // The outcome stays empty while the connect is under way, then holds "ok" or the text of
        // the failure. It is a reference and has to outlive the task.
        try {
            co_await client.zedezar("viewer", viewerId, url);
            outcome = QStringLiteral("ok");
        } catch (...) {
            outcome = failureText(std::current_exception());
        }
    }

    // The clock and the list are declared before the client that uses them, so they are destroyed
    // after it.
    test::FakeClock clock;
    QStringList types;
    SignalingClient client{[this](QCborMap message) -> QCoro::Task<void> {
                               types.append(text(message, "type"));
                               co_return;
                           },
                           nullptr, systemWebSocketChannelFactory(), SignalingTimeouts{}, clock};
};

// A refused connection reports its end before its error; the error, in the socket's own words,
// is what the user sees. So is the error of a link the broker drops.
TEST_F(SignalingClientOverSockets, FailsWithTheSocketsOwnError) {
    // Listening and closing again yields a port that was free a moment ago and where a connection
    // is now refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QUrl refusing(QStringLiteral("ws://127.0.0.1:%1/ws").arg(closed.serverPort()));
    closed.close();
    const QString refused = failureText(failureOf(client.zedezar("viewer", viewerId, refusing)));
    EXPECT_TRUE(refused.startsWith("NetworkError: ")) << refused.toStdString();
    // A text about registration would mean that the end of the socket had been reported in place
    // of the socket's own error.
    EXPECT_FALSE(refused.contains("registration")) << refused.toStdString();

    // Aborts when the registration arrives, so this failure comes after the link has opened. The
    // same client is used again, so a refused connect must leave it able to try another.
    test::ScriptedBroker dropping([](QWebSocket& socket, const QCborMap&) { socket.abort(); });
    EXPECT_EQ(failureText(failureOf(client.zedezar("viewer", viewerId, dropping.url()))),
              "NetworkError: The remote host closed the connection");
    EXPECT_FALSE(client.isRegistered());
}

// A server that never finishes the handshake, and an acknowledgement in a binary frame, which
// carries no message, both end at their time-out on the client's clock.
TEST_F(SignalingClientOverSockets, TimesOutOnItsClockWhenTheSocketCarriesNothingUsable) {
    QTcpServer silent;  // accepts TCP, never answers the WebSocket handshake
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::optional<QString> opening;
    auto first =
        connectInto(opening, QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(silent.serverPort())));
    // Waits until the TCP connection has reached the server, so that the connect is under way
    // before the clock moves.
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    // The client was built with the default time-outs, so this moves its clock by exactly the time
    // allowed for opening.
    clock.advance(SignalingTimeouts{}.open);
    ASSERT_TRUE(waitUntil([&] { return opening.has_value(); }));
    EXPECT_EQ(*opening, "TimeoutError: The broker connection did not open in time.");

    test::ScriptedBroker binary([](QWebSocket& socket, const QCborMap& registration) {
        socket.sendBinaryMessage(
            encodeJson(message({{"type", "registered"},
                                {"deviceId", registration.value(QStringLiteral("deviceId"))},
                                {"clientMode", "viewer"}})));
        // Sent after the binary frame on the same socket, and a WebSocket keeps the order. Once
        // the probe has arrived, the client has already passed over the acknowledgement, so the
        // empty outcome checked below is not just a matter of timing.
        socket.sendTextMessage(R"({"type":"probe"})");
    });
    std::optional<QString> registering;
    auto second = connectInto(registering, binary.url());
    ASSERT_TRUE(waitUntil([&] { return types.contains("probe"); }));
    EXPECT_FALSE(registering.has_value());
    clock.advance(SignalingTimeouts{}.acknowledgement);
    ASSERT_TRUE(waitUntil([&] { return registering.has_value(); }));
    EXPECT_EQ(*registering, "TimeoutError: The broker did not acknowledge registration in time.");
    // The binary frame did not reach the message callback either; the probe is the only message it
    // saw.
    EXPECT_EQ(types, QStringList{"probe"});
}

}  // namespace
}  // namespace norvu
