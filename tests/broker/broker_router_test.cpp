/*
 * Drives BrokerRouter directly, with no sockets: a test hands it the text of a numbered
 * connection, or an event such as a closed connection, and examines the deliveries it returns.
 * Work that needs an answer from outside is queued in the router; the tests collect it with
 * takeProbes, takeClaims or takeLookups and report the outcome through the matching handle method.
 * The order of the deliveries is part of what is checked, because the tests pick them by index.
 * The first fixtures use a router that stands alone, and the last one uses a router in a cluster,
 * where addRemote makes connections of other instances known.
 */
#include "broker_router.h"

#include "broker_refusal.h"

#include "base/json_codec.h"
#include "broker_test_support.h"

#include <QCborArray>

#include <gtest/gtest.h>

namespace norvu::broker {
namespace {

using test::message;
using test::registration;

// Connections are plain numbers chosen by the test. Extra ones, such as claimants or further
// hosts, take other numbers so that they do not collide with these.
constexpr ConnectionId viewer = 1;
constexpr ConnectionId host = 2;
constexpr ConnectionId stranger = 3;  // connected, never registered
const QString hostId = QStringLiteral("NC-HOSTA-AAAAA-AAA");
const QString viewerId = QStringLiteral("NC-VIEWA-AAAAA-AAA");

// Serves for input and for comparison: two messages count as equal when they encode to the same
// text.
QByteArray json(const QCborMap& map) {
    return encodeJson(map);
}

class BrokerRouterTest : public testing::Test {
  protected:
    // Without an argument the router has no TURN issuer, so a relay refresh is refused; the TURN
    // fixture below passes one in.
    explicit BrokerRouterTest(std::optional<TurnCredentialIssuer> turn = std::nullopt)
        : router(std::move(turn)) {}

    // The replies are dropped here. A router that stands alone registers a host at once, so both
    // are ready when the test body starts.
    void SetUp() override {
        router.handleText(viewer, json(registration(viewerId, "viewer")));
        router.handleText(host, json(registration(hostId, "host")));
    }

    // Opens a session from the viewer to the host and returns its ID, taken from the first
    // delivery, which answers the viewer. Calling it again would end the session opened before, as
    // a viewer has one at a time.
    QString openSession() {
        const std::vector<Delivery> out = router.handleText(
            viewer, json(message({{"type", "zedezar.request"}, {"targetId", hostId}})));
        return out.at(0).message().value(QStringLiteral("sessionId")).toString();
    }

