/*
 * Runs a BrokerServer in the test's own thread and checks what clients see of it over loopback
 * sockets: replies, relayed messages, web pages and closes. The fixture gives each test a broker
 * with default limits, and a test that needs others replaces it before it connects its clients.
 * TestClient plays a normal device, SilentClient one that stops answering, and raw sockets send
 * plain HTTP or arrive as a crowd. Because broker and test share one event loop, the broker makes
 * progress only while a test waits in something that runs that loop, so waits go through waitUntil
 * and the clients' own wait methods.
 */
#include "broker_server.h"

#include "broker_refusal.h"
#include "broker_test_support.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

namespace norvu::broker {
namespace {

using namespace std::chrono_literals;
using norvu::test::text;
using test::message;
using test::SilentClient;
using test::TestClient;
using test::waitUntil;

// The IDs are in upper case, the form the broker answers with; tests that register the lower-case
// form of one expect it to count as the same device.
const QString hostId = QStringLiteral("NC-HOSTA-AAAAA-AAA");
const QString viewerId = QStringLiteral("NC-VIEWA-AAAAA-AAA");

// A reply without a "code" yields an empty string, so a wrong kind of reply shows up as a failed
// comparison in the caller.
QString codeOf(const QCborMap& reply) {
    return reply.value(QStringLiteral("code")).toString();
}

QString typeOf(const QCborMap& reply) {
    return reply.value(QStringLiteral("type")).toString();
}

class BrokerServerTest : public testing::Test {
  protected:
    void SetUp() override { startBroker({}); }

    // Replaces the running broker and destroys the one before it. Call it before making clients:
    // connectClient takes the address from the broker that is current at that moment, and a client
    // of the old one would lose its peer.
    void startBroker(const ConnectionLimits& limits) {
        BrokerServerSettings settings;
        settings.limits = limits;
        server = std::make_unique<BrokerServer>(settings);
        server->listen();
    }

    // Does not check that the broker accepts the client, since the tests for refused connections
    // start from here too.
    std::unique_ptr<TestClient> connectClient(const QString& path = QStringLiteral("/ws")) {
        QUrl url = server->url();
        url.setPath(path);
        return std::make_unique<TestClient>(url);
    }

    // A failed registration is recorded but does not stop the test; the caller still gets the
    // client. The connection lasts as long as the returned pointer, so a call that ignores the
    // result registers and disconnects at once.
    std::unique_ptr<TestClient> registered(const QString& deviceId, const QString& mode) {
        auto client = connectClient();
        EXPECT_EQ(typeOf(client->registerAs(deviceId, mode)), "registered")
            << deviceId.toStdString();
        return client;
    }

    // Registration right after the previous holder of the ID left: the broker may not have
    // seen the close yet, so try for a while.
    std::unique_ptr<TestClient> registeredOnceFree(const QString& deviceId) {
        std::unique_ptr<TestClient> client;
        EXPECT_TRUE(waitUntil([&] {
            // Each try uses a new connection, and the assignment drops the one refused before it.
            client = connectClient();
            return typeOf(client->registerAs(deviceId, "host")) == "registered";
        }));
        return client;
    }

    // Opens a session; both sides have received their opening message.
    QString openSession(TestClient& viewer, TestClient& host, const QString& targetId = hostId) {
        viewer.send(message({{"type", "zedezar.request"}, {"targetId", targetId}}));
        const QCborMap pending = viewer.next();
        const QString sessionId = pending.value(QStringLiteral("sessionId")).toString();
        // The ID is copied from the reply into the expected message, so this checks the type and
        // that there are no further fields, not the ID's form.
        EXPECT_EQ(text(pending),
                  text(message({{"type", "zedezar.pending"}, {"sessionId", sessionId}})));
        // Takes the host's incoming.request off its queue; otherwise the caller's next read from
        // the host would get it in place of the message under test.
        host.next();
        return sessionId;
    }

