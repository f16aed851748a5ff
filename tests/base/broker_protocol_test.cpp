/*
 * Fixes the broker protocol's wire form: type names, the order of members in built messages, how
 * members are read and which types are relayed. Messages are CBOR maps in memory and compared as
 * JSON text, so a changed member order fails a test just as a changed value does.
 */
#include "base/broker_protocol.h"

#include "base/failures.h"
#include "base/json_codec.h"

#include <gtest/gtest.h>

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