    BrokerRouter router;
};

// One wrong message: a name for the failure output, the connection that sends it and the error
// code it must get back.
struct BadInput {
    const char* name;
    ConnectionId from;
    QByteArray text;
    const char* code;
};

TEST_F(BrokerRouterTest, AnswersBadInputOnlyToItsSender) {
    const QByteArray longId(65, 'A');
    // The rows share one router, so a refusal must leave no trace: if one of the stranger's bad
    // registrations were taken, the next would fail with a different code. A line break at the end
    // of an ID has its own row because a pattern ending in $ also matches just before a final line
    // break.
    const std::vector<BadInput> cases = {
        {"not JSON", stranger, "{\"type\":", refusal::badMessage},
        {"an array", stranger, "[1,2]", refusal::badMessage},
        {"no type", stranger, "{}", refusal::badMessage},
        {"numeric type", stranger, "{\"type\":5}", refusal::badMessage},
        {"a broker's own message", viewer, "{\"type\":\"registered\"}", refusal::unknownType},
        {"unknown type", stranger, "{\"type\":\"zedezar.hello\"}", refusal::unknownType},
        {"request before register", stranger,
         json(message({{"type", "zedezar.request"}, {"targetId", hostId}})),
         refusal::notRegistered},
        {"session message before register", stranger,
         json(message({{"type", "webrtc.offer"}, {"sdp", "v=0"}, {"sessionId", "x"}})),
         refusal::notRegistered},
        {"numeric device ID", stranger,
         "{\"type\":\"register\",\"deviceId\":7,\"platform\":\"windows\",\"clientMode\":\"host\"}",
         refusal::badMessage},
        {"empty device ID", stranger, json(registration("", "host")), refusal::badMessage},
        {"device ID with a blank", stranger, json(registration("NC-A B", "host")),
         refusal::badMessage},
        {"device ID with a line break", stranger, json(registration("NC-A\nB", "host")),
         refusal::badMessage},
        {"device ID ending in a line break", stranger, json(registration("NC-A\n", "host")),
         refusal::badMessage},
        {"device ID too long", stranger, json(registration(QString::fromLatin1(longId), "host")),
         refusal::badMessage},
        {"no platform", stranger,
         json(message({{"type", "register"}, {"deviceId", "NC-X"}, {"clientMode", "host"}})),
         refusal::badMessage},
        {"client mode in capitals", stranger, json(registration("NC-X", "Host")),
         refusal::badMessage},
        {"second registration", viewer, json(registration(viewerId, "viewer")),
         refusal::alreadyRegistered},
        {"request without target", viewer, "{\"type\":\"zedezar.request\"}", refusal::badMessage},
        {"request from a host", host,
         json(message({{"type", "zedezar.request"}, {"targetId", hostId}})),
         refusal::wrongClientMode},
        {"numeric session ID", viewer,
         json(message({{"type", "webrtc.offer"}, {"sdp", "v=0"}, {"sessionId", 5}})),
         refusal::badMessage},
        {"unknown session", viewer,
         json(message({{"type", "webrtc.offer"}, {"sdp", "v=0"}, {"sessionId", "nope"}})),
         refusal::unknownSession},
        {"relay refresh without TURN", viewer, "{\"type\":\"ice.refresh\"}",
         refusal::iceUnavailable},
    };
    for (const BadInput& bad : cases) {
        SCOPED_TRACE(bad.name);
        const std::vector<Delivery> out = router.handleText(bad.from, bad.text);
        // Exactly one delivery means that nobody but the sender hears of the bad input. The check
        // is fatal because the next lines read the first element.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].to(), bad.from);
        EXPECT_EQ(out[0].message().value(QStringLiteral("type")).toString(), "error");
        EXPECT_EQ(out[0].message().value(QStringLiteral("code")).toString(), bad.code);
        EXPECT_FALSE(out[0].message().value(QStringLiteral("message")).toString().isEmpty());
    }
    // Ending a session that is gone is no error: both sides may end one at the same moment.
    EXPECT_TRUE(
        router.handleText(host, json(message({{"type", "session.end"}, {"sessionId", "nope"}})))
            .empty());
}

// Gives an empty text unless there is exactly one delivery. No expected sentence is empty, so
// silence or an extra delivery fails the comparison too.
QString sentenceOf(const std::vector<Delivery>& out) {
    return out.size() == 1 ? out[0].message().value(QStringLiteral("message")).toString()
                           : QString();
}

// Also compared in the cluster tests: a client must read the same words whether this instance or
// another one refuses it.
const QString idInUse = QStringLiteral("This device ID is already online as a host.");
const QString notOnline = QStringLiteral("The requested device is not online.");

// Clients show these sentences to people, and other builds compare them: they never change.
TEST_F(BrokerRouterTest, EveryRefusalSaysItsOwnSentence) {
    // Pairs an input with the full sentence, where the test above looks only at the code. Several
    // inputs share a code but differ in the member they name.
    const struct {
        ConnectionId from;
        QByteArray text;
        QString sentence;
    } cases[] = {
        {stranger, "{\"type\":5}", R"(The member "type" must be a text.)"},
        {stranger, json(registration("NC-A B", "host")),
         R"(The member "deviceId" must be a device ID.)"},
        {stranger,
         json(message({{"type", "register"}, {"deviceId", "NC-X"}, {"clientMode", "host"}})),
         R"(The member "platform" must be a text.)"},
        {stranger, json(registration("NC-X", "Host")),
         R"(The member "clientMode" must be host or viewer.)"},
        {viewer, json(message({{"type", "webrtc.offer"}, {"sdp", "v=0"}, {"sessionId", 5}})),
         R"(The member "sessionId" must be a text.)"},
        {viewer, "{\"type\":\"zedezar.request\"}", R"(The member "targetId" must be a text.)"},
        {stranger, "{\"type\":\"zedezar.hello\"}", "The broker does not accept this message type."},
        {stranger, json(message({{"type", "zedezar.request"}, {"targetId", hostId}})),
         "This connection must register first."},
        {viewer, json(registration(viewerId, "viewer")), "This connection is already registered."},
        {host, json(message({{"type", "zedezar.request"}, {"targetId", hostId}})),
         "Only a viewer can request a connection."},
        {viewer, json(message({{"type", "zedezar.request"}, {"targetId", "NC-NOWHE-REAAA-AAA"}})),
         notOnline},
        {viewer, json(message({{"type", "webrtc.offer"}, {"sdp", "v=0"}, {"sessionId", "nope"}})),
         "This connection takes no part in that session."},
        {viewer, "{\"type\":\"ice.refresh\"}", "This broker does not issue relay credentials."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sentenceOf(router.handleText(c.from, c.text)), c.sentence) << c.text.constData();
    }
    // A host's ID claimed while that host still answers.
    EXPECT_TRUE(router.handleText(stranger, json(registration(hostId, "host"))).empty());
    // The claim itself returned nothing; its refusal is produced only when the host is known to be
    // alive. This comes after the table because the held claim changes the stranger's state.
    EXPECT_EQ(sentenceOf(router.handleProbeAnswered(host)), idInUse);
}

// A client checking that its link is alive gets an answer, registered or not, and nothing else
// happens.
TEST_F(BrokerRouterTest, APingIsAnsweredToItsSenderAlone) {
    // One registered connection and one that never registered.
    for (const ConnectionId from : {host, stranger}) {
        const std::vector<Delivery> out = router.handleText(from, "{\"type\":\"ping\"}");
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].to(), from);
        // Compared as whole text, so an extra member in the answer would fail.
        EXPECT_EQ(json(out[0].message()), "{\"type\":\"pong\"}");
    }
}

