#include "services/ice_server_configuration.h"

#include "base/failures.h"
#include "base/json_codec.h"
#include "build_settings.h"

#include <QCborArray>

#include <gtest/gtest.h>

#include <limits>

namespace norvu {
namespace {

// The messages are spelled out here so that a changed text in the program fails a test.
const QString invalidBrokerConfiguration =
    QStringLiteral("The broker TURN configuration is invalid.");
const QString incompleteTurnSettings = QStringLiteral(
    "TURN configuration requires NORVU_TURN_URLS, NORVU_TURN_USERNAME, and NORVU_TURN_CREDENTIAL.");
const QString badTurnUrls =
    QStringLiteral("NORVU_TURN_URLS must contain comma-separated turn: or turns: URLs.");

const QString stunUrl = QStringLiteral("stun:stun.test:19302");
// Globals of one file are initialized in the order of their definition, so stunUrl has to stay
// above this line.
const IceServer stunServer({stunUrl});
// Has blanks at both ends, quotes, a backslash, control characters, a symbol outside the basic
// plane and a NUL, so trimming, faulty escaping or cutting at the NUL changes it. QStringLiteral
// takes the length from the literal and therefore keeps what follows the NUL.
const QString awkward = QStringLiteral(" q\"uo'te \\ back\nslash\t\u00e9\u4e2d\U0001F600\0 ");

// The prefix is five characters long, so length must be at least 5; 513 gives the prefix and 508
// letters.
QString textOfLength(qsizetype length) {
    return QStringLiteral("turn:") + QString(length - 5, u'r');
}

QCborMap turnServer(const QCborValue& urls = QStringLiteral("turn:relay.test:3478"),
                    const QCborValue& username = QStringLiteral("user"),
                    const QCborValue& credential = QStringLiteral("secret")) {
    return {{QStringLiteral("urls"), urls},
            {QStringLiteral("username"), username},
            {QStringLiteral("credential"), credential}};
}

// The defaults form a valid message. A test passes earlier arguments again just to reach a later
// one.
QCborMap brokerMessage(const QCborValue& servers = QCborArray{turnServer()},
                       const QCborValue& expiresAt = 1700000000,
                       const QCborValue& ttlSeconds = 600) {
    return {{QStringLiteral("type"), QStringLiteral("ice.config")},
            {QStringLiteral("iceServers"), servers},
            {QStringLiteral("iceExpiresAt"), expiresAt},
            {QStringLiteral("iceTtlSeconds"), ttlSeconds}};
}

// Used to build lists right at the limit of eight and one above it.
QCborArray copiesOf(const QCborValue& value, int count) {
    QCborArray array;
    for (int i = 0; i < count; ++i) {
        array.append(value);
    }
    return array;
}

// The message of the FormatError the input is rejected with; other failure kinds escape the test.
template <typename Call>
QString rejectionOf(Call call) {
    // A call that returns gives the word "accepted", so a single text comparison covers acceptance
    // and the expected kind of rejection.
    try {
        call();
        return QStringLiteral("accepted");
    } catch (const FormatError& error) {
        return error.message();
    }
}

QString rejectionOfMessage(const QCborMap& message) {
    return rejectionOf([&] { parseBrokerIceServerConfiguration(message); });
}

QCborMap decoded(const char* json) {
    const std::optional<QCborMap> message = decodeJsonObject(json);
    // ASSERT_TRUE cannot be used in a function that returns a value. The failure is recorded here,
    // and the empty map below spares the caller from reading an empty optional.
    EXPECT_TRUE(message.has_value()) << json;
    return message.value_or(QCborMap());
}

TEST(BuildIceServers, AddsATurnEntryOnlyWhenAllThreeSettingsAreGiven) {
    const CompiledIceSettings noRelay{.defaultStunUrl = stunUrl};
    EXPECT_EQ(buildIceServers(noRelay), QList<IceServer>{stunServer});
    // Settings of blanks alone count as not given, so this is the plain STUN case and not an
    // incomplete relay.
    const CompiledIceSettings blankRelay{" ", "\t", "\n", stunUrl};
    EXPECT_EQ(buildIceServers(blankRelay), QList<IceServer>{stunServer});

    // The URL text is split at commas, its pieces are trimmed and the blank one is dropped, which
    // leaves two URLs with their case kept. User name and credential keep their blanks, since they
    // must reach the relay exactly as configured.
    const CompiledIceSettings relay{
        .turnUrls = " turn:a.test:3478 , , TURNS:b.test:5349?transport=tcp ",
        .turnUsername = " user ",
        .turnCredential = awkward,
        .defaultStunUrl = stunUrl,
    };
    const QList<IceServer> expected{
        stunServer,
        IceServer({"turn:a.test:3478", "TURNS:b.test:5349?transport=tcp"}, " user ", awkward)};
    EXPECT_EQ(buildIceServers(relay), expected);
}

TEST(BuildIceServers, RejectsInconsistentSettings) {
    // The first three cases leave out or blank one or more of the three settings. The others give
    // all three, so they get as far as the URLs: " , ," is not blank as a whole but yields no URL,
    // and one stun: URL spoils a list that also has a good one.
    const std::pair<CompiledIceSettings, QString> cases[] = {
        {{.turnUsername = "user"}, incompleteTurnSettings},
        {{.turnUrls = "turn:a.test"}, incompleteTurnSettings},
        {{.turnUrls = "turn:a.test", .turnUsername = "user", .turnCredential = " \t "},
         incompleteTurnSettings},
        {{.turnUrls = "stun:a.test:3478", .turnUsername = "u", .turnCredential = "c"}, badTurnUrls},
        {{.turnUrls = "turn:a.test, stun:b.test", .turnUsername = "u", .turnCredential = "c"},
         badTurnUrls},
        {{.turnUrls = " , ,", .turnUsername = "u", .turnCredential = "c"}, badTurnUrls},
        {{.turnUrls = "turn:", .turnUsername = "u", .turnCredential = "c"}, badTurnUrls},
    };
    for (const auto& [settings, message] : cases) {
        // The lambda captures a structured binding, which needs C++20, as do the designated
        // initializers above.
        EXPECT_EQ(rejectionOf([&] { buildIceServers(settings); }), message)
            << settings.turnUrls.toStdString();
    }
}

TEST(BuildIceServers, StartsWithTheBuildsStunServer) {
    const QList<IceServer> servers = buildIceServers();
    // first() must not be called on an empty list, so the test stops here if there is none.
    ASSERT_FALSE(servers.isEmpty());
    // Just the first entry is compared, because a build with complete TURN settings has a relay
    // entry after it.
    EXPECT_EQ(servers.first(), IceServer({QString::fromUtf8(build::defaultStunUrl)}));
}

TEST(IsTurnUrl, AcceptsOnlyTurnAndTurnsSchemesWithSomethingAfterThem) {
    const std::pair<QString, bool> cases[] = {
        {"turn:relay.test:3478", true},
        {"TURN:relay.test:3478", true},
        {"turns:relay.test:5349?transport=tcp", true},
        {"TuRnS:x", true},
        {"turn", false},
        {":turn", false},
        {"turn:", false},
        {"turn: relay.test", false},
        {"turn:relay.test\n", false},
        {"turn:relay\u00a0test", false},
        {"turnx:relay.test", false},
        {"stun:relay.test:3478", false},
        {"", false},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(isTurnUrl(url), expected) << url.toStdString();
    }
}

TEST(ParseUrlList, ReadsATextOrAShortListOfBoundedTexts) {
    const QString long513 = textOfLength(513);
    const std::pair<QCborValue, QStringList> cases[] = {
        {QStringLiteral("turn:a"), {"turn:a"}},
        {long513, {long513}},
        {QString(), {}},
        {QCborArray{"turn:a", "stun:b"}, {"turn:a", "stun:b"}},
        {QCborArray{textOfLength(512)}, {textOfLength(512)}},
        {copiesOf(QStringLiteral("turn:a"), 8), QStringList(8, "turn:a")},
        {QCborArray{long513}, {}},
        {QCborArray{"turn:a", ""}, {}},
        {QCborArray{"turn:a", 1}, {}},
        {QCborArray{QCborArray{"turn:a"}}, {}},
        {copiesOf(QStringLiteral("turn:a"), 9), {}},
        {QCborArray{}, {}},
        {QCborValue(QCborValue::Null), {}},
        {QCborValue(), {}},
        {3478, {}},
        {QCborMap{{"urls", "turn:a"}}, {}},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(parseUrlList(value), expected) << value.toDiagnosticNotation().toStdString();
    }
}

TEST(ParseBrokerIceServerConfiguration, IsAbsentWithoutAnIceServersMember) {
    QCborMap message = brokerMessage();
    // A message without this member is no error: the parser returns nothing instead of throwing,
    // so the caller can tell "no servers sent" from "bad servers sent".
    message.remove(QStringLiteral("iceServers"));
    EXPECT_EQ(parseBrokerIceServerConfiguration(message), std::nullopt);
    EXPECT_EQ(parseBrokerIceServerConfiguration({}), std::nullopt);
}

TEST(ParseBrokerIceServerConfiguration, ReadsTheServersAndTheTimeToLive) {
    // One server gives its URL as a text and the other as a list; both end up as a list of URLs.
    const QCborArray servers{
        turnServer(QStringLiteral("turns:a.test:5349")),
        turnServer(QCborArray{"turn:b.test:3478", "TURN:c.test?transport=udp"}, awkward, awkward)};
    // The expiry time is not part of the result, though the parser checks it. 604800 seconds are
    // seven days, the longest time to live accepted.
    const BrokerIceServerConfiguration expected(
        {IceServer({"turns:a.test:5349"}, "user", "secret"),
         IceServer({"turn:b.test:3478", "TURN:c.test?transport=udp"}, awkward, awkward)},
        604800);
    EXPECT_EQ(parseBrokerIceServerConfiguration(brokerMessage(servers, 1, 604800)), expected);
}

// The reference broker's "registered" and "ice.config" carry these members, word for word.
TEST(ParseBrokerIceServerConfiguration, ReadsTheReferenceBrokersRelaySettings) {
    // This piece ends with the closing brace but has no opening one. Each head below supplies it
    // and ends with a comma, so head and members together are one JSON object.
    const QByteArray members =
        R"("iceServers":[{"urls":["turn:127.0.0.1:3478","turns:127.0.0.1:5349"],)"
        R"("username":"1700000600:NC-TURN-AAAAA-AAA","credential":"ds0l/HgfnGWcZaB/AUJsk4RXp38="}],)"
        R"("iceExpiresAt":1700000600,"iceTtlSeconds":600})";
    // The two heads differ in type and in the members around the servers, so the parser must go by
    // the ICE members and ignore the rest.
    for (const QByteArray& head :
         {QByteArray(R"({"type":"registered","deviceId":"NC-TURN-AAAAA-AAA",)"
                     R"("clientMode":"viewer","turnRestEnabled":true,)"),
          QByteArray(R"({"type":"ice.config",)")}) {
        const auto configuration =
            parseBrokerIceServerConfiguration(decodeJsonObject(head + members).value());
        ASSERT_TRUE(configuration.has_value());
        EXPECT_EQ(configuration->iceTtlSeconds(), 600);
        EXPECT_EQ(configuration->iceServers().at(0).username(), "1700000600:NC-TURN-AAAAA-AAA");
    }
}

TEST(ParseBrokerIceServerConfiguration, AcceptsTheLimits) {
    const qint64 latest = std::numeric_limits<qint64>::max();
    // Each case sits on a limit that still passes: 60 and 604800 seconds, the largest 64-bit
    // expiry, eight servers, eight URLs, 512 characters for a listed URL, a user name or a
    // credential. A URL given as a lone text may be far longer.
    const QCborMap cases[] = {
        brokerMessage(QCborArray{turnServer()}, 1, 60),
        brokerMessage(QCborArray{turnServer()}, latest, 604800),
        brokerMessage(copiesOf(turnServer(), 8)),
        brokerMessage(QCborArray{turnServer(textOfLength(100000))}),
        brokerMessage(QCborArray{turnServer(QCborArray{textOfLength(512)})}),
        brokerMessage(QCborArray{turnServer(copiesOf(QStringLiteral("turn:a"), 8))}),
        brokerMessage(QCborArray{
            turnServer(QStringLiteral("turn:a"), QString(512, u'u'), QString(512, u'c'))}),
    };
    for (const QCborMap& message : cases) {
        EXPECT_EQ(rejectionOfMessage(message), "accepted")
            << QCborValue(message).toDiagnosticNotation().toStdString();
    }
    // Parsing without an exception is not enough; the shortest time to live must also come through
    // unchanged.
    EXPECT_EQ(parseBrokerIceServerConfiguration(cases[0])->iceTtlSeconds(), 60);
}

TEST(ParseBrokerIceServerConfiguration, RejectsMembersThatBreakARule) {
    // Null is a value that is present, unlike the undefined value below.
    const QCborValue null(QCborValue::Null);
    // An undefined value is also what QCborMap::value() returns for an absent key, so it stands
    // for a member left out.
    const QCborValue missing;
    const QString long513 = QString(513, u'x');
    // Each case breaks one rule in an otherwise valid message, so a case that is accepted points
    // at the rule that is lost. 60.0 equals a valid time to live but is a double, so the type has
    // to be checked before the number is read. The expiry starts at 1, which makes 0 the nearest
    // refused value.
    const QCborMap cases[] = {
        brokerMessage(null),
        brokerMessage(QCborArray{}),
        brokerMessage(turnServer()),
        brokerMessage(copiesOf(turnServer(), 9)),
        brokerMessage(QCborArray{turnServer(), "turn:a"}),
        brokerMessage(QCborArray{null}),
        // Time to live and expiry: integers only, in range, present.
        brokerMessage(QCborArray{turnServer()}, 1, 59),
        brokerMessage(QCborArray{turnServer()}, 1, 604801),
        brokerMessage(QCborArray{turnServer()}, 1, 60.0),
        brokerMessage(QCborArray{turnServer()}, 1, "60"),
        brokerMessage(QCborArray{turnServer()}, 1, -0.0),
        brokerMessage(QCborArray{turnServer()}, 1, missing),
        brokerMessage(QCborArray{turnServer()}, 1, null),
        brokerMessage(QCborArray{turnServer()}, 0),
        brokerMessage(QCborArray{turnServer()}, -1),
        brokerMessage(QCborArray{turnServer()}, 1.0),
        brokerMessage(QCborArray{turnServer()}, "1700000000"),
        brokerMessage(QCborArray{turnServer()}, missing),
        // Server entries.
        brokerMessage(QCborArray{turnServer(QStringLiteral("stun:a.test"))}),
        brokerMessage(QCborArray{turnServer(QCborArray{"turn:a.test", "stun:b.test"})}),
        brokerMessage(QCborArray{turnServer(QString())}),
        brokerMessage(QCborArray{turnServer(QCborArray{})}),
        brokerMessage(QCborArray{turnServer(QCborArray{textOfLength(513)})}),
        brokerMessage(QCborArray{turnServer(copiesOf(QStringLiteral("turn:a"), 9))}),
        brokerMessage(QCborArray{turnServer(missing)}),
        brokerMessage(QCborArray{turnServer(QStringLiteral("turn:a"), QString())}),
        brokerMessage(QCborArray{turnServer(QStringLiteral("turn:a"), long513)}),
        brokerMessage(QCborArray{turnServer(QStringLiteral("turn:a"), missing)}),
        brokerMessage(QCborArray{turnServer(QStringLiteral("turn:a"), 7)}),
        brokerMessage(QCborArray{turnServer(QStringLiteral("turn:a"), "u", QString())}),
        brokerMessage(QCborArray{turnServer(QStringLiteral("turn:a"), "u", long513)}),
        brokerMessage(QCborArray{turnServer(QStringLiteral("turn:a"), "u", null)}),
        brokerMessage(QCborArray{turnServer(QStringLiteral("turn:a"), "u", QCborArray{"c"})}),
    };
    for (const QCborMap& message : cases) {
        EXPECT_EQ(rejectionOfMessage(message), invalidBrokerConfiguration)
            << QCborValue(message).toDiagnosticNotation().toStdString();
    }
}

TEST(ParseBrokerIceServerConfiguration, JudgesNumbersAsTheyWereWritten) {
    // The largest qint64. A decoder that went through double would round it up to
    // 9223372036854775808, which is among the rejected values below.
    const char* const accepted[] = {
        R"({"iceServers":[{"urls":"turn:a","username":"u","credential":"c"}],)"
        R"("iceExpiresAt":9223372036854775807,"iceTtlSeconds":60})",
    };
    // These go through the JSON decoder, which has to keep the written form: 60.0 and 6e1 are both
    // sixty but not written as integers. 9223372036854775808 is one above the qint64 range; if it
    // were cut to the largest value, the expiry would wrongly pass. The last number is one below
    // the range.
    const char* const rejected[] = {
        R"({"iceServers":[{"urls":"turn:a","username":"u","credential":"c"}],)"
        R"("iceExpiresAt":1,"iceTtlSeconds":60.0})",
        R"({"iceServers":[{"urls":"turn:a","username":"u","credential":"c"}],)"
        R"("iceExpiresAt":1,"iceTtlSeconds":6e1})",
        R"({"iceServers":[{"urls":"turn:a","username":"u","credential":"c"}],)"
        R"("iceExpiresAt":1,"iceTtlSeconds":"60"})",
        R"({"iceServers":[{"urls":"turn:a","username":"u","credential":"c"}],)"
        R"("iceExpiresAt":1,"iceTtlSeconds":-0})",
        R"({"iceServers":[{"urls":"turn:a","username":"u","credential":"c"}],)"
        R"("iceExpiresAt":-0,"iceTtlSeconds":60})",
        R"({"iceServers":[{"urls":"turn:a","username":"u","credential":"c"}],)"
        R"("iceExpiresAt":9223372036854775808,"iceTtlSeconds":60})",
        R"({"iceServers":[{"urls":"turn:a","username":"u","credential":"c"}],)"
        R"("iceExpiresAt":1,"iceTtlSeconds":9223372036854775808})",
        R"({"iceServers":[{"urls":"turn:a","username":"u","credential":"c"}],)"
        R"("iceExpiresAt":1,"iceTtlSeconds":-9223372036854775809})",
    };
    for (const char* json : accepted) {
        EXPECT_EQ(rejectionOfMessage(decoded(json)), "accepted") << json;
    }
    for (const char* json : rejected) {
        EXPECT_EQ(rejectionOfMessage(decoded(json)), invalidBrokerConfiguration) << json;
    }
    // A null member is present, so it fails rather than counting as absent.
    EXPECT_EQ(rejectionOfMessage(decoded(R"({"iceServers":null})")), invalidBrokerConfiguration);
}

TEST(ParseBrokerIceServerConfiguration, KeepsCredentialsExactlyAsSent) {
    const QCborMap message = decoded(
        R"({"iceServers":[{"urls":["turn:a"],"username":" q\"uo'te \\ back\nslash\t\u00e9",)"
        R"("credential":"\u4e2d\ud83d\ude00\u0000 "}],"iceExpiresAt":1,"iceTtlSeconds":60})");
    const std::optional<BrokerIceServerConfiguration> configuration =
        parseBrokerIceServerConfiguration(message);
    ASSERT_TRUE(configuration.has_value());
    const IceServer& server = configuration->iceServers().first();
    EXPECT_EQ(server.username(), QStringLiteral(" q\"uo'te \\ back\nslash\t\u00e9"));
    // The NUL and the blank are appended one by one, so the expected text keeps both after the
    // emoji; a credential cut or trimmed there would not match.
    EXPECT_EQ(server.credential(), QString(QStringLiteral("\u4e2d\U0001F600")) + QChar(0) + u' ');
}

TEST(MergeBrokerIceServers, ReplacesTheCompiledRelayWithTheBrokersServers) {
    const BrokerIceServerConfiguration broker(
        {IceServer({"turn:b1.test"}, "u1", "c1"), IceServer({"turns:b2.test"}, "u2", "c2")}, 600);
    // The first and the last entry survive. An entry with a turn: URL goes even if it also has a
    // stun: one, because the broker's relays take its place, and so do entries without a usable
    // URL list: none at all, an empty URL, or nine URLs where eight are allowed.
    const QList<IceServer> compiled{
        stunServer,
        IceServer({"turn:compiled.test"}, "user", "secret"),
        IceServer({"stun:other.test", "turn:mixed.test"}),
        IceServer(QStringList()),
        IceServer(QStringList{""}),
        IceServer({textOfLength(513)}),
        IceServer(QStringList(9, "stun:many.test")),
        IceServer(QStringList(8, "stun:eight.test")),
    };
    // Kept entries stay in their order and come before the broker's.
    const QList<IceServer> expected{stunServer, IceServer(QStringList(8, "stun:eight.test")),
                                    IceServer({"turn:b1.test"}, "u1", "c1"),
                                    IceServer({"turns:b2.test"}, "u2", "c2")};
    EXPECT_EQ(mergeBrokerIceServers(broker, compiled), expected);
    EXPECT_EQ(mergeBrokerIceServers(broker, {stunServer}),
              (QList<IceServer>{stunServer, broker.iceServers()[0], broker.iceServers()[1]}));
}

TEST(IceServer, WritesCredentialsOnlyForRelayEntries) {
    // A single URL is still written as a list, and the entry has no user name or credential member
    // at all, not even an empty one.
    EXPECT_EQ(stunServer.toCbor(), (QCborMap{{"urls", QCborArray{stunUrl}}}));
    const QCborMap relay = IceServer({"turn:a", "turns:b"}, "user", awkward).toCbor();
    EXPECT_EQ(relay, (QCborMap{{"urls", QCborArray{"turn:a", "turns:b"}},
                               {"username", "user"},
                               {"credential", awkward}}));
    // The way through JSON text and back shows that the encoder escapes the quotes, control
    // characters and NUL of the credential so that the decoder restores them.
    EXPECT_EQ(decodeJsonObject(encodeJson(relay)), relay);
}

}  // namespace
}  // namespace norvu
