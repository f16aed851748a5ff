/*
 * Drives the relay settings on a fake clock, with a callback that only counts how often a refresh
 * is asked for. Settings come in through applyRegistration() or applyConfiguration();
 * ensureFresh() either finishes without asking or waits for a new configuration. The tests hold
 * that callers share one refresh, and that a timeout, a refused configuration or a lost broker
 * fails the wait with a StateError.
 */
#include "services/relay_settings.h"

#include "base/failures.h"
#include "support/event_loop.h"
#include "support/fake_clock.h"

#include <QCborArray>

#include <gtest/gtest.h>

namespace norvu {
namespace {

using namespace std::chrono_literals;

const IceServer stun({QStringLiteral("stun:stun.test:3478")});

QCborMap relayMessage(const QString& type, int ttlSeconds) {
    QCborMap server;
    server.insert(QStringLiteral("urls"), QStringLiteral("turn:relay.test:3478"));
    server.insert(QStringLiteral("username"), QStringLiteral("user"));
    server.insert(QStringLiteral("credential"), QStringLiteral("secret"));
    QCborMap message;
    message.insert(QStringLiteral("type"), type);
    message.insert(QStringLiteral("turnRestEnabled"), true);
    message.insert(QStringLiteral("iceServers"), QCborArray{server});
    // The same in every message, so only iceTtlSeconds sets these messages apart in lifetime.
    message.insert(QStringLiteral("iceExpiresAt"), 1);
    message.insert(QStringLiteral("iceTtlSeconds"), ttlSeconds);
    return message;
}

class RelaySettingsTest : public testing::Test {
  protected:
    test::FakeClock clock;
    RelaySettings relay{{stun}, clock};
    int requests = 0;
    std::function<void()> request = [this] { ++requests; };
};

TEST_F(RelaySettingsTest, UsesTheBrokersServersUntilTheyAreNearTheirEnd) {
    ASSERT_TRUE(relay.applyRegistration(relayMessage("registered", 60)));
    // The built-in STUN server plus the one relay server of the message.
    EXPECT_EQ(relay.iceServers().size(), 2);
    test::runTask(relay.ensureFresh(request));
    EXPECT_EQ(requests, 0);

    clock.advance(31s);  // less than 30 s left: renewed first
    auto refresh = relay.ensureFresh(request);
    auto sharing = relay.ensureFresh(request);
    // The second call joined the refresh under way instead of asking again; the one configuration
    // below ends both waits.
    EXPECT_EQ(requests, 1);
    ASSERT_TRUE(relay.applyConfiguration(relayMessage("ice.config", 600)));
    test::runTask(std::move(refresh));
    test::runTask(std::move(sharing));

    relay.useCompiled();
    EXPECT_EQ(relay.iceServers(), QList<IceServer>{stun});
    test::runTask(relay.ensureFresh(request));  // nothing to renew
    EXPECT_EQ(requests, 1);
}

TEST_F(RelaySettingsTest, ARefreshWithoutFreshSettingsFailsWithTheUsersText) {
    ASSERT_TRUE(relay.applyRegistration(relayMessage("registered", 60)));
    clock.advance(31s);

    auto unanswered = relay.ensureFresh(request);
    clock.advance(5s);
    EXPECT_THROW(test::runTask(std::move(unanswered)), StateError);

    auto invalid = relay.ensureFresh(request);
    QCborMap broken = relayMessage("ice.config", 600);
    // A lifetime of 1 s is refused, and the refusal has to end the wait as well: the clock is not
    // advanced here, so no timeout would.
    broken.insert(QStringLiteral("iceTtlSeconds"), 1);
    EXPECT_FALSE(relay.applyConfiguration(broken));
    EXPECT_THROW(test::runTask(std::move(invalid)), StateError);

    auto interrupted = relay.ensureFresh(request);
    relay.failPendingRefresh(QStringLiteral("The broker disconnected."));
    EXPECT_THROW(test::runTask(std::move(interrupted)), StateError);
    // Each failure clears the way for the next: three separate calls, three requests.
    EXPECT_EQ(requests, 3);
}

TEST_F(RelaySettingsTest, ARefreshThatGoesUnansweredEndsForThoseSharingItToo) {
    ASSERT_TRUE(relay.applyRegistration(relayMessage("registered", 60)));
    clock.advance(31s);
    auto first = relay.ensureFresh(request);
    clock.advance(3s);
    auto sharing = relay.ensureFresh(request);

    clock.advance(2s);  // the first gives up; the second's own time has 3 s to go
    test::settle();
    ASSERT_TRUE(sharing.isReady());
    EXPECT_THROW(test::runTask(std::move(first)), StateError);
    EXPECT_THROW(test::runTask(std::move(sharing)), StateError);
    EXPECT_EQ(requests, 1);
}

TEST_F(RelaySettingsTest, InvalidRegistrationMembersChangeNothing) {
    // Everything else in the message is valid; one member of the wrong type rejects it whole,
    // leaving only the built-in server.
    QCborMap broken = relayMessage("registered", 60);
    broken.insert(QStringLiteral("iceServers"), QStringLiteral("not a list"));
    EXPECT_FALSE(relay.applyRegistration(broken));
    EXPECT_EQ(relay.iceServers(), QList<IceServer>{stun});
}

}  // namespace
}  // namespace norvu