TEST_F(BrokerRouterTest, ChallengeCarriesTheRealSenderBeforeTheSessionId) {
    const QString sessionId = openSession();
    const std::vector<Delivery> out =
        router.handleText(host, json(message({{"type", "auth.challenge"},
                                              {"fromId", "NC-FORGE-DAAAA-AAA"},
                                              {"nonce", "n0nce"},
                                              {"sessionId", sessionId}})));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].to(), viewer);
    // The forged ID is replaced by the host's registered one, and its place changes as well: it
    // went in before the nonce and comes out after it, just ahead of the session ID.
    EXPECT_EQ(json(out[0].message()), json(message({{"type", "auth.challenge"},
                                                    {"nonce", "n0nce"},
                                                    {"fromId", hostId},
                                                    {"sessionId", sessionId}})));
}

TEST_F(BrokerRouterTest, AClaimOnALiveHostsIdWaitsForAProbeOfThatHost) {
    constexpr ConnectionId claimant = 4;
    constexpr ConnectionId secondClaimant = 5;
    // Opened before the claim, so that the end of the test can show it outlived the dispute.
    const QString sessionId = openSession();

    // Held, and the host's connection is probed once.
    EXPECT_TRUE(router.handleText(claimant, json(registration(hostId, "host"))).empty());
    // Taking the probes empties the queue, which is why the next call returns nothing: the host is
    // probed once for the claim.
    EXPECT_EQ(router.takeProbes(), std::vector<ConnectionId>{host});
    EXPECT_TRUE(router.takeProbes().empty());
    // One claim at a time; the claimant cannot register twice meanwhile.
    std::vector<Delivery> out =
        router.handleText(secondClaimant, json(registration(hostId, "host")));
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].message().value("code").toString(), refusal::deviceIdInUse);
    out = router.handleText(claimant, json(registration(hostId, "host")));
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].message().value("code").toString(), refusal::alreadyRegistered);

    // The host answers: it keeps its ID and its session, the claimant is refused.
    out = router.handleProbeAnswered(host);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].to(), claimant);
    EXPECT_EQ(out[0].message().value("code").toString(), refusal::deviceIdInUse);
    // The claim is settled, so a second answer from the host has nobody left to refuse. The
    // claimant then closes without a message because it holds neither an ID nor a session.
    EXPECT_TRUE(router.handleProbeAnswered(host).empty());
    EXPECT_TRUE(router.handleClosed(claimant).empty());
    // The viewer being told of the end proves that the session was still there.
    out =
        router.handleText(host, json(message({{"type", "session.end"}, {"sessionId", sessionId}})));
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].to(), viewer);
}