    // Whether the broker took a new client in: it answers a registration rather than closing.
    bool admitsAnotherClient() {
        auto client = connectClient();
        client->send(test::registration(viewerId, "viewer"));
        // The outcome of the wait is not needed: after a timeout there is neither a message nor a
        // close, and the check below then returns false.
        waitUntil([&] { return client->hasPendingMessages() || !client->isOpen(); });
        if (!client->hasPendingMessages() || typeOf(client->next()) != "registered") {
            return false;
        }
        // Keeps the slot occupied after the return, so that a test can go on to show that the cap
        // is reached again. A client that was not admitted is destroyed on return instead.
        admitted.push_back(std::move(client));
        return true;
    }

    // Declared before the admitted clients, which are therefore destroyed first, while their
    // broker still exists.
    std::unique_ptr<BrokerServer> server;
    std::vector<std::unique_ptr<TestClient>> admitted;  // kept open to the end of the test
};

const QHostAddress otherLoopbackAddress(QStringLiteral("127.0.0.2"));
const QString totalCapReason = QStringLiteral("The broker is at its connection limit.");
const QString addressCapReason = QStringLiteral("Too many connections from this address.");

// The close code and reason are read after the close has arrived. The ASSERT leaves just this
// function, so the calling test continues after a failure.
void expectRefused(TestClient& client, const QString& reason) {
    ASSERT_TRUE(client.waitForClose());
    EXPECT_EQ(client.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    EXPECT_EQ(client.closeReason(), reason);
}

// Plain sockets that connect to the broker all at once, while its event loop does not run: the
// devices of a restarted broker arriving while it is busy with the first of them.
class Crowd {
  public:
    // Starts the connections without running the event loop, so the broker cannot accept one in
    // between. The host in the URL has to be a numeric IPv4 address, as inet_pton resolves no
    // names.
    Crowd(const QUrl& url, int size) : _url(url) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<quint16>(url.port()));
        ::inet_pton(AF_INET, url.host().toLatin1().constData(), &address.sin_addr);
        for (int i = 0; i < size; ++i) {
            // Non-blocking for two reasons: connect returns before the handshake is done, and recv
            // in allUpgraded returns at once when there is nothing to read. A blocking read there
            // would stop the thread the broker needs to produce the answer.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            _members.push_back({fd, {}});
        }
    }
    ~Crowd() {
        for (const Member& member : _members) {
            ::close(member.fd);
        }
    }
    // The destructor closes the descriptors, so a copy would close them a second time, by then
    // perhaps belonging to another socket.
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    // Whether the kernel has taken every connection in before the limit, with nothing accepting
    // them meanwhile.
    bool allConnected() {
        std::vector<pollfd> waiting;
        for (const Member& member : _members) {
            waiting.push_back({member.fd, POLLOUT, 0});
        }
        // Waits with poll and its own deadline instead of waitUntil, which would run the event
        // loop and let the broker start accepting.
        const QDeadlineTimer deadline(test::waitLimit);
        while (!waiting.empty() && !deadline.hasExpired()) {
            ::poll(waiting.data(), waiting.size(), 10);
            // Sockets that are writable leave the list; if they stayed, the next poll would return
            // immediately because of them and the loop would spin instead of sleeping up to 10 ms.
            std::erase_if(waiting, [](const pollfd& entry) { return entry.revents & POLLOUT; });
        }
        return waiting.empty();
    }

    void sendUpgrades() {
        // The members share one key, which is enough because allUpgraded looks at the status line
        // and not at the accept value computed from the key.
        const QByteArray request = QStringLiteral(
                                       "GET /ws HTTP/1.1\r\nHost: %1:%2\r\nUpgrade: websocket\r\n"
                                       "Connection: Upgrade\r\n"
                                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                       "Sec-WebSocket-Version: 13\r\n\r\n")
                                       .arg(_url.host())
                                       .arg(_url.port())
                                       .toLatin1();
        // MSG_NOSIGNAL turns a write to a connection the peer has closed into an error return;
        // without it SIGPIPE would end the whole test process.
        for (const Member& member : _members) {
            ::send(member.fd, request.constData(), static_cast<size_t>(request.size()),
                   MSG_NOSIGNAL);
        }
    }

