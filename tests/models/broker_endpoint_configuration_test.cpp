/*
 * Checks how a comma-separated text becomes a list of broker endpoints and how that list is then
 * used. parseBrokerEndpoints trims, normalizes and deduplicates the pieces or rejects the whole
 * text with a FormatError. resolveBrokerEndpoints chooses between a setting and the built-in list
 * and passes the same errors on. The two remaining functions work on a finished list: one picks
 * the order, the other the next endpoint to try.
 */
#include "models/broker_endpoint_configuration.h"

#include "base/failures.h"
#include "build_settings.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

const QString invalidEndpoint = QStringLiteral(
    "Broker endpoints must be valid ws:// or wss:// addresses without embedded credentials or "
    "fragments.");
const QString noEndpoint = QStringLiteral("At least one broker endpoint is required.");
const QString tooManyEndpoints = QStringLiteral("No more than eight broker endpoints are allowed.");

// The message of the FormatError the text is rejected with; other failure kinds escape the test.
QString rejectionOf(const QString& text) {
    try {
        const QStringList endpoints = parseBrokerEndpoints(text);
        // The prefix cannot occur in an expected message, so a text accepted by mistake fails the
        // comparison and shows what was parsed.
        return QStringLiteral("accepted: ") + endpoints.join(u' ');
    } catch (const FormatError& error) {
        return error.message();
    }
}

QString distinctEndpoints(int count) {
    QStringList pieces;
    // Numbered hosts b0, b1 and so on, already in the parser's form, so no two of them merge.
    for (int i = 0; i < count; ++i) {
        pieces.append(QStringLiteral("wss://b%1.example/ws").arg(i));
    }
    return pieces.join(u',');
}

struct Accepted {
    QString text;
    QStringList endpoints;
};

TEST(ParseBrokerEndpoints, StoresEachDistinctEndpointInTheParsersForm) {
    // Blanks around a piece and empty pieces disappear. Scheme and host are lower-cased before
    // duplicates are dropped, so the three spellings of broker.example become one endpoint, while
    // path and query keep their case. The scheme counts in the comparison: wss and ws to the same
    // host stay two endpoints, in the order given.
    const Accepted cases[] = {
        {" ws://a.example/ws , ws://a.example/ws ,,", {"ws://a.example/ws"}},
        {"WS://Broker.EXAMPLE:8443/Path?Q=1,ws://broker.example:8443/Path?Q=1,"
         "wS://BROKER.example:8443/Path?Q=1",
         {"ws://broker.example:8443/Path?Q=1"}},
        {"wss://b.example/ws,ws://b.example/ws", {"wss://b.example/ws", "ws://b.example/ws"}},
        {"ws://[::1]:8787/ws, wss://[FE80::1]/", {"ws://[::1]:8787/ws", "wss://[fe80::1]/"}},
        {"\tws://127.0.0.1:8787/ws?a=1&b=2\n", {"ws://127.0.0.1:8787/ws?a=1&b=2"}},
        // Written back as a URI, not as the typed international text.
        {"ws://b.example/pfad/\u00e4", {"ws://b.example/pfad/%C3%A4"}},
        {"ws://B\u00dccher.example/ws", {"ws://xn--bcher-kva.example/ws"}},
    };
    for (const auto& [text, endpoints] : cases) {
        EXPECT_EQ(parseBrokerEndpoints(text), endpoints) << text.toStdString();
    }
}

TEST(ParseBrokerEndpoints, CountsTheLimitAfterDroppingDuplicates) {
    EXPECT_EQ(parseBrokerEndpoints(distinctEndpoints(8)).size(), 8);
    const QString ninePiecesEightDistinct = distinctEndpoints(8) + ",WSS://B0.EXAMPLE/ws";
    EXPECT_EQ(parseBrokerEndpoints(ninePiecesEightDistinct),
              parseBrokerEndpoints(distinctEndpoints(8)));
    EXPECT_EQ(rejectionOf(distinctEndpoints(9)), tooManyEndpoints);
}

TEST(ParseBrokerEndpoints, RejectsTheWholeTextWithTheFirstProblemFound) {
    // An empty user part ("@") and an empty fragment ("#") are refused just like filled ones, so
    // it is the sign that counts. Port 99999 is above the highest port, 65535. One bad piece is
    // enough: the valid endpoint before the ftp address is not returned.
    const std::pair<QString, QString> cases[] = {
        {"", noEndpoint},
        {" ", noEndpoint},
        {",", noEndpoint},
        {" , \t ,\n", noEndpoint},
        {"http://b.example/ws", invalidEndpoint},
        {"ws:///ws", invalidEndpoint},
        {"ws://:8080/ws", invalidEndpoint},
        {"ws:b.example", invalidEndpoint},
        {"ws://user@b.example/ws", invalidEndpoint},
        {"ws://user:pw@b.example/ws", invalidEndpoint},
        {"ws://:pw@b.example/ws", invalidEndpoint},
        {"ws://@b.example/ws", invalidEndpoint},
        {"ws://b.example/ws#", invalidEndpoint},
        {"ws://b.example/ws#top", invalidEndpoint},
        {"b.example/ws", invalidEndpoint},
        {"//b.example/ws", invalidEndpoint},
        {"ws://b example/ws", invalidEndpoint},
        {"ws://b.example/a b", invalidEndpoint},
        {"ws://b.example:99999/ws", invalidEndpoint},
        {"ws://b.example/%zz", invalidEndpoint},
        {"ws://b.example/ws,ftp://b.example/ws", invalidEndpoint},
        // A bad piece is reported before the count.
        {distinctEndpoints(9) + ",ws://b.example/#", invalidEndpoint},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(rejectionOf(text), message) << text.toStdString();
    }
}