TEST_F(BrokerRouterTest, AHostThatIsGoneLeavesItsIdToTheClaimant) {
    constexpr ConnectionId claimant = 4;
    const QString sessionId = openSession();
    router.handleText(claimant, json(registration(hostId, "host")));
    ASSERT_EQ(router.takeProbes(), std::vector<ConnectionId>{host});

    // The host did not answer and was dropped: its session ends, the claimant is registered.
    const std::vector<Delivery> out = router.handleClosed(host);
    // The old session is closed before the new host is announced: the viewer hears of the end
    // first, then the claimant becomes the owner of the ID.
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(out[0].to(), viewer);
    EXPECT_EQ(out[0].message().value("type").toString(), "session.ended");
    EXPECT_EQ(out[1].to(), claimant);
    EXPECT_EQ(out[1].message().value("type").toString(), "registered");
    const std::vector<Delivery> request = router.handleText(
        viewer, json(message({{"type", "zedezar.request"}, {"targetId", hostId}})));
    ASSERT_EQ(request.size(), 2U);
    // The second delivery of a request goes to the host, so this shows that the ID now leads to
    // the new connection.
    EXPECT_EQ(request[1].to(), claimant);
}

TEST_F(BrokerRouterTest, AClaimantThatLeavesWhileHeldIsForgotten) {
    constexpr ConnectionId claimant = 4;
    router.handleText(claimant, json(registration(hostId, "host")));
    // The claimant goes first. If its claim were kept, the host closing next would register a
    // connection that no longer exists and return a delivery for it.
    EXPECT_TRUE(router.handleClosed(claimant).empty());
    EXPECT_TRUE(router.handleClosed(host).empty());
    // Nobody holds the ID now.
    const std::vector<Delivery> out =
        router.handleText(stranger, json(registration(hostId, "host")));
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].message().value("type").toString(), "registered");
}

TEST_F(BrokerRouterTest, NewRequestEndsTheViewersEarlierSession) {
    const QString otherHostId = QStringLiteral("NC-HOSTB-AAAAA-AAA");
    constexpr ConnectionId otherHost = 4;
    router.handleText(otherHost, json(registration(otherHostId, "host")));
    const QString first = openSession();

    const std::vector<Delivery> out = router.handleText(
        viewer, json(message({{"type", "zedezar.request"}, {"targetId", otherHostId}})));

    // One request gives three deliveries: the end for the former host, the answer for the viewer
    // and the offer for the new host.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].to(), host);
    EXPECT_EQ(json(out[0].message()),
              json(message({{"type", "session.ended"}, {"sessionId", first}})));
    EXPECT_EQ(out[1].to(), viewer);
    EXPECT_EQ(out[2].to(), otherHost);
    // The former host still knows the old session ID, but it no longer opens a way to the viewer.
    const std::vector<Delivery> stale = router.handleText(
        host, json(message({{"type", "auth.challenge"}, {"nonce", "n"}, {"sessionId", first}})));
    EXPECT_EQ(stale.at(0).message().value(QStringLiteral("code")).toString(),
              refusal::unknownSession);
}

// Many viewers together asking one host: it is offered a burst of requests, then the rest are
// refused to their senders alone, so its user can answer one and its own challenges stay within
// its connection's limit. Other hosts are not affected.
TEST_F(BrokerRouterTest, AFloodOfRequestsForOneHostIsRefusedToTheRequesters) {
    const QString otherHostId = QStringLiteral("NC-HOSTB-AAAAA-AAA");
    constexpr ConnectionId otherHost = 4;
    router.handleText(otherHost, json(registration(otherHostId, "host")));
    const auto request = [&](ConnectionId from, const QString& target) {
        return router.handleText(
            from, json(message({{"type", "zedezar.request"}, {"targetId", target}})));
    };
    int offered = 0;
    std::vector<Delivery> refused;
    // Fifty separate viewers with one request each, so a limit per viewer would not stop them; the
    // count has to be kept per host.
    for (ConnectionId flooder = 100; flooder < 150; ++flooder) {
        // The number is padded on the left with A to five characters: 100 becomes
        // NC-FLOOD-AA100-AAA. Each viewer gets its own device ID that way.
        router.handleText(
            flooder,
            json(registration(QStringLiteral("NC-FLOOD-%1-AAA").arg(flooder, 5, 10, QChar(u'A')),
                              "viewer")));
        const std::vector<Delivery> out = request(flooder, hostId);
        // Two deliveries mean the request went through, one to the viewer and one to the host.
        // Anything else is kept as the latest refusal.
        if (out.size() == 2) {
            ++offered;
        } else {
            refused = out;
        }
    }
    // A range instead of an exact number: from 10 to 19 of the 50 requests may reach the host.
    EXPECT_GE(offered, 10);
    EXPECT_LT(offered, 20);
    ASSERT_EQ(refused.size(), 1u);
    // Connection 149 is the last of the loop, so the host was still shielded when the flood ended.
    EXPECT_EQ(refused[0].to(), 149);
    EXPECT_EQ(refused[0].message().value(QStringLiteral("code")).toString(),
              refusal::tooManyRequests);

    // The count belongs to one host, so a request for another one passes at once.
    EXPECT_EQ(request(viewer, otherHostId).size(), 2u);
    // A host that comes back on a new connection starts afresh.
    router.handleClosed(host);
    constexpr ConnectionId returned = 5;
    router.handleText(returned, json(registration(hostId, "host")));
    // The same viewer that was refused last now gets through, so the limit went with the host's
    // old connection and nothing is held against the requester.
    EXPECT_EQ(request(149, hostId).size(), 2u);
}

