/*
 * Checks the counter that limits open connections, in total and for one address. Each test builds
 * its own counter, admits and releases the shared addresses below, then reads the result back
 * through total() and countFrom(). The first constructor argument caps the total, the second caps
 * one address.
 */
#include "connection_counter.h"

#include <gtest/gtest.h>

namespace norvu::broker {
namespace {

using Admission = ConnectionCounter::Admission;

const QHostAddress first(QStringLiteral("192.0.2.1"));
const QHostAddress second(QStringLiteral("192.0.2.2"));
const QHostAddress third(QStringLiteral("2001:db8::3"));

TEST(ConnectionCounterTest, CapsEachAddressAndTheTotal) {
    // Three in total, two for one address. Six calls follow and three are admitted; a refusal of
    // either kind takes no slot, so the total ends at 3.
    ConnectionCounter counter(3, 2);
    EXPECT_EQ(counter.admit(first), Admission::admitted);
    EXPECT_EQ(counter.admit(first), Admission::admitted);
    EXPECT_EQ(counter.admit(first), Admission::overAddress);
    EXPECT_EQ(counter.admit(second), Admission::admitted);
    EXPECT_EQ(counter.admit(third), Admission::overTotal);
    EXPECT_EQ(counter.admit(first), Admission::overTotal);  // the total is checked first
    EXPECT_EQ(counter.total(), 3);
    EXPECT_EQ(counter.countFrom(first), 2);
    EXPECT_EQ(counter.countFrom(third), 0);
}

TEST(ConnectionCounterTest, AReleasedSlotIsUsableAgain) {
    ConnectionCounter counter(2, 1);
    ASSERT_EQ(counter.admit(first), Admission::admitted);
    ASSERT_EQ(counter.admit(second), Admission::admitted);

    counter.release(first);
    EXPECT_EQ(counter.total(), 1);
    EXPECT_EQ(counter.countFrom(first), 0);
    EXPECT_EQ(counter.admit(first), Admission::admitted);

    // The counter is full again at this point, so third can get in only through the slot that
    // second gives back.
    counter.release(second);
    EXPECT_EQ(counter.admit(third), Admission::admitted);
    EXPECT_EQ(counter.total(), 2);
}

TEST(ConnectionCounterTest, ReleasingAnAddressNotCountedChangesNothing) {
    ConnectionCounter counter(2, 2);
    ASSERT_EQ(counter.admit(first), Admission::admitted);
    // second was never admitted, so its release must not take away the slot that first holds.
    counter.release(second);
    EXPECT_EQ(counter.total(), 1);
    EXPECT_EQ(counter.countFrom(first), 1);
}

// An IPv4 client on a dual-stack socket is the same client as over IPv4, and a link-local
// address is one client whichever interface scope it came in on.
TEST(ConnectionCounterTest, CountsOneClientUnderOneAddressWhateverItsForm) {
    ConnectionCounter counter(10, 2);
    ASSERT_EQ(counter.admit(first), Admission::admitted);
    // The IPv4-mapped form takes the second of the two slots of first.
    EXPECT_EQ(counter.admit(QHostAddress(QStringLiteral("::ffff:192.0.2.1"))), Admission::admitted);
    EXPECT_EQ(counter.admit(first), Admission::overAddress);

    QHostAddress linkLocal(QStringLiteral("fe80::1"));
    linkLocal.setScopeId(QStringLiteral("eth0"));
    ASSERT_EQ(counter.admit(linkLocal), Admission::admitted);
    EXPECT_EQ(counter.admit(QHostAddress(QStringLiteral("fe80::1"))), Admission::admitted);
    EXPECT_EQ(counter.countFrom(linkLocal), 2);
    // Released under eth1 though admitted under eth0: the shared count still drops from 2 to 1.
    counter.release(QHostAddress(QStringLiteral("fe80::1%eth1")));
    EXPECT_EQ(counter.countFrom(linkLocal), 1);
}

}  // namespace
}  // namespace norvu::broker
