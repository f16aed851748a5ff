#include "services/signaling_client.h"

#include "base/failures.h"
#include "base/json_codec.h"
#include "support/event_loop.h"
#include "support/scripted_broker.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace norvu {
namespace {

using namespace std::chrono_literals;
using test::failureOf;
using test::ScriptedBroker;
using test::waitUntil;

constexpr SignalingTimeouts shortTimeouts{300ms, 300ms};
const QString deviceId = QStringLiteral("NC-ABCDE-FGHJK-LMN");

// The failure's kind and message, for comparing in one line.
QString describe(std::exception_ptr failure) {
    if (!failure) {
        return QStringLiteral("ok");
    }
    try {
        std::rethrow_exception(failure);
    } catch (const ArgumentError& error) {
        return "ArgumentError: " + error.message();
    } catch (const StateError& error) {
        return "StateError: " + error.message();
    } catch (const TimeoutError& error) {
        return "TimeoutError: " + error.message();
    } catch (const NetworkError& error) {
        return "NetworkError: " + error.message();
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// A client whose received messages and reported losses the test reads.
class SignalingClientTest : public testing::Test {
  protected:
    QList<QCborMap> messages;
    QList<std::exception_ptr> disconnects;
    std::function<void(const QCborMap&)> messageHook;
    SignalingClient client{[this](QCborMap message) -> QCoro::Task<void> {
                               messages.append(message);
                               if (messageHook) {
                                   messageHook(message);
                               }
                               co_return;
                           },
                           [this](std::exception_ptr error) { disconnects.append(error); },
                           qtWebSocketChannelFactory(), shortTimeouts};

    QString connect(const QUrl& url, const QString& mode = "viewer", const QString& id = deviceId) {
        return describe(failureOf(client.zedezar(mode, id, url)));
    }

    QString sendOutcome() {
        try {
            client.send(QCborMap{{QStringLiteral("type"), QStringLiteral("ice.refresh")}});
            return QStringLiteral("ok");
        } catch (...) {
            return describe(std::current_exception());
        }
    }

    static QStringList types(const QList<QCborMap>& list) {
        QStringList result;
        for (const QCborMap& message : list) {
            result << message.value(QStringLiteral("type")).toString();
        }
        return result;
    }
};

TEST_F(SignalingClientTest, RegistersAndExchangesMessages) {
    ScriptedBroker broker;
    EXPECT_EQ(connect(broker.url(), "host"), "ok");
    EXPECT_TRUE(client.isRegistered());
    ASSERT_EQ(broker.received().size(), 1);
    EXPECT_EQ(
        encodeJson(broker.received().first()),
        R"({"type":"register","deviceId":"NC-ABCDE-FGHJK-LMN","platform":"windows","clientMode":"host"})");
    // The acknowledgement reaches the owner before the connect completes.
    EXPECT_EQ(types(messages), QStringList{"registered"});

    QCborMap request;
    request.insert(QStringLiteral("type"), QStringLiteral("zedezar.request"));
    request.insert(QStringLiteral("targetId"), QStringLiteral("NC-ZECHM-N745S-XF4"));
    client.send(request);
    ASSERT_TRUE(waitUntil([&] { return broker.received().size() == 2; }));
    EXPECT_EQ(encodeJson(broker.received().last()), encodeJson(request));

    ScriptedBroker::sendJson(*broker.sockets().front(),
                             R"({"type":"zedezar.pending","sessionId":"s1"})");
    ASSERT_TRUE(waitUntil([&] { return messages.size() == 2; }));
    EXPECT_EQ(messages.last().value(QStringLiteral("sessionId")).toString(), "s1");
    EXPECT_TRUE(disconnects.isEmpty());
}

TEST_F(SignalingClientTest, ComparesTheEchoedIdWithTheSentIdInUpperCase) {
    ScriptedBroker broker;
    EXPECT_EQ(connect(broker.url(), "viewer", "nc-abcde-fghjk-lmn"), "ok");

    ScriptedBroker echoing([](QWebSocket& socket, const QCborMap& message) {
        ScriptedBroker::sendJson(
            socket, encodeJson(QCborMap{
                        {QStringLiteral("type"), QStringLiteral("registered")},
                        {QStringLiteral("deviceId"), message.value(QStringLiteral("deviceId"))},
                        {QStringLiteral("clientMode"), QStringLiteral("viewer")}}));
    });
    EXPECT_EQ(connect(echoing.url(), "viewer", "nc-abcde-fghjk-lmn"),
              "StateError: The broker returned a mismatched registration.");
}

TEST_F(SignalingClientTest, RejectsABadClientModeBeforeTouchingTheConnection) {
    ScriptedBroker broker;
    ASSERT_EQ(connect(broker.url()), "ok");
    EXPECT_EQ(connect(broker.url(), "Host"), "ArgumentError: Client mode must be host or viewer.");
    EXPECT_EQ(broker.connectionCount(), 1);
    EXPECT_TRUE(client.isRegistered());
}

TEST_F(SignalingClientTest, ReportsEachRegistrationFailure) {
    const QByteArray mismatched =
        R"({"type":"registered","deviceId":"NC-ABCDE-FGHJK-LMN","clientMode":"host"})";
    struct Case {
        const char* what;
        ScriptedBroker::Script script;
        QString expected;
        QStringList delivered;
    };
    const Case cases[] = {
        {"never answers",
         nullptr,
         "TimeoutError: The broker did not acknowledge registration in time.",
         {}},
        {"mismatched client mode",
         [&](QWebSocket& socket, const QCborMap&) { ScriptedBroker::sendJson(socket, mismatched); },
         "StateError: The broker returned a mismatched registration.",
         {}},
        {"refuses",
         [](QWebSocket& socket, const QCborMap&) {
             ScriptedBroker::sendJson(socket, R"({"type":"error","code":"device_id_in_use"})");
         },
         "StateError: The broker rejected device registration.",
         {"error"}},
        {"closes before acknowledging",
         [](QWebSocket& socket, const QCborMap&) { socket.close(); },
         "StateError: The broker disconnected before registration completed.",
         {}},
        {"drops the connection before acknowledging",
         [](QWebSocket& socket, const QCborMap&) { socket.abort(); },
         "NetworkError: The remote host closed the connection",
         {}},
        {"answers with noise only",
         [](QWebSocket& socket, const QCborMap&) {
             socket.sendTextMessage("[1,2]");
             socket.sendTextMessage("{not json");
             socket.sendBinaryMessage(R"({"type":"registered"})");
         },
         "TimeoutError: The broker did not acknowledge registration in time.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        ScriptedBroker broker(c.script);
        EXPECT_EQ(connect(broker.url()), c.expected);
        EXPECT_FALSE(client.isRegistered());
        EXPECT_EQ(types(messages), c.delivered);
        // The client closed its socket, and the loss is not reported as a disconnect.
        EXPECT_TRUE(waitUntil([&] { return broker.openConnections() == 0; }));
        EXPECT_TRUE(disconnects.isEmpty());
        EXPECT_EQ(sendOutcome(), "StateError: The signaling connection is not open.");
    }
}

TEST_F(SignalingClientTest, FailsWhenTheSocketCannotOpen) {
    QTcpServer silent;  // accepts TCP, never answers the WebSocket handshake
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    EXPECT_EQ(connect(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(silent.serverPort()))),
              "TimeoutError: The broker connection did not open in time.");

    const quint16 closedPort = silent.serverPort();
    silent.close();
    const QString refused = connect(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(closedPort)));
    EXPECT_TRUE(refused.startsWith("NetworkError: ")) << refused.toStdString();
    EXPECT_FALSE(refused.contains("registration"))
        << refused.toStdString();  // the socket's own text
    EXPECT_FALSE(client.isRegistered());
    EXPECT_TRUE(disconnects.isEmpty());
}

TEST_F(SignalingClientTest, CloseWhileRegisteringCancels) {
    ScriptedBroker broker(nullptr);
    auto pending = client.zedezar("viewer", deviceId, broker.url());
    ASSERT_TRUE(waitUntil([&] { return broker.received().size() == 1; }));
    test::runTask(client.close());
    EXPECT_EQ(describe(failureOf(std::move(pending))),
              "StateError: Broker registration was cancelled.");
    EXPECT_FALSE(client.isRegistered());
    EXPECT_TRUE(disconnects.isEmpty());
}

TEST_F(SignalingClientTest, ANewConnectReplacesAWaitingOne) {
    ScriptedBroker silent(nullptr);
    ScriptedBroker answering;
    auto first = client.zedezar("viewer", deviceId, silent.url());
    ASSERT_TRUE(waitUntil([&] { return silent.received().size() == 1; }));
    EXPECT_EQ(connect(answering.url()), "ok");
    EXPECT_EQ(describe(failureOf(std::move(first))),
              "StateError: Broker registration was cancelled.");
    EXPECT_TRUE(client.isRegistered());
    EXPECT_TRUE(waitUntil([&] { return silent.openConnections() == 0; }));
    EXPECT_TRUE(disconnects.isEmpty());
}

// The replaced connect fails while its socket is still opening, after the new one has taken over:
// its failure must leave the new link's state alone, or the new link's loss would go unreported.
TEST_F(SignalingClientTest, AConnectReplacedWhileOpeningLeavesTheNewLinkReported) {
    QTcpServer silent;  // accepts TCP, never answers the WebSocket handshake
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    ScriptedBroker answering;
    auto first = client.zedezar(
        "viewer", deviceId, QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(silent.serverPort())));
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    EXPECT_EQ(connect(answering.url()), "ok");
    EXPECT_NE(describe(failureOf(std::move(first))), "ok");
    ASSERT_TRUE(client.isRegistered());

    answering.sockets().front()->close();
    EXPECT_TRUE(waitUntil([&] { return disconnects.size() == 1; }));
}

TEST_F(SignalingClientTest, NoiseAndFailingHandlersNeverStopTheNextFrame) {
    ScriptedBroker broker;
    ASSERT_EQ(connect(broker.url()), "ok");
    messageHook = [](const QCborMap& message) {
        if (message.value(QStringLiteral("type")).toString() == "boom") {
            throw StateError("handler failed");
        }
    };
    QWebSocket& socket = *broker.sockets().front();
    socket.sendTextMessage("[\"array\"]");
    socket.sendTextMessage("not json");
    socket.sendTextMessage("42");
    socket.sendTextMessage(R"({"type":"boom"})");
    socket.sendBinaryMessage(R"({"type":"binary"})");
    socket.sendTextMessage(QString(100000, u'['));
    // A late or mismatched acknowledgement after registration: the good one is passed on, the
    // mismatched one dropped.
    socket.sendTextMessage(
        R"({"type":"registered","deviceId":"NC-ABCDE-FGHJK-LMN","clientMode":"host"})");
    socket.sendTextMessage(
        R"({"type":"registered","deviceId":"NC-ABCDE-FGHJK-LMN","clientMode":"viewer"})");
    socket.sendTextMessage(R"({"type":"after"})");
    ASSERT_TRUE(waitUntil([&] { return types(messages).contains("after"); }));
    EXPECT_EQ(types(messages), (QStringList{"registered", "boom", "registered", "after"}));
    EXPECT_TRUE(client.isRegistered());
}

TEST_F(SignalingClientTest, ReportsALostLinkOnceAndNeverAfterItsOwnClose) {
    ScriptedBroker broker;
    ASSERT_EQ(connect(broker.url()), "ok");
    broker.sockets().front()->close();
    ASSERT_TRUE(waitUntil([&] { return disconnects.size() == 1; }));
    test::spin(50ms);
    EXPECT_EQ(disconnects.size(), 1);
    EXPECT_FALSE(client.isRegistered());
    EXPECT_EQ(sendOutcome(), "StateError: The signaling connection is not open.");

    ASSERT_EQ(connect(broker.url()), "ok");
    test::runTask(client.close());
    EXPECT_TRUE(waitUntil([&] { return broker.openConnections() == 0; }));
    test::spin(50ms);
    EXPECT_EQ(disconnects.size(), 1);
    test::runTask(client.close());  // closing twice, or with nothing open, is harmless
}

TEST(SignalingClientLifetime, DestroyingTheClientMidConnectIsSafe) {
    ScriptedBroker broker(nullptr);
    auto client = std::make_unique<SignalingClient>(
        [](QCborMap) -> QCoro::Task<void> { co_return; }, [](std::exception_ptr) {},
        qtWebSocketChannelFactory(), shortTimeouts);
    auto pending = client->zedezar("host", deviceId, broker.url());
    ASSERT_TRUE(waitUntil([&] { return broker.received().size() == 1; }));
    client.reset();
    EXPECT_EQ(describe(failureOf(std::move(pending))),
              "StateError: Broker registration was cancelled.");
    EXPECT_TRUE(waitUntil([&] { return broker.openConnections() == 0; }));
}

}  // namespace
}  // namespace norvu