class BrokerRouterTurnTest : public BrokerRouterTest {
  protected:
    // The clock stands still at 1700000000 and the lifetime is 600 seconds, so the expiry is
    // 1700000600 in each answer, and the user name and credential can be written down in advance.
    BrokerRouterTurnTest()
        : BrokerRouterTest(TurnCredentialIssuer({"turn:127.0.0.1:3478", "turns:127.0.0.1:5349"},
                                                "s3cret", 600, [] { return qint64{1700000000}; })) {
    }
};

TEST_F(BrokerRouterTurnTest, RegistrationAndRefreshCarryRelaySettingsTheClientAccepts) {
    constexpr ConnectionId another = 5;
    // Registers with a device ID in small letters. The router answers in capitals, and the
    // capitals also go into the user name, so the credential below is computed over that form.
    const QCborMap registered =
        router.handleText(another, json(registration("nc-turn-aaaaa-aaa", "viewer")))
            .at(0)
            .message();
    const QCborMap refreshed =
        router.handleText(another, "{\"type\":\"ice.refresh\"}").at(0).message();

    // The same server entry is expected in both answers, since the fixed clock gives the refresh
    // the same expiry.
    const QCborMap expectedServer =
        message({{"urls", QCborArray{"turn:127.0.0.1:3478", "turns:127.0.0.1:5349"}},
                 {"username", "1700000600:NC-TURN-AAAAA-AAA"},
                 // openssl dgst -sha1 -hmac s3cret -binary over the user name, in Base64
                 {"credential", "ds6n/ZrpaFPoFeW/ZIXiw7MUc20="}});
    EXPECT_EQ(json(registered), json(message({{"type", "registered"},
                                              {"deviceId", "NC-TURN-AAAAA-AAA"},
                                              {"clientMode", "viewer"},
                                              {"turnRestEnabled", true},
                                              {"iceServers", QCborArray{expectedServer}},
                                              {"iceExpiresAt", 1700000600},
                                              {"iceTtlSeconds", 600}})));
    // A refresh carries only the relay settings under its own type, without repeating the device
    // ID or the client mode.
    EXPECT_EQ(json(refreshed), json(message({{"type", "ice.config"},
                                             {"iceServers", QCborArray{expectedServer}},
                                             {"iceExpiresAt", 1700000600},
                                             {"iceTtlSeconds", 600}})));
}

// ---- One instance of a cluster: what it asks of the others, and their messages ----

class ClusteredRouterTest : public testing::Test {
  protected:
    // Bit 62 lies far above the small numbers used for local connections, so the two cannot
    // collide. The 1 is made a ConnectionId before the shift, because a plain int is too narrow
    // for it.
    static constexpr ConnectionId remote = ConnectionId{1} << 62;  // a handle of the cluster's

    // Empty unless there is exactly one delivery, so an expected code also proves that nothing
    // else was sent.
    QString codeOf(const std::vector<Delivery>& out) {
        return out.size() == 1 ? out[0].message().value("code").toString() : QString();
    }

    // No relay settings, and cluster mode switched on. Nobody is registered beforehand, as a
    // host's registration takes two steps here and is itself under test.
    BrokerRouter router{std::nullopt, true};
};

