/*
 * Checks how ICE server entries become the URIs that webrtcbin takes, and which entries are
 * refused. Credentials have to come back unchanged when the URI is parsed, whatever reserved
 * characters they contain. An entry that cannot be used raises ArgumentError.
 */
#include "platform/gst_ice_servers.h"

#include "base/failures.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace norvu {
namespace {

TEST(GstIceServersTest, MapsStunAndTurnEntriesWithEscapedCredentials) {
    // Both values contain characters that would otherwise split the URI, such as the colon, the at
    // sign and the slash.
    const QString user = QStringLiteral("1700000000:user@example/ü");
    const QString credential = QStringLiteral("p:a ss%w@rd/?#&=+");
    const GstIceServers servers = gstIceServers({
        IceServer({"stun:10.77.0.1:3478"}),
        IceServer({"stun:10.77.0.9"}),  // webrtcbin takes one STUN server: the first
        IceServer({"turn:10.77.0.1:3478?transport=udp", "turns:relay.test:5349"}, user, credential),
    });
    EXPECT_EQ(servers.stunServer, "stun://10.77.0.1:3478");
    ASSERT_EQ(servers.turnServers.size(), 2);
    EXPECT_EQ(servers.turnServers[1].left(8), "turns://");
    // The credential survives a parse of the URI whole, with nothing left unescaped that could
    // end the user information early.
    for (const QString& uri : servers.turnServers) {
        const QUrl parsed(uri, QUrl::StrictMode);
        ASSERT_TRUE(parsed.isValid()) << uri.toStdString();
        EXPECT_EQ(parsed.userName(QUrl::FullyDecoded), user);
        EXPECT_EQ(parsed.password(QUrl::FullyDecoded), credential);
        EXPECT_EQ(uri.count(QLatin1Char('@')), 1);
        // The two colons are the one after the scheme and the one between user and password, so
        // the colon inside the user name must have been escaped.
        EXPECT_EQ(uri.section(QLatin1Char('@'), 0, 0).count(QLatin1Char(':')), 2);
    }
    EXPECT_EQ(QUrl(servers.turnServers[0]).host(), "10.77.0.1");
    EXPECT_EQ(QUrl(servers.turnServers[0]).query(), "transport=udp");
}

TEST(GstIceServersTest, RefusesWhatWebrtcbinCannotUse) {
    const QList<IceServer> refused{
        IceServer({"http://10.77.0.1"}),
        IceServer({"stun:"}),
        IceServer({"stun:evil@10.77.0.1"}),
        IceServer({"stun:10.77.0.1/path"}),
        IceServer({"turn:10.77.0.1:3478"}),  // no credential
        IceServer({"turn:10.77.0.1 :3478"}, "user", "secret"),
    };
    for (const IceServer& server : refused) {
        SCOPED_TRACE(server.urls().join(' ').toStdString());
        EXPECT_THROW(gstIceServers({server}), ArgumentError);
    }
    // An empty list is no mistake; it gives an empty result.
    EXPECT_EQ(gstIceServers({}), GstIceServers{});
}

}  // namespace
}  // namespace norvu
