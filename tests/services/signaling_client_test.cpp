/*
 * Takes a SignalingClient through registering, exchanging messages, losing its link and closing,
 * on fake sockets and a clock the tests move by hand. Frames go in through the fake channel and
 * either come out in the fixture's messages list or are dropped. A link lost after registration
 * comes out in disconnects, while a connect that fails reports through its own task, which
 * describe turns into one line of text. The broker's side is reached through network.latest(), so
 * a test that needs an older channel has to keep a pointer before it connects again.
 */
#include "services/signaling_client.h"

#include "base/failures.h"
#include "base/json_codec.h"
#include "support/event_loop.h"
#include "support/fake_clock.h"
#include "support/fake_web_socket_channel.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

using namespace std::chrono_literals;
using test::failureOf;
using test::FakeWebSocketChannel;
using test::message;
using test::settle;
using test::waitUntil;

// The four limits all differ, so a timer started with the wrong one shows up in the tests that
// check to the millisecond.
constexpr SignalingTimeouts timeouts{4s, 6s, 8s, 3s};
const QString deviceId = QStringLiteral("NC-ABCDE-FGHJK-LMN");
const QUrl brokerUrl(QStringLiteral("ws://broker.test/ws"));

// The failure's kind and message, for comparing in one line.
QString describe(std::exception_ptr failure) {
    // A null failure reads as "ok", which is how a connect that succeeded is compared.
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
        // An exception of another type becomes text too, so it fails the comparison instead of
        // escaping from the test.
        return QStringLiteral("unknown");
    }
}

// The broker's acknowledgement. Tests pass an id or mode other than the one sent to get a
// mismatched one.
QCborMap registered(const QString& id, const QString& mode) {
    return message({{"type", "registered"}, {"deviceId", id}, {"clientMode", mode}});
}

// A client on fake sockets and a fake clock, whose received messages and reported losses the
// test reads.
class SignalingClientTest : public testing::Test {
  protected:
    // The clock, the network and the lists are declared before the client and so outlive it: its
    // callbacks append to the lists, and it is given the clock for its time-outs.
    test::FakeClock clock;
    test::FakeWebSocketNetwork network;
    QList<QCborMap> messages;
    QList<std::exception_ptr> disconnects;
    std::function<void(const QCborMap&)> messageHook;
    SignalingClient client{[this](QCborMap message) -> QCoro::Task<void> {
                               // Recorded before the hook runs, so a message whose handler throws
                               // still shows up in the list.
                               messages.append(message);
                               if (messageHook) {
                                   messageHook(message);
                               }
                               // Nothing is awaited here, but this statement makes the lambda a
                               // coroutine. An exception from the hook is therefore kept in the
                               // returned task and not thrown straight at the client.
                               co_return;
                           },
                           [this](std::exception_ptr error) { disconnects.append(error); },
                           network.factory(), timeouts, clock};

    // Runs a whole connect and gives its outcome as text. It counts on the fake broker
    // acknowledging by itself, which is the case unless a test turns registersAtOnce off.
    QString connect(const QString& mode = "viewer", const QString& id = deviceId,
                    const QUrl& url = brokerUrl) {
        return describe(failureOf(client.zedezar(mode, id, url)));
    }

    // Connects in the background; the outcome is set once known.
    QCoro::Task<void> connectInto(std::optional<QString>& outcome) {
        // The outcome stays empty while the connect is running, which lets a test tell "not
        // finished" from "failed". The caller's variable must outlive the task, as it is held by
        // reference.
        try {
            co_await client.zedezar("viewer", deviceId, brokerUrl);
            outcome = QStringLiteral("ok");
        } catch (...) {
            outcome = describe(std::current_exception());
        }
    }

