/*
 * Pins what an outbound request remembers (target, password, brokers already asked) and that a
 * proof key made from it follows the host ID passed in.
 */
#include "services/outbound_request.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

TEST(OutboundRequest, AsksEachBrokerOnceAndForgetsEverythingWhenCleared) {
    OutboundRequest request;
    EXPECT_FALSE(request.isPending());
    request.start("NC-AAAAA-BBBBB-CCC", "password-1", "ws://a/ws");
    EXPECT_TRUE(request.isPending());
    EXPECT_TRUE(request.isDiscovering());
    // start() already counts its own broker as tried, so marking it returns false; only the first
    // mark of another broker returns true.
    EXPECT_FALSE(request.markTried("ws://a/ws"));
    EXPECT_TRUE(request.markTried("ws://b/ws"));
    EXPECT_FALSE(request.markTried("ws://b/ws"));
    EXPECT_EQ(request.triedBrokers(), (QSet<QString>{"ws://a/ws", "ws://b/ws"}));

    const OutboundRequest carried = request;
    request.clear();
    EXPECT_FALSE(request.isPending());
    EXPECT_FALSE(request.isDiscovering());
    EXPECT_TRUE(request.triedBrokers().isEmpty());
    // A copy carries the whole request over a reset.
    EXPECT_EQ(carried.targetId(), "NC-AAAAA-BBBBB-CCC");
    EXPECT_EQ(carried.password(), "password-1");
    EXPECT_EQ(carried.triedBrokers().size(), 2);
}

TEST(OutboundRequest, ItsProofKeyIsForTheHostThatAnswered) {
    OutboundRequest request;
    request.start("NC-AAAAA-BBBBB-CCC", "password-1", "ws://a/ws");
    // The second ID is not the requested target: the key has to be bound to the ID given to
    // proofKey(), combined with the password from start().
    for (const QString& hostId :
         {QStringLiteral("NC-AAAAA-BBBBB-CCC"), QStringLiteral("NC-OTHER")}) {
        const std::shared_ptr<const ProofKey> key = request.proofKey(hostId).result();
        EXPECT_EQ(key->deviceId(), hostId);
        EXPECT_EQ(key->proof("nonce", "session"),
                  AuthCrypto::createProofSync(hostId, "nonce", "password-1", "session"));
    }
}

}  // namespace
}  // namespace norvu