TEST_F(ClusteredRouterTest, AHostIsRegisteredOnlyOnceItsIdIsClaimedAcrossTheCluster) {
    // No answer yet: the host hears nothing until the cluster has decided, and the claim waits to
    // be collected.
    EXPECT_TRUE(router.handleText(host, json(registration(hostId, "host"))).empty());
    const std::vector<ClaimRequest> claims = router.takeClaims();
    ASSERT_EQ(claims.size(), 1U);
    EXPECT_EQ(claims[0].connection, host);
    EXPECT_EQ(claims[0].deviceId, hostId);
    // An ID with a claim under way counts as taken on this instance, even though its claimant is
    // not registered yet.
    EXPECT_EQ(codeOf(router.handleText(stranger, json(registration(hostId, "host")))),
              refusal::deviceIdInUse);
    // The claimant itself is refused for another reason: its connection has already used its one
    // registration.
    EXPECT_EQ(codeOf(router.handleText(host, json(registration(hostId, "host")))),
              refusal::alreadyRegistered);

    std::vector<Delivery> out = router.handleClaimed(host);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].message().value("type").toString(), "registered");
    // A viewer needs no claim.
    out = router.handleText(viewer, json(registration(viewerId, "viewer")));
    ASSERT_EQ(out.size(), 1U);
    // Holds for the stranger's refused attempt above as well: it was turned down here without
    // asking the cluster.
    EXPECT_TRUE(router.takeClaims().empty());

    // Refused claims, and an answer for a claimant that left.
    router.handleText(10, json(registration("NC-HOSTC-AAAAA-AAA", "host")));
    router.handleText(11, json(registration("NC-HOSTD-AAAAA-AAA", "host")));
    router.handleText(12, json(registration("NC-HOSTE-AAAAA-AAA", "host")));
    EXPECT_EQ(router.takeClaims().size(), 3U);
    EXPECT_EQ(codeOf(router.handleClaimRefused(10, refusal::deviceIdInUse)),
              refusal::deviceIdInUse);
    EXPECT_EQ(codeOf(router.handleClaimRefused(11, refusal::registryUnavailable)),
              refusal::registryUnavailable);
    // The claimant leaves before the answer comes. The late success must be dropped, or a closed
    // connection would be registered as a host.
    router.handleClosed(12);
    EXPECT_TRUE(router.handleClaimed(12).empty());
}

TEST_F(ClusteredRouterTest, AClaimRefusedAnywhereSaysTheSentenceOfARefusalHere) {
    router.handleText(10, json(registration("NC-HOSTA-AAAAA-AAA", "host")));
    router.handleText(11, json(registration("NC-HOSTB-AAAAA-AAA", "host")));
    router.handleText(12, json(registration("NC-HOSTC-AAAAA-AAA", "host")));
    // Refused on this instance, because connection 10 has a claim on the ID; the next line is a
    // refusal reported by the cluster. Both must give the same sentence.
    EXPECT_EQ(sentenceOf(router.handleText(13, json(registration("NC-HOSTA-AAAAA-AAA", "host")))),
              idInUse);
    EXPECT_EQ(sentenceOf(router.handleClaimRefused(11, refusal::deviceIdInUse)), idInUse);
    EXPECT_EQ(sentenceOf(router.handleClaimRefused(12, refusal::registryUnavailable)),
              "The broker cannot check this device ID right now. Try again in a moment.");
    router.handleText(viewer, json(registration(viewerId, "viewer")));
    EXPECT_EQ(sentenceOf(router.handleHostNotFound(viewer)), notOnline);
}

TEST_F(ClusteredRouterTest, ARequestForAHostElsewhereIsLookedUpAndARemoteOneNeverIs) {
    router.handleText(viewer, json(registration(viewerId, "viewer")));
    const QCborMap request = message({{"type", "zedezar.request"}, {"targetId", hostId}});
    // The host is not connected here, which in a cluster does not yet mean offline, so the viewer
    // gets no answer until the lookup is finished.
    EXPECT_TRUE(router.handleText(viewer, json(request)).empty());
    const std::vector<HostLookup> lookups = router.takeLookups();
    ASSERT_EQ(lookups.size(), 1U);
    EXPECT_EQ(lookups[0].viewer, viewer);
    EXPECT_EQ(lookups[0].targetId, hostId);
    // The lookup keeps the request as it was sent, so it can be passed on once the host's instance
    // is known.
    EXPECT_EQ(json(lookups[0].request), json(request));
    EXPECT_EQ(codeOf(router.handleHostNotFound(viewer)), refusal::deviceOffline);

    // Another instance passes a request on only to the host's own instance.
    router.addRemote(remote, Registration(viewerId, ClientMode::viewer));
    // No such host is connected here, and a remote request is refused at once instead of being
    // looked up. Otherwise instances could keep handing one request to each other.
    EXPECT_EQ(codeOf(router.handleRemote(remote, host, request)), refusal::deviceOffline);
    EXPECT_TRUE(router.takeLookups().empty());
}