    // Starts a connect whose broker answers nothing by itself, and waits for its "register".
    QCoro::Task<void> startUnanswered() {
        auto pending = client.zedezar("viewer", deviceId, brokerUrl);
        // The connect has already run up to its first wait, so the channel exists. The automatic
        // answer must be turned off here, before the event loop runs and the broker can
        // acknowledge.
        network.latest()->registersAtOnce = false;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(waitUntil([&] {
            return !network.latest()->sentOfType(wire::MessageType::registration).isEmpty();
        }));
        return pending;
    }

    // The client throws from send itself when it cannot send, so the outcome is known at once and
    // nothing has to be awaited.
    QString sendOutcome() {
        try {
            client.send(message({{"type", "ice.refresh"}}));
            return QStringLiteral("ok");
        } catch (...) {
            return describe(std::current_exception());
        }
    }

    // Keeps the order of arrival, so comparing the result checks order as well as content. A
    // message without a type gives an empty string.
    static QStringList types(const QList<QCborMap>& list) {
        QStringList result;
        for (const QCborMap& message : list) {
            result << message.value(QStringLiteral("type")).toString();
        }
        return result;
    }
};

TEST_F(SignalingClientTest, RegistersAndExchangesMessages) {
    EXPECT_EQ(connect("host"), "ok");
    EXPECT_TRUE(client.isRegistered());
    FakeWebSocketChannel& broker = *network.latest();
    EXPECT_EQ(broker.url(), brokerUrl);
    ASSERT_EQ(broker.sentMessages().size(), 1);
    // Compared as text, which checks the order of the keys along with their values.
    EXPECT_EQ(
        test::text(broker.sentMessages().first()),
        R"({"type":"register","deviceId":"NC-ABCDE-FGHJK-LMN","platform":"windows","clientMode":"host"})");
    // The acknowledgement reaches the owner before the connect completes.
    EXPECT_EQ(types(messages), QStringList{"registered"});

    const QCborMap request =
        message({{"type", "zedezar.request"}, {"targetId", "NC-ZECHM-N745S-XF4"}});
    client.send(request);
    ASSERT_EQ(broker.sentMessages().size(), 2);
    EXPECT_EQ(test::text(broker.sentMessages().last()), test::text(request));

    broker.deliver(message({{"type", "zedezar.pending"}, {"sessionId", "s1"}}));
    // Read straight after deliver with no wait, so a frame has to reach the handler within that
    // call.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.last().value(QStringLiteral("sessionId")).toString(), "s1");
    EXPECT_TRUE(disconnects.isEmpty());
}

TEST_F(SignalingClientTest, ComparesTheEchoedIdWithTheSentIdInUpperCase) {
    struct Case {
        QString echoed;
        QString expected;
    };
    const Case cases[] = {
        {"NC-ABCDE-FGHJK-LMN", "ok"},
        {"nc-abcde-fghjk-lmn", "StateError: The broker returned a mismatched registration."},
    };
    // Both cases use the same client, so the second connect starts while the link of the first is
    // still registered and replaces it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.echoed.toStdString());
        std::optional<QString> outcome;
        auto running = connectInto(outcome);
        network.latest()->registersAtOnce = false;
        ASSERT_TRUE(waitUntil([&] {
            return !network.latest()->sentOfType(wire::MessageType::registration).isEmpty();
        }));
        EXPECT_EQ(test::text(network.latest()->sentOfType(wire::MessageType::registration).first(),
                             "deviceId"),
                  deviceId);
        // The echo is compared as it comes. The same letters in lower case do not match the id
        // that was sent, and the connect fails.
        network.latest()->deliver(registered(c.echoed, "viewer"));
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, c.expected);
    }
}

TEST_F(SignalingClientTest, RejectsABadClientModeBeforeTouchingTheConnection) {
    ASSERT_EQ(connect(), "ok");
    EXPECT_EQ(connect("Host"), "ArgumentError: Client mode must be host or viewer.");
    // Still the one channel of the first connect: the mode is checked before a socket is opened,
    // and the working link stays registered.
    EXPECT_EQ(network.count(), 1);
    EXPECT_TRUE(client.isRegistered());
}