TEST(ParseBrokerEndpoints, WithstandsHostileText) {
    EXPECT_EQ(rejectionOf(QString(10000, u',')), noEndpoint);
    // About a million characters without a scheme: the text must be refused, not exhaust the
    // program.
    EXPECT_EQ(rejectionOf(QString(1 << 20, u'x')), invalidEndpoint);
    EXPECT_EQ(rejectionOf(distinctEndpoints(10000)), tooManyEndpoints);
    // fromUtf8 turns each invalid byte into U+FFFD. A host cannot contain that character; in a
    // path, as below, it is accepted and written as %EF%BF%BD, its UTF-8 bytes.
    EXPECT_EQ(rejectionOf(QString::fromUtf8("ws://b\xff\xfe.example/ws")), invalidEndpoint);

    const QString longPath = QStringLiteral("ws://b.example/") + QString(1 << 20, u'p');
    // The path of 1048576 characters comes back unchanged, so the parser sets no length limit that
    // this would exceed.
    EXPECT_EQ(parseBrokerEndpoints(longPath), QStringList{longPath});
    const QString sameOneManyTimes =
        QStringList(10000, QStringLiteral("ws://b.example")).join(u',');
    // The endpoint has no path, and none is added: no slash appears at the end.
    EXPECT_EQ(parseBrokerEndpoints(sameOneManyTimes), QStringList{"ws://b.example"});
    EXPECT_EQ(parseBrokerEndpoints(QString::fromUtf8("ws://b.example/\xff")),
              QStringList{"ws://b.example/%EF%BF%BD"});
}

TEST(PrioritizeBrokerEndpoint, RotatesThePreferredEndpointToTheFront) {
    const QStringList list{"A", "B", "C", "D"};
    // The list is rotated, not reordered: for "C" the result starts at C, goes on to D and wraps
    // to A and B. A preferred endpoint that is not in the list leaves the order as it was.
    const std::pair<QString, QStringList> cases[] = {
        {"C", {"C", "D", "A", "B"}},
        {"D", {"D", "A", "B", "C"}},
        {"A", list},
        {"X", list},
        {"", list},
    };
    for (const auto& [preferred, expected] : cases) {
        EXPECT_EQ(prioritizeBrokerEndpoint(list, preferred), expected) << preferred.toStdString();
    }
    EXPECT_EQ(prioritizeBrokerEndpoint({}, "A"), QStringList());
}

TEST(NextUntriedBrokerEndpoint, SearchesCyclicallyAfterTheCurrentEndpoint) {
    struct Case {
        QString current;
        QSet<QString> tried;
        std::optional<QString> expected;
    };
    const QStringList list{"A", "B", "C"};
    // The search begins after the current endpoint and wraps at the end. From B, with C and A
    // tried, it passes both and comes back to B itself, which is still untried. An unknown or
    // empty current endpoint starts the search at the front, so X with A tried gives B.
    const Case cases[] = {
        {"C", {}, "A"},
        {"", {}, "A"},
        {"A", {}, "B"},
        {"A", {"B"}, "C"},
        {"B", {"C", "A"}, "B"},
        {"X", {"A"}, "B"},
        {"A", {"A", "B", "C"}, std::nullopt},
        // As many tried entries as endpoints ends the search, whatever they are.
        {"", {"X", "Y", "Z"}, std::nullopt},
    };
    for (const auto& [current, tried, expected] : cases) {
        EXPECT_EQ(nextUntriedBrokerEndpoint(list, current, tried), expected)
            << current.toStdString() << " tried " << tried.size();
    }
    EXPECT_EQ(nextUntriedBrokerEndpoint({}, "", {}), std::nullopt);
}

TEST(ResolveBrokerEndpoints, FallsBackToTheBuiltInListOnlyWhenTheSettingIsBlank) {
    // Two wss brokers with the path /ws, primary first; nothing here ever connects to them.
    const QStringList builtIn = resolveBrokerEndpoints("");
    ASSERT_EQ(builtIn.size(), 2);
    for (const QString& endpoint : builtIn) {
        EXPECT_TRUE(endpoint.startsWith("wss://") && endpoint.endsWith("/ws"))
            << endpoint.toStdString();
    }
    // The built-in text goes through the same parser, so it must keep to the rules for a setting.
    EXPECT_EQ(builtIn, parseBrokerEndpoints(QString::fromLatin1(builtInBrokerUrls)));
    EXPECT_EQ(resolveBrokerEndpoints(" \t\n"), builtIn);
    EXPECT_EQ(resolveBrokerEndpoints("WS://127.0.0.1:8787/ws"),
              QStringList{"ws://127.0.0.1:8787/ws"});
    // Without an argument the setting compiled into the build is used, blank or not.
    EXPECT_EQ(resolveBrokerEndpoints(),
              resolveBrokerEndpoints(QString::fromUtf8(build::brokerUrls)));
}

TEST(ResolveBrokerEndpoints, FailsForAnInvalidSettingWithoutFallingBack) {
    // A single comma is not blank. It counts as a setting without endpoints and fails, where
    // blanks alone would have led to the built-in list.
    const std::pair<QString, QString> cases[] = {
        {",", noEndpoint},
        {"ftp://127.0.0.1/ws", invalidEndpoint},
        {distinctEndpoints(9), tooManyEndpoints},
    };
    for (const auto& [setting, message] : cases) {
        try {
            resolveBrokerEndpoints(setting);
            ADD_FAILURE() << "accepted " << setting.toStdString();
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), message);
        }
    }
}

}  // namespace
}  // namespace norvu
