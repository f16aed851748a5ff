#include "base/broker_protocol.h"

#include "base/failures.h"
#include "base/json_codec.h"

#include <QCborArray>

#include <gtest/gtest.h>

#include <functional>

namespace norvu::wire {
namespace {

QString json(const QCborMap& message) {
    return QString::fromUtf8(encodeJson(message));
}

// Peers and brokers of other builds speak these names: they never change.
TEST(BrokerProtocolTest, EveryTypeHasItsWireNameAndIsReadBackFromIt) {
    const std::vector<std::pair<MessageType, QString>> table{
        {MessageType::registration, "register"},
        {MessageType::registered, "registered"},
        {MessageType::iceRefresh, "ice.refresh"},
        {MessageType::iceConfig, "ice.config"},
        {MessageType::request, "zedezar.request"},
        {MessageType::pending, "zedezar.pending"},
        {MessageType::incomingRequest, "incoming.request"},
        {MessageType::authChallenge, "auth.challenge"},
        {MessageType::authProof, "auth.proof"},
        {MessageType::authResult, "auth.result"},
        {MessageType::offer, "webrtc.offer"},
        {MessageType::answer, "webrtc.answer"},
        {MessageType::iceCandidate, "webrtc.ice"},
        {MessageType::sessionEnd, "session.end"},
        {MessageType::sessionEnded, "session.ended"},
        {MessageType::error, "error"},
    };
    // Checked in both directions: the type gives the name, and a message built from the type gives
    // the type back.
    for (const auto& [type, name] : table) {
        EXPECT_EQ(typeName(type), name);
        EXPECT_EQ(typeOf(message(type)), type) << name.toStdString();
    }
}

TEST(BrokerProtocolTest, AMessageWithoutAKnownTextTypeHasNone) {
    // In turn: no type, a number, null, a known name in the wrong case, and only the first part of
    // known names. None of them throws; each yields no type.
    for (const char* text : {R"({})", R"({"type":7})", R"({"type":null})", R"({"type":"Register"})",
                             R"({"type":"webrtc"})"}) {
        EXPECT_EQ(typeOf(*decodeJsonObject(text)), std::nullopt) << text;
    }
}

TEST(BrokerProtocolTest, BuildersWriteMembersInWireOrderWithTheSessionLast) {
    // The caller gives only the ID and the client mode; the builder adds the platform itself.
    EXPECT_EQ(
        json(registration("nc-1", "viewer")),
        R"({"type":"register","deviceId":"nc-1","platform":"windows","clientMode":"viewer"})");
    EXPECT_EQ(json(incomingRequest("s1", "NC-2")),
              R"({"type":"incoming.request","sessionId":"s1","fromId":"NC-2"})");
    // A reason is written only with a refusal, so the text passed with an acceptance disappears.
    EXPECT_EQ(json(inSession(authResult(true, "ignored"), "s1")),
              R"({"type":"auth.result","accepted":true,"sessionId":"s1"})");
    EXPECT_EQ(
        json(inSession(authResult(false, "Incorrect password."), "s1")),
        R"({"type":"auth.result","accepted":false,"reason":"Incorrect password.","sessionId":"s1"})");
    // Naming a session twice replaces the first ID, leaving one sessionId member, still at the
    // end.
    EXPECT_EQ(json(inSession(inSession(sessionEnd(), "old"), "s2")),
              R"({"type":"session.end","sessionId":"s2"})");
}

TEST(BrokerProtocolTest, ATextMemberOfAnotherTypeMakesTheMessageMalformed) {
    const QCborMap message = *decodeJsonObject(R"({"a":"x","b":null,"c":3,"d":true})");
    // Null and a missing member both count as absent, while a number in place of text throws.
    EXPECT_EQ(textMember(message, "a"), "x");
    EXPECT_EQ(textMember(message, "b"), std::nullopt);
    EXPECT_EQ(textMember(message, "missing"), std::nullopt);
    EXPECT_THROW(textMember(message, "c"), FormatError);
    EXPECT_TRUE(isTrue(message, "d"));
    // Unlike textMember(), isTrue() does not throw on another type: text is simply not true.
    EXPECT_FALSE(isTrue(message, "a"));
}

TEST(BrokerProtocolTest, RelayMembersAndSendersAreWrittenInWireOrder) {
    const RelayCredentials relay{{"turn:a", "turns:b"}, "user", "secret", 1700000000, 600};
    EXPECT_EQ(
        json(registered("NC-1", "host", relay)),
        R"({"type":"registered","deviceId":"NC-1","clientMode":"host","turnRestEnabled":true,)"
        R"("iceServers":[{"urls":["turn:a","turns:b"],"username":"user","credential":"secret"}],)"
        R"("iceExpiresAt":1700000000,"iceTtlSeconds":600})");
    EXPECT_EQ(
        json(iceConfig(relay)),
        R"({"type":"ice.config","iceServers":[{"urls":["turn:a","turns:b"],"username":"user",)"
        R"("credential":"secret"}],"iceExpiresAt":1700000000,"iceTtlSeconds":600})");
    EXPECT_EQ(json(withSender(
                  *decodeJsonObject(
                      R"({"type":"auth.challenge","fromId":"FORGED","nonce":"n","sessionId":"s"})"),
                  "NC-2")),
              R"({"type":"auth.challenge","nonce":"n","fromId":"NC-2","sessionId":"s"})");
    EXPECT_EQ(
        json(iceCandidate(Candidate{"candidate:1", std::nullopt, 0})),
        R"({"type":"webrtc.ice","candidate":{"candidate":"candidate:1","sdpMid":null,"sdpMLineIndex":0}})");
}

// What one side builds, the other reads back as it was given.
TEST(BrokerProtocolTest, WhatTheBuildersWriteIsReadBack) {
    EXPECT_EQ(parsePending(pending("s1")).sessionId, "s1");
    const IncomingRequest incoming = parseIncomingRequest(incomingRequest("s1", "NC-2"));
    EXPECT_EQ(incoming.sessionId, "s1");
    EXPECT_EQ(incoming.fromId, "NC-2");
    const AuthChallenge challenge =
        parseAuthChallenge(withSender(inSession(authChallenge("n1"), "s1"), "NC-3"));
    EXPECT_EQ(challenge.nonce, "n1");
    EXPECT_EQ(challenge.fromId, "NC-3");
    EXPECT_EQ(parseAuthProof(authProof("p1")).proof, "p1");
    const AuthResult refused = parseAuthResult(authResult(false, "Incorrect password."));
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.reason, "Incorrect password.");
    EXPECT_TRUE(parseAuthResult(authResult(true)).accepted);
    EXPECT_EQ(parseDescription(offer("v=0")).sdp, "v=0");
    EXPECT_EQ(parseDescription(answer("v=1")).sdp, "v=1");
    const Error refusal = parseError(error(refusal::deviceOffline, "Not online."));
    EXPECT_EQ(refusal.code, "device_offline");
    EXPECT_EQ(refusal.text, "Not online.");
    EXPECT_TRUE(hasCode(error(refusal::unknownType, "x"), "unknown_type"));
    EXPECT_TRUE(confirms(registered("NC-1", "viewer"), "NC-1", "viewer"));
    EXPECT_FALSE(confirms(registered("NC-1", "viewer"), "NC-1", "host"));