TEST_F(SignalingClientTest, ReportsEachRegistrationFailure) {
    struct Case {
        const char* what;
        std::function<void(FakeWebSocketChannel&)> answer;
        QString expected;
        // What the owner's handler receives during the failed connect. Only the broker's refusal
        // is passed on; the mismatched acknowledgement and the noise are not.
        QStringList delivered;
    };
    const Case cases[] = {
        {"never answers",
         [](FakeWebSocketChannel&) {},
         "TimeoutError: The broker did not acknowledge registration in time.",
         {}},
        {"mismatched client mode",
         [](FakeWebSocketChannel& broker) { broker.deliver(registered(deviceId, "host")); },
         "StateError: The broker returned a mismatched registration.",
         {}},
        {"refuses",
         [](FakeWebSocketChannel& broker) {
             // The code does not appear in the failure's text, which is the same fixed sentence
             // for a refusal. The owner can read the code from the delivered message.
             broker.deliver(message({{"type", "error"}, {"code", "device_id_in_use"}}));
         },
         "StateError: The broker rejected device registration.",
         {"error"}},
        {"closes before acknowledging",
         [](FakeWebSocketChannel& broker) { broker.end(); },
         "StateError: The broker disconnected before registration completed.",
         {}},
        {"closes before acknowledging, saying why",
         [](FakeWebSocketChannel& broker) {
             // A reason given by the broker replaces the general sentence, but the failure stays a
             // StateError. A dropped connection, as in the next case, is a NetworkError.
             broker.end(QStringLiteral("The broker is at its connection limit."));
         },
         "StateError: The broker is at its connection limit.",
         {}},
        {"drops the connection before acknowledging",
         [](FakeWebSocketChannel& broker) {
             broker.fail(QStringLiteral("The remote host closed the connection"));
         },
         "NetworkError: The remote host closed the connection",
         {}},
        {"answers with noise only",
         [](FakeWebSocketChannel& broker) {
             // An array, broken JSON and a bare number: none is a JSON object, so none counts as
             // an acknowledgement or as a refusal, and the time-out still decides.
             broker.deliverText("[1,2]");
             broker.deliverText("{not json");
             broker.deliverText("42");
         },
         "TimeoutError: The broker did not acknowledge registration in time.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The client and its lists are shared by all cases, so what the previous case delivered
        // has to go first.
        messages.clear();
        auto pending = startUnanswered();
        // A guarded pointer, because the client may delete its socket when the connect fails.
        QPointer<FakeWebSocketChannel> broker = network.latest();
        c.answer(*broker);
        // The silent and the noisy broker need this to fail at all. In the other cases the failure
        // is already settled, and the time-out must not replace it.
        clock.advance(timeouts.acknowledgement);
        EXPECT_EQ(describe(failureOf(std::move(pending))), c.expected);
        EXPECT_FALSE(client.isRegistered());
        EXPECT_EQ(types(messages), c.delivered);
        // The client closed its socket, and the loss is not reported as a disconnect.
        EXPECT_TRUE(!broker || !broker->isOpen());
        EXPECT_TRUE(disconnects.isEmpty());
        EXPECT_EQ(sendOutcome(), "StateError: The signaling connection is not open.");
    }
}

// Each time-out runs on the injected clock, to the millisecond, and the socket's own refusal is
// reported in its own words.
TEST_F(SignalingClientTest, FailsWhenTheSocketCannotOpenOrTheBrokerIsSilent) {
    struct Case {
        const char* what;
        bool handshakes;
        std::chrono::milliseconds limit;
        QString expected;
    };
    const Case cases[] = {
        {"no handshake", false, timeouts.open,
         "TimeoutError: The broker connection did not open in time."},
        {"no acknowledgement", true, timeouts.acknowledgement,
         "TimeoutError: The broker did not acknowledge registration in time."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the connect, because it is applied to the channels the network makes from
        // then on.
        network.configure = [&c](FakeWebSocketChannel& channel) {
            channel.handshakes = c.handshakes;
            channel.registersAtOnce = false;
        };
        std::optional<QString> outcome;
        auto running = connectInto(outcome);
        // Lets the connect reach its wait and start its timer. Advancing the clock earlier would
        // not count against the limit.
        settle();
        // A limit of 4000 ms, for example, is advanced by 3999 ms, when the connect must still be
        // waiting, and then by the last 1 ms, when it must fail.
        clock.advance(c.limit - 1ms);
        settle();
        EXPECT_FALSE(outcome.has_value());
        clock.advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, c.expected);
    }

    // Clears the last case's settings, so that the refusal below comes from the broker being down
    // and from nothing else.
    network.configure = [](FakeWebSocketChannel&) {};
    network.takeDown(brokerUrl);
    EXPECT_EQ(connect(), "NetworkError: Connection refused");
    EXPECT_FALSE(client.isRegistered());
    EXPECT_TRUE(disconnects.isEmpty());
}

TEST_F(SignalingClientTest, CloseWhileRegisteringCancels) {
    auto pending = startUnanswered();
    // The waiting connect has to end with a failure of its own. Otherwise whoever awaits it would
    // hang after the close.
    test::runTask(client.close());
    EXPECT_EQ(describe(failureOf(std::move(pending))),
              "StateError: Broker registration was cancelled.");
    EXPECT_FALSE(client.isRegistered());
    EXPECT_TRUE(disconnects.isEmpty());
}

TEST_F(SignalingClientTest, ANewConnectReplacesAWaitingOne) {
    auto first = startUnanswered();
    // Taken before the second connect, after which latest() is the new channel.
    QPointer<FakeWebSocketChannel> silent = network.latest();
    EXPECT_EQ(connect(), "ok");
    EXPECT_EQ(describe(failureOf(std::move(first))),
              "StateError: Broker registration was cancelled.");
    EXPECT_TRUE(client.isRegistered());
    EXPECT_TRUE(!silent || !silent->isOpen());
    EXPECT_TRUE(disconnects.isEmpty());
}

// The replaced connect fails while its socket is still opening, after the new one has taken over:
// its failure must leave the new link's state alone, or the new link's loss would go unreported.
TEST_F(SignalingClientTest, AConnectReplacedWhileOpeningLeavesTheNewLinkReported) {
    // Holds the first connect before its handshake. No "register" is sent in that state, so
    // startUnanswered, which waits for one, cannot be used here.
    network.configure = [](FakeWebSocketChannel& channel) { channel.handshakes = false; };
    auto first = client.zedezar("viewer", deviceId, brokerUrl);
    settle();
    // Must be put back before the second connect, or that one would not open either.
    network.configure = [](FakeWebSocketChannel&) {};
    EXPECT_EQ(connect(), "ok");
    FakeWebSocketChannel* answering = network.latest();
    // This one reads as a lost connection and not as a cancelled registration, because it had not
    // got as far as registering.
    EXPECT_EQ(describe(failureOf(std::move(first))),
              "NetworkError: The broker disconnected before registration completed.");
    ASSERT_TRUE(client.isRegistered());

    // The real check: the new link's loss is reported, once, although the older connect failed in
    // between.
    answering->end();
    EXPECT_EQ(disconnects.size(), 1);
}

TEST_F(SignalingClientTest, NoiseAndFailingHandlersNeverStopTheNextFrame) {
    ASSERT_EQ(connect(), "ok");
    // Throws only for "boom", so the frames after it show whether one failing handler stops the
    // rest.
    messageHook = [](const QCborMap& message) {
        if (message.value(QStringLiteral("type")).toString() == "boom") {
            throw StateError("handler failed");
        }
    };
    FakeWebSocketChannel& broker = *network.latest();
    broker.deliverText("[\"array\"]");
    broker.deliverText("not json");
    broker.deliverText("42");
    broker.deliverText(R"({"type":"boom"})");
    // Brackets nested 100000 deep and never closed. The text has to be dropped like other noise,
    // however deep a parser would have to go.
    broker.deliverText(QString(100000, u'['));
    // A late or mismatched acknowledgement after registration: the good one is passed on, the
    // mismatched one dropped.
    broker.deliver(registered(deviceId, "host"));
    broker.deliver(registered(deviceId, "viewer"));
    broker.deliverText(R"({"type":"after"})");
    // Of the eight frames sent here, three get through: "boom", the matching acknowledgement and
    // "after". The first "registered" is from the connect.
    EXPECT_EQ(types(messages), (QStringList{"registered", "boom", "registered", "after"}));
    EXPECT_TRUE(client.isRegistered());
}

TEST_F(SignalingClientTest, ReportsALostLinkOnceAndNeverAfterItsOwnClose) {
    ASSERT_EQ(connect(), "ok");
    network.latest()->fail(QStringLiteral("The remote host closed the connection"));
    ASSERT_EQ(disconnects.size(), 1);
    EXPECT_EQ(describe(disconnects.first()), "NetworkError: The remote host closed the connection");
    // The loss was already reported within the call above. This gives a second report the chance
    // to turn up before the count is checked again.
    settle();
    EXPECT_EQ(disconnects.size(), 1);
    EXPECT_FALSE(client.isRegistered());
    EXPECT_EQ(sendOutcome(), "StateError: The signaling connection is not open.");

    ASSERT_EQ(connect(), "ok");
    network.latest()->end();
    ASSERT_EQ(disconnects.size(), 2);
    // A close without a reason is still reported, but with a null failure, so an owner must check
    // the pointer before rethrowing it.
    EXPECT_FALSE(disconnects.last());

    // Closed by the broker saying why: its reason is the failure.
    ASSERT_EQ(connect(), "ok");
    network.latest()->end(QStringLiteral("The broker is shutting down."));
    ASSERT_EQ(disconnects.size(), 3);
    EXPECT_EQ(describe(disconnects.last()), "StateError: The broker is shutting down.");

    ASSERT_EQ(connect(), "ok");
    QPointer<FakeWebSocketChannel> last = network.latest();
    test::runTask(client.close());
    EXPECT_TRUE(!last || !last->isOpen());
    settle();
    // Still three after the client's own close. The list is never cleared in this test, so each
    // count includes the losses before it.
    EXPECT_EQ(disconnects.size(), 3);
    test::runTask(client.close());  // closing twice, or with nothing open, is harmless
}

// A broker that keeps talking is never asked; a quiet one is, and stays while it answers.
TEST_F(SignalingClientTest, AQuietLinkIsAskedForASignOfLifeAndKeptWhileTheBrokerAnswers) {
    ASSERT_EQ(connect("host"), "ok");
    FakeWebSocketChannel& broker = *network.latest();
    const auto pings = [&] { return broker.sentOfType(wire::MessageType::ping).size(); };
    // One millisecond short of the limit, then a message, then the same again. Almost twice the
    // quiet time has passed without a ping, so each frame from the broker must start the wait
    // anew.
    clock.advance(timeouts.quiet - 1ms);
    broker.deliver(message({{"type", "ice.config"}}));
    clock.advance(timeouts.quiet - 1ms);
    EXPECT_EQ(pings(), 0);

    // Completes the quiet time counted from the ice.config message, not from the connect.
    clock.advance(1ms);
    EXPECT_EQ(pings(), 1);
    EXPECT_EQ(test::text(broker.sentOfType(wire::MessageType::ping).first()), R"({"type":"ping"})");
    // The first ping was answered, so no loss follows when the answer's limit passes. The quiet
    // time starts again and brings the second ping.
    clock.advance(timeouts.answer + timeouts.quiet);
    EXPECT_EQ(pings(), 2);
    settle();
    EXPECT_TRUE(disconnects.isEmpty());
    EXPECT_TRUE(client.isRegistered());
    EXPECT_EQ(types(messages), (QStringList{"registered", "ice.config"}))
        << "the answers are the client's own";
}

// A hung broker, or a network gone without a word: the link is lost once the answer is late.
TEST_F(SignalingClientTest, ALinkThatGivesNoSignOfLifeIsLostAndDropped) {
    ASSERT_EQ(connect("host"), "ok");
    QPointer<FakeWebSocketChannel> broker = network.latest();
    broker->answersProbes = false;
    // The ping goes out after the quiet time and the answer has its own limit from there, so the
    // link may be lost only after the sum of both. This stops 1 ms before it.
    clock.advance(timeouts.quiet + timeouts.answer - 1ms);
    EXPECT_TRUE(disconnects.isEmpty());

    clock.advance(1ms);
    ASSERT_EQ(disconnects.size(), 1);
    EXPECT_EQ(describe(disconnects.first()), "TimeoutError: The broker stopped answering.");
    EXPECT_FALSE(client.isRegistered());
    settle();
    EXPECT_TRUE(!broker || !broker->isOpen());
    EXPECT_EQ(disconnects.size(), 1);
    // A lost link must leave no timer behind, or a later advance could report the same loss again.
    EXPECT_EQ(clock.pendingCalls(), 0);
}

// A broker of an earlier version refuses the unknown ping, which shows it alive just as well;
// the refusal is the client's own, unless no probe waits for an answer.
TEST_F(SignalingClientTest, AnEarlierBrokersRefusalOfThePingIsItsAnswer) {
    ASSERT_EQ(connect("host"), "ok");
    FakeWebSocketChannel& broker = *network.latest();
    // Turns off the fake's own answer, so that the refusal delivered below is the only sign of
    // life.
    broker.answersProbes = false;
    const QCborMap refusal =
        message({{"type", "error"},
                 {"code", "unknown_type"},
                 {"message", "The broker does not accept this message type."}});
    clock.advance(timeouts.quiet);
    ASSERT_EQ(broker.sentOfType(wire::MessageType::ping).size(), 1);
    broker.deliver(refusal);
    // Without the refusal counting as an answer, the link would be lost at this point.
    clock.advance(timeouts.answer);
    settle();
    EXPECT_TRUE(disconnects.isEmpty());
    EXPECT_EQ(types(messages), QStringList{"registered"});

    // The same message meets another fate: the first one ended the probe's wait, so this one goes
    // to the owner like any other error.
    broker.deliver(refusal);
    settle();
    EXPECT_EQ(types(messages), (QStringList{"registered", "error"}));
}

// Does not use the fixture, whose client is a member and could not be destroyed in the middle of a
// test.
TEST(SignalingClientLifetime, DestroyingTheClientMidConnectIsSafe) {
    test::FakeClock clock;
    test::FakeWebSocketNetwork network;
    network.configure = [](FakeWebSocketChannel& channel) { channel.registersAtOnce = false; };
    auto client = std::make_unique<SignalingClient>(
        [](QCborMap) -> QCoro::Task<void> { co_return; }, [](std::exception_ptr) {},
        network.factory(), timeouts, clock);
    // The task is held by the test and outlives the client, so it has to finish without the object
    // it was started on.
    auto pending = client->zedezar("host", deviceId, brokerUrl);
    QPointer<FakeWebSocketChannel> broker = network.latest();
    ASSERT_TRUE(waitUntil(
        [&] { return broker && !broker->sentOfType(wire::MessageType::registration).isEmpty(); }));
    // Destroying the client has to act like close: the waiting connect is cancelled and the socket
    // closed.
    client.reset();
    EXPECT_EQ(describe(failureOf(std::move(pending))),
              "StateError: Broker registration was cancelled.");
    EXPECT_TRUE(!broker || !broker->isOpen());
    // A timer left on the clock would call back into a client that is gone.
    EXPECT_EQ(clock.pendingCalls(), 0);
}

}  // namespace
}  // namespace norvu