    // Whether every member has had the answer to its WebSocket upgrade; reads what has arrived.
    bool allUpgraded() {
        // Meant to be called repeatedly. Bytes are kept per member between calls, so a status line
        // that arrives in two pieces is still found.
        bool all = true;
        for (Member& member : _members) {
            char chunk[1024];
            // Ends on 0, when the peer has closed, and on -1, when nothing more has arrived yet.
            for (ssize_t got; (got = ::recv(member.fd, chunk, sizeof chunk, 0)) > 0;) {
                member.received.append(chunk, got);
            }
            all = all && member.received.contains("101 Switching Protocols");
        }
        return all;
    }

  private:
    // Holds the descriptor without owning it; Crowd closes it, so the vector may copy and move
    // members freely.
    struct Member {
        int fd;
        QByteArray received;
    };

    QUrl _url;
    std::vector<Member> _members;
};

// How many connections the kernel may hold for one listening socket.
int kernelListenBacklogCap() {
    // Linux cuts the backlog given to listen() down to this value. An unreadable file or number
    // gives 0, which makes the crowd test skip itself.
    QFile file(QStringLiteral("/proc/sys/net/core/somaxconn"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

struct RelayStep {
    bool fromViewer;
    QCborMap sent;
    QCborMap expected;  // empty: relayed unchanged
};

TEST_F(BrokerServerTest, RelaysAWholeSessionBetweenItsParticipants) {
    auto host = registered(hostId, "host");
    auto viewer = connectClient();
    // Registers in lower case and expects the upper-case ID back; the host's incoming.request
    // below must name the viewer in that form as well.
    EXPECT_EQ(
        text(viewer->registerAs(viewerId.toLower(), "viewer")),
        text(message({{"type", "registered"}, {"deviceId", viewerId}, {"clientMode", "viewer"}})));

    viewer->send(message({{"type", "zedezar.request"}, {"targetId", hostId}}));
    const QCborMap pending = viewer->next();
    const QString id = pending.value(QStringLiteral("sessionId")).toString();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{22}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(text(pending), text(message({{"type", "zedezar.pending"}, {"sessionId", id}})));
    EXPECT_EQ(
        host->nextText(),
        text(message({{"type", "incoming.request"}, {"sessionId", id}, {"fromId", viewerId}})));

    // A nested map, to show that the relay passes structured values through and not just strings.
    const QCborMap candidate =
        message({{"candidate", "candidate:1 1 udp 2122260223 127.0.0.1 5000 typ host"},
                 {"sdpMid", "0"},
                 {"sdpMLineIndex", 0}});
    // The steps run in the order of a real session, each on the state the last one left. Two
    // messages change on the way: auth.challenge gains the host's ID as fromId, and session.end
    // reaches the other side as session.ended. The null candidate has to arrive as null and not be
    // dropped from the message.
    const std::vector<RelayStep> steps = {
        {false, message({{"type", "auth.challenge"}, {"nonce", "bm9uY2U"}, {"sessionId", id}}),
         message({{"type", "auth.challenge"},
                  {"nonce", "bm9uY2U"},
                  {"fromId", hostId},
                  {"sessionId", id}})},
        {true, message({{"type", "auth.proof"}, {"proof", "cHJvb2Y"}, {"sessionId", id}}), {}},
        {false, message({{"type", "auth.result"}, {"accepted", true}, {"sessionId", id}}), {}},
        {true,
         message({{"type", "webrtc.offer"},
                  {"sdp", "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\n"},
                  {"sessionId", id}}),
         {}},
        {false, message({{"type", "webrtc.answer"}, {"sdp", "v=0\r\n"}, {"sessionId", id}}), {}},
        {true, message({{"type", "webrtc.ice"}, {"candidate", candidate}, {"sessionId", id}}), {}},
        {false,
         message({{"type", "webrtc.ice"}, {"candidate", QCborValue::Null}, {"sessionId", id}}),
         {}},
        {true, message({{"type", "session.end"}, {"sessionId", id}}),
         message({{"type", "session.ended"}, {"sessionId", id}})},
    };
    for (const RelayStep& step : steps) {
        SCOPED_TRACE(text(step.sent).toStdString());
        TestClient& sender = step.fromViewer ? *viewer : *host;
        TestClient& receiver = step.fromViewer ? *host : *viewer;
        sender.send(step.sent);
        EXPECT_EQ(receiver.nextText(), text(step.expected.isEmpty() ? step.sent : step.expected));
    }
    // The side that ended the session gets no session.ended of its own.
    EXPECT_FALSE(viewer->hasPendingMessages());

    // The end applies to both sides: the host still knows the ID, but the broker no longer relays
    // for it.
    host->send(message({{"type", "webrtc.ice"}, {"candidate", candidate}, {"sessionId", id}}));
    EXPECT_EQ(codeOf(host->next()), refusal::unknownSession);
}

TEST_F(BrokerServerTest, RefusesSessionMessagesFromOutsiders) {
    auto host = registered(hostId, "host");
    auto viewer = registered(viewerId, "viewer");
    const QString id = openSession(*viewer, *host);
    auto intruder = registered(QStringLiteral("NC-EVILA-AAAAA-AAA"), "viewer");
    auto unregistered = connectClient();

    // An outsider's end of the session is ignored without a word, like the end of one that is
    // gone; the relay below shows the session is still up.
    intruder->send(message({{"type", "session.end"}, {"sessionId", id}}));
    for (const char* type : {"auth.challenge", "auth.proof", "auth.result", "webrtc.offer",
                             "webrtc.answer", "webrtc.ice"}) {
        SCOPED_TRACE(type);
        // The same payload goes with each type, whether or not the field belongs to it, so the
        // answer must come from the check of the sender. A registered stranger is told that the
        // session is unknown, an unregistered client that it has to register first.
        const QCborMap forged = message({{"type", type}, {"sdp", "evil"}, {"sessionId", id}});
        intruder->send(forged);
        EXPECT_EQ(codeOf(intruder->next()), refusal::unknownSession);
        unregistered->send(forged);
        EXPECT_EQ(codeOf(unregistered->next()), refusal::notRegistered);
    }

    // Had anything forged been relayed, it would arrive before these.
    const QCborMap offer = message({{"type", "webrtc.offer"}, {"sdp", "good"}, {"sessionId", id}});
    viewer->send(offer);
    EXPECT_EQ(host->nextText(), text(offer));
    // The answer checks the opposite direction, as a forged message could have gone to either
    // participant.
    const QCborMap answer =
        message({{"type", "webrtc.answer"}, {"sdp", "good"}, {"sessionId", id}});
    host->send(answer);
    EXPECT_EQ(viewer->nextText(), text(answer));
}

TEST_F(BrokerServerTest, ReportsATargetThatIsNotOnlineAsHost) {
    auto viewer = registered(viewerId, "viewer");
    auto otherViewer = registered(QStringLiteral("NC-VIEWB-AAAAA-AAA"), "viewer");
    // The first ID is not registered at all, the second is registered as a viewer. Both give the
    // same code, so being online as a viewer does not make a device reachable as a host.
    for (const char* target : {"NC-NONEA-AAAAA-AAA", "NC-VIEWB-AAAAA-AAA"}) {
        SCOPED_TRACE(target);
        viewer->send(message({{"type", "zedezar.request"}, {"targetId", target}}));
        const QCborMap reply = viewer->next();
        EXPECT_EQ(typeOf(reply), "error");
        EXPECT_EQ(codeOf(reply), refusal::deviceOffline);
        EXPECT_FALSE(reply.value(QStringLiteral("message")).toString().isEmpty());
    }
    // The viewer that was named as target hears nothing of the request either.
    EXPECT_FALSE(otherViewer->hasPendingMessages());
}

TEST_F(BrokerServerTest, KeepsAHostIdToItsOnlineHost) {
    auto first = registered(hostId, "host");
    auto second = connectClient();
    // The lower-case spelling counts as the same ID, so it cannot be used to register a second
    // host beside the first.
    EXPECT_EQ(codeOf(second->registerAs(hostId.toLower(), "host")), refusal::deviceIdInUse);
    // Only the host role is exclusive: two viewers may use the ID while its host is online.
    auto sameComputerViewer = registered(hostId, "viewer");
    auto anotherViewer = registered(hostId, "viewer");

    // The refused host got nothing of the device's sessions.
    auto viewer = registered(viewerId, "viewer");
    // openSession reads the request from the first host, which also shows that it did not go to
    // one of the viewers sharing the ID.
    openSession(*viewer, *first);
    EXPECT_FALSE(second->hasPendingMessages());

    first->socket().close();
    ASSERT_TRUE(first->waitForClose());
    auto successor = registeredOnceFree(hostId);
    auto nextViewer = registered(QStringLiteral("NC-VIEWB-AAAAA-AAA"), "viewer");
    openSession(*nextViewer, *successor);
}

TEST_F(BrokerServerTest, AHostThatCameBackGetsItsIdFromItsSilentOldConnection) {
    // In the test above the holder of the ID still answers and the newcomer is refused; here the
    // holder stays silent and the newcomer gets the ID. The short window keeps the wait for that
    // decision brief.
    startBroker({.probeWindow = std::chrono::milliseconds(200)});
    // The old connection of a host whose network went away: it never answers again.
    SilentClient gone(server->url());
    ASSERT_TRUE(gone.sendAndAwait(test::registration(hostId, "host"), "registered"));
    auto back = connectClient();
    EXPECT_EQ(typeOf(back->registerAs(hostId, "host")), "registered");
    EXPECT_TRUE(gone.waitForClose());
    auto viewer = registered(viewerId, "viewer");
    // Requests for the ID now reach the new connection.
    openSession(*viewer, *back);
}

TEST_F(BrokerServerTest, TellsTheOtherSideWhenAParticipantDrops) {
    for (const bool viewerDrops : {true, false}) {
        SCOPED_TRACE(viewerDrops ? "viewer drops" : "host drops");
        // Each round has its own host ID, because the broker may not have noticed the first
        // round's host leaving and registered() does not try again. The viewer ID can be reused,
        // since viewers do not hold theirs exclusively.
        const QString roundHostId = viewerDrops ? "NC-HOSTA-AAAAA-AA2" : "NC-HOSTA-AAAAA-AA3";
        auto host = registered(roundHostId, "host");
        auto viewer = registered(viewerId, "viewer");
        const QString id = openSession(*viewer, *host, roundHostId);
        TestClient& leaving = viewerDrops ? *viewer : *host;
        TestClient& staying = viewerDrops ? *host : *viewer;

        // Drops the TCP connection without a WebSocket close, as a crash or a lost process would.
        leaving.socket().abort();

        EXPECT_EQ(staying.nextText(),
                  text(message({{"type", "session.ended"}, {"sessionId", id}})));
    }
}

TEST_F(BrokerServerTest, AnswersBadInputAndKeepsTheConnection) {
    auto client = connectClient();
    client->sendText("not json");
    EXPECT_EQ(codeOf(client->next()), refusal::badMessage);
    // Binary frames are refused, although these bytes would parse as JSON.
    client->socket().sendBinaryMessage("{\"type\":\"register\"}");
    EXPECT_EQ(codeOf(client->next()), refusal::badMessage);
    client->sendText("{\"type\":\"zedezar.surprise\"}");
    EXPECT_EQ(codeOf(client->next()), refusal::unknownType);
    client->send(message({{"type", "zedezar.request"}, {"targetId", hostId}}));
    EXPECT_EQ(codeOf(client->next()), refusal::notRegistered);

    // Succeeds on the same connection, so none of the four refusals above closed it.
    EXPECT_EQ(typeOf(client->registerAs(viewerId, "viewer")), "registered");
}

TEST_F(BrokerServerTest, RelaysLargeOffersAndClosesOnOversizedMessages) {
    auto host = registered(hostId, "host");
    auto viewer = registered(viewerId, "viewer");
    const QString id = openSession(*viewer, *host);

    // Together the two offers bracket the size limit: 200 * 1024 = 204800 characters must pass
    // unchanged, while 300 * 1024 = 307200 must close the connection.
    const QCborMap large =
        message({{"type", "webrtc.offer"}, {"sdp", QString(200 * 1024, u'a')}, {"sessionId", id}});
    viewer->send(large);
    EXPECT_EQ(host->nextText(), text(large));

    viewer->send(
        message({{"type", "webrtc.offer"}, {"sdp", QString(300 * 1024, u'a')}, {"sessionId", id}}));
    ASSERT_TRUE(viewer->waitForClose());
    EXPECT_EQ(viewer->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    // A close for size ends the sender's session like a dropped connection does, and the oversized
    // offer itself is not relayed: session.ended is the next thing the host receives.
    EXPECT_EQ(host->nextText(), text(message({{"type", "session.ended"}, {"sessionId", id}})));
}

TEST_F(BrokerServerTest, ClosesAConnectionThatFloods) {
    startBroker({.messagesPerSecond = 5});
    auto bystander = registered(hostId, "host");
    auto flooder = connectClient();
    // Fifty messages in one burst are ten times what the limit of 5 allows in a second. The
    // flooder has not registered, so the limit must hold before registration too.
    for (int i = 0; i < 50; ++i) {
        flooder->sendText("{\"type\":\"ice.refresh\"}");
    }
    ASSERT_TRUE(flooder->waitForClose());
    EXPECT_EQ(flooder->closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    QString lastCode;
    // Messages within the limit may have had answers of their own, so just the last one before the
    // close is compared.
    while (flooder->hasPendingMessages()) {
        lastCode = codeOf(flooder->next());
    }
    EXPECT_EQ(lastCode, refusal::rateLimited);
    // The limit counts per connection; another client's flood does not cost this one its place.
    EXPECT_TRUE(bystander->isOpen());
}

TEST_F(BrokerServerTest, RefusesOtherPaths) {
    auto client = connectClient(QStringLiteral("/other"));
    ASSERT_TRUE(client->waitForClose());
    // A close code can be delivered only after the upgrade, so the broker completes the handshake
    // for a wrong path and then closes, instead of answering with an HTTP error.
    EXPECT_EQ(client->closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
}

// What a plain TCP client gets for the bytes it sends: the broker's whole answer, up to its close.
QByteArray exchange(const QUrl& url, const QByteArray& request) {
    // QTcpSocket buffers what is written before it is connected, so the request can be queued
    // right away. The function returns when the broker closes the connection, or after the wait
    // limit with whatever has come by then.
    QTcpSocket socket;
    socket.connectToHost(url.host(), static_cast<quint16>(url.port()));
    QByteArray answer;
    QObject::connect(&socket, &QIODevice::readyRead, [&] { answer += socket.readAll(); });
    socket.write(request);
    waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    // Adds bytes that were still in the socket's buffer when it disconnected.
    return answer + socket.readAll();
}

// Looks at the head alone, so text in the body cannot pass for a header. Names match without
// regard to case and the first match wins; an absent header gives an empty value.
QByteArray headerOf(const QByteArray& answer, const QByteArray& name) {
    for (const QByteArray& line : answer.left(answer.indexOf("\r\n\r\n")).split('\n')) {
        if (line.toLower().startsWith(name.toLower() + ':')) {
            // For "Content-Type" the name has 12 characters, so the value starts at 13, after the
            // colon. trimmed() removes the leading space and the "\r" that splitting at "\n"
            // leaves behind.
            return line.mid(name.size() + 1).trimmed();
        }
    }
    return {};
}

// The last "\r\n" is the blank line that ends the head, so extra must consist of complete header
// lines, each with its own "\r\n"; without that the request would never be finished.
QByteArray pageRequest(const QByteArray& path, const QByteArray& extra = {}) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8787\r\n" + extra + "\r\n";
}

TEST_F(BrokerServerTest, ServesTheWebViewerBesideTheWebSocket) {
    const QByteArray page = exchange(server->url(), pageRequest("/"));
    ASSERT_TRUE(page.startsWith("HTTP/1.1 200 OK\r\n")) << page.left(200).toStdString();
    EXPECT_TRUE(page.contains("Request secure connection"));
    EXPECT_EQ(headerOf(page, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(headerOf(page, "Content-Security-Policy"),
              "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; "
              "img-src 'self'; connect-src 'self' ws://127.0.0.1:8787; base-uri 'none'; "
              "form-action 'none'; frame-ancestors 'none'");
    EXPECT_EQ(headerOf(page, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(headerOf(page, "Referrer-Policy"), "no-referrer");
    // no-cache lets a browser store the page but makes it ask again before each use, which is what
    // the ETag and the 304 below serve.
    EXPECT_EQ(headerOf(page, "Cache-Control"), "no-cache");
    const QByteArray tag = headerOf(page, "ETag");
    EXPECT_TRUE(exchange(server->url(), pageRequest("/", "If-None-Match: " + tag + "\r\n"))
                    .startsWith("HTTP/1.1 304 Not Modified\r\n"));

    // The query is not part of the file's name: the script is found with "?v=1" attached.
    const QByteArray script = exchange(server->url(), pageRequest("/session.js?v=1"));
    EXPECT_TRUE(script.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(headerOf(script, "Content-Type"), "text/javascript; charset=utf-8");
    const QByteArray font = exchange(server->url(), pageRequest("/fonts/Inter-Regular.otf"));
    EXPECT_EQ(headerOf(font, "Content-Type"), "font/otf");
    EXPECT_GT(headerOf(font, "Content-Length").toInt(), 10000);

    // The same port still takes WebSocket clients.
    registered(hostId, "host");
}

TEST_F(BrokerServerTest, AnswersEveryOtherRequestWithoutServingIt) {
    struct Case {
        QByteArray request;
        QByteArray status;
    };
    // "/" is served, yet "/index.html" is not a known path. The last request has no blank line at
    // its end, so the broker has to refuse it by size while the head is still incomplete.
    const Case cases[] = {
        {pageRequest("/index.html"), "404 Not Found"},
        {pageRequest("/../etc/passwd"), "404 Not Found"},
        {pageRequest("/fonts/"), "404 Not Found"},
        {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", "405 Method Not Allowed"},
        {"GET / HTTP/1.1\r\nHost: a;b\r\n\r\n", "400 Bad Request"},
        {"GET / HTTP/1.1\r\n\r\n", "400 Bad Request"},
        {QByteArray::fromHex("16030102000100") + "\r\n\r\n", "400 Bad Request"},
        {"GET / HTTP/1.1\r\nX: " + QByteArray(9000, 'a'), "431 Request Header Fields Too Large"},
    };
    for (const Case& c : cases) {
        const QByteArray answer = exchange(server->url(), c.request);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + c.status + "\r\n"))
            << c.request.left(60).toStdString() << " got " << answer.left(80).toStdString();
        EXPECT_EQ(headerOf(answer, "X-Content-Type-Options"), "nosniff");
    }
    // HEAD gets the page's headers and nothing after the blank line, while Content-Length still
    // gives a size above 0.
    const QByteArray head = exchange(server->url(), "HEAD / HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(head.endsWith("\r\n\r\n"));
    EXPECT_GT(headerOf(head, "Content-Length").toInt(), 0);
}

TEST_F(BrokerServerTest, ServesNoPageWhenTheWebViewerIsOff) {
    // Built by hand because startBroker takes just the connection limits. With the viewer off, "/"
    // is gone but WebSocket clients can still register.
    BrokerServerSettings settings;
    settings.webViewer = false;
    server = std::make_unique<BrokerServer>(settings);
    server->listen();
    EXPECT_TRUE(exchange(server->url(), pageRequest("/")).startsWith("HTTP/1.1 404 Not Found"));
    registered(hostId, "host");
}

// A client that opens a socket and sends half a request, or nothing, holds it only for the time
// limit; clients that come meanwhile are served.
TEST_F(BrokerServerTest, CutsOffAClientThatDoesNotFinishItsRequest) {
    ConnectionLimits limits;
    limits.requestHeadTimeout = 300ms;
    startBroker(limits);
    QTcpSocket silent;
    QTcpSocket slow;
    // connectToHost only begins to connect; both sockets get through once exchange below runs the
    // event loop. Thus they are open while the page is fetched and the host registers.
    for (QTcpSocket* socket : {&silent, &slow}) {
        socket->connectToHost(server->url().host(), static_cast<quint16>(server->url().port()));
    }
    // The blank line is missing, so for the broker this head never ends.
    slow.write("GET / HTTP/1.1\r\nHost: a\r\n");
    EXPECT_TRUE(exchange(server->url(), pageRequest("/")).startsWith("HTTP/1.1 200 OK"));
    registered(hostId, "host");
    EXPECT_TRUE(waitUntil([&] {
        return silent.state() == QAbstractSocket::UnconnectedState &&
               slow.state() == QAbstractSocket::UnconnectedState;
    }));
    // The connection is closed without an HTTP answer, not even an error page.
    EXPECT_TRUE(slow.readAll().isEmpty());
}

TEST_F(BrokerServerTest, RefusesAClientOverTheConnectionCapUntilASlotIsFreed) {
    // Host and viewer take both slots, so each further client is one too many until one of them
    // leaves.
    startBroker({.maxConnections = 2});
    auto host = registered(hostId, "host");
    auto viewer = registered(viewerId, "viewer");

    expectRefused(*connectClient(), totalCapReason);
    // From another address just the same; and a client that never answers the close still
    // loses its socket.
    SilentClient elsewhere(server->url(), otherLoopbackAddress);
    // Looks for the reason in the raw bytes. This works because a WebSocket server sends its
    // frames unmasked, which leaves the text of a close frame readable.
    EXPECT_TRUE(elsewhere.waitFor(totalCapReason.toUtf8()));
    EXPECT_TRUE(elsewhere.waitForClose());
    EXPECT_TRUE(host->isOpen());
    EXPECT_TRUE(viewer->isOpen());

    viewer->socket().close();
    ASSERT_TRUE(viewer->waitForClose());
    // Tried repeatedly, as the broker may not have processed the viewer's close yet. The admitted
    // client then fills the second slot, and the next one is refused again.
    EXPECT_TRUE(waitUntil([&] { return admitsAnotherClient(); }));
    expectRefused(*connectClient(), totalCapReason);
}

TEST_F(BrokerServerTest, RefusesAClientOverItsAddressCapUntilASlotIsFreed) {
    // The total of 10 stays out of reach here, so a refusal can only come from the cap of 2 per
    // address, which the expected reason confirms.
    startBroker({.maxConnections = 10, .maxConnectionsPerAddress = 2});
    auto host = registered(hostId, "host");
    auto viewer = registered(viewerId, "viewer");

    expectRefused(*connectClient(), addressCapReason);
    // Another address still gets in.
    SilentClient elsewhere(server->url(), otherLoopbackAddress);
    EXPECT_TRUE(elsewhere.sendAndAwait(test::registration(viewerId, "viewer"), "registered"));
    EXPECT_TRUE(host->isOpen());
    EXPECT_TRUE(viewer->isOpen());

    // An aborted connection must give its slot back too, not just one that closed properly.
    host->socket().abort();
    EXPECT_TRUE(waitUntil([&] { return admitsAnotherClient(); }));
    expectRefused(*connectClient(), addressCapReason);
}

TEST_F(BrokerServerTest, TakesInACrowdThatConnectsWhileItIsBusy) {
    // Beyond Qt's defaults of 50 connections held by the kernel and 30 pending handshakes.
    constexpr int crowdSize = 300;
    if (kernelListenBacklogCap() < crowdSize) {
        GTEST_SKIP() << "net.core.somaxconn is below " << crowdSize;
    }
    Crowd crowd(server->url(), crowdSize);
    // Must come before the upgrades are sent: it shows that the kernel holds the whole crowd while
    // the broker has not accepted one of them.
    ASSERT_TRUE(crowd.allConnected());
    crowd.sendUpgrades();
    // Here the event loop runs at last, and the broker has to work through the 300 waiting
    // handshakes.
    EXPECT_TRUE(waitUntil([&] { return crowd.allUpgraded(); }));
}

TEST_F(BrokerServerTest, DropsAPeerThatStopsAnsweringPings) {
    startBroker({.pingInterval = 50ms});
    // Answers pings while the event loop runs during the waits below, so it has to outlive many
    // intervals of 50 ms.
    auto live = registered(viewerId, "viewer");
    SilentClient silent(server->url());
    ASSERT_TRUE(silent.sendAndAwait(test::registration(hostId, "host"), "registered"));

    ASSERT_TRUE(silent.waitForClose());
    // The dropped host's ID must be free for a new registration.
    registeredOnceFree(hostId);
    EXPECT_TRUE(live->isOpen());
}

}  // namespace
}  // namespace norvu::broker