    const std::optional<Candidate> candidate =
        parseIceCandidate(iceCandidate(Candidate{"candidate:1", "0", std::nullopt}));
    ASSERT_TRUE(candidate);
    EXPECT_EQ(candidate->candidate, "candidate:1");
    EXPECT_EQ(candidate->sdpMid, "0");
    EXPECT_EQ(candidate->sdpMLineIndex, std::nullopt);

    const RelayMembers relay = parseRelayMembers(
        registered("NC-1", "host", RelayCredentials{{"turn:a"}, "u", "c", 1700000000, 600}));
    EXPECT_TRUE(relay.given);
    EXPECT_TRUE(relay.turnRestEnabled);
    EXPECT_EQ(relay.iceExpiresAt.toInteger(), 1700000000);
    EXPECT_EQ(relay.iceTtlSeconds.toInteger(), 600);
    const RelayServerMembers server = parseRelayServer(relay.iceServers.toArray().at(0).toMap());
    EXPECT_EQ(server.urls.toArray().at(0).toString(), "turn:a");
    EXPECT_EQ(server.username.toString(), "u");
    EXPECT_EQ(server.credential.toString(), "c");
    EXPECT_FALSE(parseRelayMembers(registered("NC-1", "host")).given);
}

TEST(BrokerProtocolTest, ADeviceReadsMissingMembersAsAbsentAndOthersOfTheWrongTypeAsMalformed) {
    EXPECT_EQ(parseIncomingRequest(message(MessageType::incomingRequest)).fromId, std::nullopt);
    EXPECT_EQ(parseIceCandidate(*decodeJsonObject(R"({"candidate":"text"})")), std::nullopt);
    EXPECT_EQ(parseIceCandidate(*decodeJsonObject(R"({"candidate":{"sdpMLineIndex":null}})"))
                  ->sdpMLineIndex,
              std::nullopt);
    // An accepted result has no reason to read.
    EXPECT_TRUE(parseAuthResult(*decodeJsonObject(R"({"accepted":true,"reason":5})")).accepted);
    const std::vector<std::pair<const char*, std::function<void(const QCborMap&)>>> table{
        {R"({"sessionId":5})", [](const QCborMap& m) { parsePending(m); }},
        {R"({"nonce":"n","fromId":[]})", [](const QCborMap& m) { parseAuthChallenge(m); }},
        {R"({"sdp":{}})", [](const QCborMap& m) { parseDescription(m); }},
        {R"({"code":"x","message":1})", [](const QCborMap& m) { parseError(m); }},
        {R"({"candidate":{"sdpMLineIndex":"1"}})", [](const QCborMap& m) { parseIceCandidate(m); }},
        {R"({"candidate":{"sdpMLineIndex":4294967296}})",
         [](const QCborMap& m) { parseIceCandidate(m); }},
    };
    for (const auto& [text, parse] : table) {
        EXPECT_THROW(parse(decodeJsonObject(text).value()), MemberError) << text;
    }
}

// The broker hands the sentence back as it stands, naming the first member in wire order that
// breaks its rule.
TEST(BrokerProtocolTest, TheBrokersReadingNamesTheFirstBadMember) {
    const auto failure = [](const char* text, auto parse) {
        try {
            parse(decodeJsonObject(text).value());
        } catch (const MemberError& error) {
            return error.message();
        }
        return QString();
    };
    const auto registration = [](const QCborMap& m) { parseRegistration(m); };
    EXPECT_EQ(failure(R"({"type":3})", declaredType), R"(The member "type" must be a text.)");
    EXPECT_EQ(failure(R"({"deviceId":"no id","platform":3})", registration),
              R"(The member "deviceId" must be a device ID.)");
    EXPECT_EQ(failure(R"({"deviceId":"nc-1","platform":3,"clientMode":"x"})", registration),
              R"(The member "platform" must be a text.)");
    EXPECT_EQ(failure(R"({"deviceId":"nc-1","platform":"linux"})", registration),
              R"(The member "clientMode" must be a text.)");
    EXPECT_EQ(
        failure(R"({"deviceId":"nc-1","platform":"linux","clientMode":"Host"})", registration),
        R"(The member "clientMode" must be host or viewer.)");
    EXPECT_EQ(failure(R"({"targetId":"NC-1\n"})", parseTargetId),
              R"(The member "targetId" must be a device ID.)");
    EXPECT_EQ(failure(R"({"sessionId":null})", parseSessionId),
              R"(The member "sessionId" must be a text.)");

    EXPECT_EQ(declaredType(*decodeJsonObject(R"({"type":"nope"})")), std::nullopt);
    const RegistrationRequest request = parseRegistration(
        *decodeJsonObject(R"({"deviceId":"nc-1","platform":"linux","clientMode":"host"})"));
    EXPECT_EQ(request.deviceId, "nc-1");  // as sent; compared in upper case
    EXPECT_EQ(request.platform, "linux");
    EXPECT_EQ(request.clientMode, "host");
    EXPECT_EQ(parseTargetId(*decodeJsonObject(R"({"targetId":"nc-1"})")), "NC-1");
}

TEST(BrokerProtocolTest, OnlyTheSessionMessagesAreRelayed) {
    for (MessageType type :
         {MessageType::authChallenge, MessageType::authProof, MessageType::authResult,
          MessageType::offer, MessageType::answer, MessageType::iceCandidate}) {
        EXPECT_TRUE(isRelayed(type)) << typeName(type).toStdString();
    }
    // sessionEnd and sessionEnded concern a session too, yet they do not count as relayed.
    for (MessageType type :
         {MessageType::registration, MessageType::request, MessageType::sessionEnd,
          MessageType::sessionEnded, MessageType::error}) {
        EXPECT_FALSE(isRelayed(type)) << typeName(type).toStdString();
    }
}

}  // namespace
}  // namespace norvu::wire