TEST_F(ClusteredRouterTest, ARemoteViewerMeetsTheChecksOfALocalOne) {
    router.handleText(host, json(registration(hostId, "host")));
    // In a cluster the host is registered only after this call; without it the requests below
    // would find nobody.
    router.handleClaimed(host);
    router.addRemote(remote, Registration(viewerId, ClientMode::viewer));
    router.addRemote(remote + 1,
                     Registration(QStringLiteral("NC-OTHER-AAAAA-AAA"), ClientMode::viewer));

    // The arguments are the remote sender, the local connection it addresses and the message.
    std::vector<Delivery> out = router.handleRemote(
        remote, host, message({{"type", "zedezar.request"}, {"targetId", hostId}}));
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(out[0].to(), remote);
    // A delivery names its sender as well as its receiver, here the host although the router wrote
    // the message, so the two ends of the exchange stay known.
    EXPECT_EQ(out[0].from(), host);
    EXPECT_EQ(out[0].message().value("type").toString(), "zedezar.pending");
    EXPECT_EQ(out[1].to(), host);
    EXPECT_EQ(out[1].from(), remote);
    EXPECT_EQ(out[1].message().value("fromId").toString(), viewerId);
    const QString sessionId = out[0].message().value("sessionId").toString();

    // Sent twice below without a change: first by the viewer that owns the session, then by
    // another one.
    const QCborMap proof =
        message({{"type", "auth.proof"}, {"proof", "p"}, {"sessionId", sessionId}});
    out = router.handleRemote(remote, host, proof);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].to(), host);
    // Another remote viewer naming the session is answered with a refusal, which goes back to
    // it, and reaches nobody else.
    out = router.handleRemote(remote + 1, host, proof);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].to(), remote + 1);
    EXPECT_EQ(codeOf(out), refusal::unknownSession);

    // The host's challenge goes to the remote viewer, naming the host.
    out = router.handleText(
        host,
        json(message({{"type", "auth.challenge"}, {"nonce", "n"}, {"sessionId", sessionId}})));
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].to(), remote);
    EXPECT_EQ(out[0].from(), host);
    EXPECT_EQ(out[0].message().value("fromId").toString(), hostId);
}

TEST_F(ClusteredRouterTest, ASessionOpenedElsewhereIsTheViewersUntilEitherSideEndsIt) {
    router.handleText(viewer, json(registration(viewerId, "viewer")));
    // The roles are turned round in this test: the viewer is connected here and the host belongs
    // to another instance.
    router.addRemote(remote, Registration(hostId, ClientMode::host));
    // The session ID was made by the other instance. The router learns of the session from this
    // message as it passes it on to the viewer unchanged.
    const QCborMap pending = message({{"type", "zedezar.pending"}, {"sessionId", "s1"}});
    std::vector<Delivery> out = router.handleRemote(remote, viewer, pending);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].to(), viewer);
    EXPECT_EQ(json(out[0].message()), json(pending));

    // Routing by "s1" works only because the pending message was remembered; without it the viewer
    // would be told that it takes no part in the session.
    out = router.handleText(
        viewer, json(message({{"type", "auth.proof"}, {"proof", "p"}, {"sessionId", "s1"}})));
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].to(), remote);
    EXPECT_EQ(out[0].from(), viewer);

    // The other instance's error for the viewer reaches it as it came.
    out = router.handleRemote(
        0, viewer, message({{"type", "error"}, {"code", "device_offline"}, {"message", "m"}}));
    EXPECT_EQ(codeOf(out), refusal::deviceOffline);

    // The host's instance is gone: its connections leave, and the session ends here.
    out = router.handleClosed(remote);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].to(), viewer);
    EXPECT_EQ(json(out[0].message()),
              json(message({{"type", "session.ended"}, {"sessionId", "s1"}})));
    // The session must also be gone from the router's own records, not just announced as ended.
    EXPECT_FALSE(router.takesPartInSessions(viewer));
}

}  // namespace
}  // namespace norvu::broker
