#include "base/control_protocol.h"

#include "base/failures.h"

#include <QCborArray>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace norvu {
namespace {

using namespace Qt::StringLiterals;

std::optional<QCborMap> decodeUtf8(const std::string& json) {
    return ControlProtocol::decode(QString::fromStdString(json));
}

// A valid hello padded with an extra member so that the whole text is exactly `bytes` UTF-8
// bytes long; `filler` is one character of `fillerBytes` UTF-8 bytes.
QString helloOfSize(qsizetype bytes, QChar filler, qsizetype fillerBytes) {
    const QString head = uR"({"v":1,"t":"hello","enabled":true,"pad":")"_s;
    const QString tail = uR"("})"_s;
    // Head and tail are ASCII, 41 and 2 characters, so their sizes are also their byte counts. For
    // 24576 bytes that leaves 24533 to fill.
    const qsizetype fill = bytes - head.size() - tail.size();
    // Bytes too few for another filler become spaces: 24533 bytes of a three-byte filler are 8177
    // fillers and 2 spaces.
    return head + QString(fill / fillerBytes, filler) + QString(fill % fillerBytes, u' ') + tail;
}

// --- Encoders -------------------------------------------------------------------------------

TEST(ControlProtocolEncode, WritesCompactJsonWithKeysInWireOrder) {
    const struct {
        QString encoded;
        std::string expected;
    } cases[] = {
        {ControlProtocol::hello(),
         R"({"v":1,"t":"hello","enabled":false,"capabilities":)"
         R"(["tap","longPress","swipe","back","home","recents","pasteText"]})"},
        {ControlProtocol::hello(true),
         R"({"v":1,"t":"hello","enabled":true,"capabilities":)"
         R"(["tap","longPress","swipe","back","home","recents","pasteText"]})"},
        {ControlProtocol::pasteResult(8, true),
         R"({"v":1,"t":"pasteResult","seq":8,"accepted":true})"},
        {ControlProtocol::tap(3, 0.25, 1, false), R"({"v":1,"t":"tap","seq":3,"x":0.25,"y":1.0})"},
        {ControlProtocol::tap(4, 0, 0.5, true),
         R"({"v":1,"t":"longPress","seq":4,"x":0.0,"y":0.5})"},
        {ControlProtocol::swipe(5, 0.1, 0.2, 0.3, 0.4, 500),
         R"({"v":1,"t":"swipe","seq":5,"x1":0.1,"y1":0.2,"x2":0.3,"y2":0.4,"durationMs":500})"},
        {ControlProtocol::global(u"recents"_s, 6),
         R"({"v":1,"t":"global","seq":6,"action":"recents"})"},
        {ControlProtocol::pasteText(7, u"a\"b\\c\td\ne\rf é 😀"_s),
         R"({"v":1,"t":"pasteText","seq":7,"text":"a\"b\\c\td\ne\rf é 😀"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.encoded.toStdString(), c.expected);
    }
}

TEST(ControlProtocolEncode, TapAndGlobalWriteTheirArgumentsUnchecked) {
    // The encoder leaves the checking to the receiver: decode() refuses a sequence of 0, a
    // coordinate of 2 and the action "menu", as the decoder tests below show.
    EXPECT_EQ(ControlProtocol::tap(0, 2, -1, false).toStdString(),
              R"({"v":1,"t":"tap","seq":0,"x":2.0,"y":-1.0})");
    EXPECT_EQ(ControlProtocol::global(u"menu"_s, -4).toStdString(),
              R"({"v":1,"t":"global","seq":-4,"action":"menu"})");
}

TEST(ControlProtocolEncode, CoordinateThatJsonCannotHoldFailsInsteadOfWritingGarbage) {
    // JSON has no notation for NaN or infinity, so there is no text that could be written for
    // them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(ControlProtocol::tap(1, nan, 0.5, false), FormatError);
    EXPECT_THROW(ControlProtocol::swipe(1, 0, 0, std::numeric_limits<double>::infinity(), 0, 100),
                 FormatError);
}

TEST(ControlProtocolEncode, SwipeClampsTheDurationIntoTheAllowedRange) {
    // Both limits are tried with their neighbours, and the extremes of int show that clamping does
    // not overflow.
    const struct {
        int given;
        qint64 written;
    } cases[] = {{10, 80},     {79, 80},     {80, 80},      {3000, 3000},
                 {3001, 3000}, {5000, 3000}, {INT_MIN, 80}, {INT_MAX, 3000}};
    for (const auto& c : cases) {
        // decode() itself refuses a duration outside the range, so a value left unclamped would
        // already fail the assertion that follows.
        const auto decoded =
            ControlProtocol::decode(ControlProtocol::swipe(1, 0, 0, 1, 1, c.given));
        ASSERT_TRUE(decoded) << c.given;
        EXPECT_EQ(decoded->value("durationMs"_L1).toInteger(), c.written) << c.given;
    }
}

TEST(ControlProtocolEncode, EveryEncodedMessageDecodesToWhatWasWritten) {
    const auto hello = ControlProtocol::decode(ControlProtocol::hello());
    ASSERT_TRUE(hello);
    EXPECT_FALSE(hello->value("enabled"_L1).toBool());
    // The seven capabilities that the hello text above lists.
    EXPECT_EQ(hello->value("capabilities"_L1).toArray().size(), 7);

    // Both kinds of tap share one encoder and differ only in the type. 0.125 and 0.75 are exact in
    // binary, so they read back without rounding.
    for (const bool longPress : {false, true}) {
        const auto tap = ControlProtocol::decode(ControlProtocol::tap(9, 0.125, 0.75, longPress));
        ASSERT_TRUE(tap);
        EXPECT_EQ(tap->value("t"_L1).toString(), longPress ? u"longPress"_s : u"tap"_s);
        EXPECT_EQ(tap->value("seq"_L1).toInteger(), 9);
        EXPECT_EQ(tap->value("x"_L1).toDouble(), 0.125);
        EXPECT_EQ(tap->value("y"_L1).toDouble(), 0.75);
    }

    // 0.1 and 0.9 have no exact binary form; they compare equal only if enough digits are written
    // to restore the same double. The end point 1, 0 covers both ends of the coordinate range.
    const auto swipe = ControlProtocol::decode(ControlProtocol::swipe(10, 0.1, 0.9, 1, 0, 250));
    ASSERT_TRUE(swipe);
    EXPECT_EQ(swipe->value("seq"_L1).toInteger(), 10);
    EXPECT_EQ(swipe->value("x1"_L1).toDouble(), 0.1);
    EXPECT_EQ(swipe->value("y1"_L1).toDouble(), 0.9);
    EXPECT_EQ(swipe->value("x2"_L1).toDouble(), 1.0);
    EXPECT_EQ(swipe->value("y2"_L1).toDouble(), 0.0);
    EXPECT_EQ(swipe->value("durationMs"_L1).toInteger(), 250);

    for (const QString& action : {u"back"_s, u"home"_s, u"recents"_s}) {
        const auto global = ControlProtocol::decode(ControlProtocol::global(action, 11));
        ASSERT_TRUE(global) << action.toStdString();
        EXPECT_EQ(global->value("action"_L1).toString(), action);
        EXPECT_EQ(global->value("seq"_L1).toInteger(), 11);
    }

    // The shortest text, one full of characters to escape, a lone surrogate, and the longest text
    // allowed. The surrogate survives because it is written as an escape and not as raw UTF-8.
    const QString texts[] = {u"x"_s, u"line\r\nnext\ttab \"q\" \\ é 😀"_s, QString(1, QChar(0xD800)),
                             QString(8192, u'a')};
    for (const QString& text : texts) {
        const auto paste = ControlProtocol::decode(ControlProtocol::pasteText(12, text));
        ASSERT_TRUE(paste) << text.size();
        EXPECT_EQ(paste->value("text"_L1).toString(), text);
        EXPECT_EQ(paste->value("seq"_L1).toInteger(), 12);
    }
}

// --- pasteText encoder failures -----------------------------------------------------------

TEST(ControlProtocolPasteText, RefusesBadArgumentsWithTheirOwnSentences) {
    const QString textRule = u"Must be non-empty printable text no larger than 8192 UTF-8 bytes."_s;
    const QString sizeRule = u"Encoded command exceeds the message size limit."_s;
    // The checks run in a fixed order: sequence, then text, then the size of the encoded message.
    // A bad sequence is reported with its value, a bad text without one. In the last case 8192
    // surrogates pass the text rule but take 49152 bytes once escaped, twice the message limit of
    // 24576.
    const struct {
        qint64 sequence;
        QString text;
        QString argument;
        QString message;
        std::optional<QString> value;
    } cases[] = {
        {0, u"hi"_s, u"sequence"_s, u"Must be positive."_s, u"0"_s},
        {-3, QString(), u"sequence"_s, u"Must be positive."_s, u"-3"_s},  // sequence comes first
        {std::numeric_limits<qint64>::min(), u"hi"_s, u"sequence"_s, u"Must be positive."_s,
         u"-9223372036854775808"_s},
        {1, QString(), u"text"_s, textRule, std::nullopt},
        {1, u"a\u001bb"_s, u"text"_s, textRule, std::nullopt},
        {1, u"a\u007fb"_s, u"text"_s, textRule, std::nullopt},
        {1, QString(1, QChar(0)), u"text"_s, textRule, std::nullopt},
        {1, u"a\u001fb"_s, u"text"_s, textRule, std::nullopt},
        {1, QString(8193, u'a'), u"text"_s, textRule, std::nullopt},
        {1, QString(2731, QChar(0x20AC)), u"text"_s, textRule, std::nullopt},  // 8193 bytes
        // A lone surrogate counts one UTF-8 byte but is written as a six-byte \u escape.
        {1, QString(8192, QChar(0xD800)), u"text"_s, sizeRule, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence);
        // Only the start of the text, since some cases are thousands of characters long.
        SCOPED_TRACE(c.text.left(8).toStdString());
        // Caught by hand because the error's name, message and value are compared, not just its
        // type. An exception of another type is not caught here and fails the test.
        try {
            ControlProtocol::pasteText(c.sequence, c.text);
            // Reached only when nothing was thrown; the loop then goes on with the next case.
            ADD_FAILURE() << "accepted";
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.name(), c.argument);
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.value(), c.value);
        }
    }
}

TEST(ControlProtocolPasteText, AcceptsTextUpToTheByteLimit) {
    // The first three reach exactly 8192 bytes with characters of one, three and four bytes: 8192
    // × 1, 2730 × 3 + 2 and 2048 × 4. The others show that tab, line feed, carriage return and
    // U+0080 count as printable.
    const QString texts[] = {
        QString(8192, u'a'),      QString(2730, QChar(0x20AC)) + u"ab"_s,  // 8190 + 2 bytes
        u"😀"_s.repeated(2048),  // 2048 four-byte code points
        u"tab\tline\nreturn\r"_s, u"\u0080 is not refused"_s,
    };
    for (const QString& text : texts) {
        EXPECT_NO_THROW(ControlProtocol::pasteText(1, text)) << text.size();
    }
}

// --- Decoder --------------------------------------------------------------------------------

struct DecodeCase {
    const char* json;
    bool valid;
};

// Only whether a message comes back is checked; the JSON is printed on failure so that the row can
// be found.
void expectDecodes(const std::vector<DecodeCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUtf8(c.json).has_value(), c.valid) << c.json;
    }
}

TEST(ControlProtocolDecode, TapCoordinatesMustLieInsideThePicture) {
    // Both bounds are allowed, as integers or as fractions, and negative zero counts as zero.
    // There is no tolerance: even -1e-300 is outside. Text, null and booleans are not converted to
    // numbers, NaN and Infinity are not JSON, and 1e400 is too large for a double.
    expectDecodes({
        {R"({"v":1,"t":"tap","seq":1,"x":1,"y":0})", true},
        {R"({"v":1,"t":"tap","seq":1,"x":1.0,"y":0.0})", true},
        {R"({"v":1,"t":"longPress","seq":1,"x":0.5,"y":0.5})", true},
        {R"({"v":1,"t":"tap","seq":1,"x":-0,"y":-0.0})", true},
        {R"({"v":1,"t":"tap","seq":1,"x":1e0,"y":5E-1})", true},
        {R"({"v":1,"t":"tap","seq":1,"x":1.0001,"y":0})", false},
        {R"({"v":1,"t":"tap","seq":1,"x":0,"y":-0.5})", false},
        {R"({"v":1,"t":"tap","seq":1,"x":0,"y":-1e-300})", false},
        {R"({"v":1,"t":"tap","seq":1,"x":2,"y":0})", false},
        {R"({"v":1,"t":"tap","seq":1,"x":"0.5","y":0})", false},
        {R"({"v":1,"t":"tap","seq":1,"x":null,"y":0})", false},
        {R"({"v":1,"t":"tap","seq":1,"x":true,"y":0})", false},
        {R"({"v":1,"t":"tap","seq":1,"x":0.5})", false},
        {R"({"v":1,"t":"tap","seq":1,"x":NaN,"y":0})", false},
        {R"({"v":1,"t":"tap","seq":1,"x":Infinity,"y":0})", false},
        {R"({"v":1,"t":"tap","seq":1,"x":1e400,"y":0})", false},
    });
}

TEST(ControlProtocolDecode, SequenceMustBeAPositiveIntegerWrittenWithoutFraction) {
    // The way the number is written matters: 3.0 and 1e2 are whole but do not count as integers.
    // The largest accepted value is 9223372036854775807, the top of a signed 64-bit integer, and
    // one more is refused. The last rows show the same rule in the other messages that carry a
    // sequence.
    expectDecodes({
        {R"({"v":1,"t":"tap","seq":3,"x":0,"y":0})", true},
        {R"({"v":1,"t":"tap","seq":9223372036854775807,"x":0,"y":0})", true},
        {R"({"v":1,"t":"tap","seq":3.0,"x":0,"y":0})", false},
        {R"({"v":1,"t":"tap","seq":1e2,"x":0,"y":0})", false},
        {R"({"v":1,"t":"tap","seq":0,"x":0,"y":0})", false},
        {R"({"v":1,"t":"tap","seq":-0,"x":0,"y":0})", false},
        {R"({"v":1,"t":"tap","seq":-1,"x":0,"y":0})", false},
        {R"({"v":1,"t":"tap","seq":"3","x":0,"y":0})", false},
        {R"({"v":1,"t":"tap","x":0,"y":0})", false},
        // Beyond 64 bits a number can no longer be kept as an integer.
        {R"({"v":1,"t":"tap","seq":9223372036854775808,"x":0,"y":0})", false},
        {R"({"v":1,"t":"global","seq":2.5,"action":"back"})", false},
        {R"({"v":1,"t":"swipe","seq":0,"x1":0,"y1":0,"x2":1,"y2":1,"durationMs":100})", false},
        {R"({"v":1,"t":"pasteText","seq":-2,"text":"a"})", false},
        {R"({"v":1,"t":"pasteResult","seq":1.0,"accepted":true})", false},
    });
}

TEST(ControlProtocolDecode, VersionMustBeTheNumberOne) {
    // Unlike the sequence, the version is compared by value, so 1.0 and 1e0 are as good as 1. Text
    // and booleans are still refused, and so is a missing version.
    expectDecodes({
        {R"({"v":1,"t":"hello","enabled":true})", true},
        {R"({"v":1.0,"t":"hello","enabled":true})", true},
        {R"({"v":1e0,"t":"hello","enabled":true})", true},
        {R"({"v":2,"t":"hello","enabled":true})", false},
        {R"({"v":1.5,"t":"hello","enabled":true})", false},
        {R"({"v":"1","t":"hello","enabled":true})", false},
        {R"({"v":true,"t":"hello","enabled":true})", false},
        {R"({"t":"hello","enabled":true})", false},
    });
}

TEST(ControlProtocolDecode, SwipeDurationMustBeAWholeNumberOfMillisecondsInRange) {
    // 80 and 3000 are themselves allowed. 500.0 is refused because, like the sequence, the
    // duration must be written as an integer. The last two rows have a valid duration and fail on
    // a coordinate: one out of range, one missing.
    expectDecodes({
        {R"({"v":1,"t":"swipe","seq":1,"x1":0,"y1":0,"x2":1,"y2":1,"durationMs":80})", true},
        {R"({"v":1,"t":"swipe","seq":1,"x1":0,"y1":0,"x2":1,"y2":1,"durationMs":3000})", true},
        {R"({"v":1,"t":"swipe","seq":1,"x1":0,"y1":0,"x2":1,"y2":1,"durationMs":79})", false},
        {R"({"v":1,"t":"swipe","seq":1,"x1":0,"y1":0,"x2":1,"y2":1,"durationMs":3001})", false},
        {R"({"v":1,"t":"swipe","seq":1,"x1":0,"y1":0,"x2":1,"y2":1,"durationMs":500.0})", false},
        {R"({"v":1,"t":"swipe","seq":1,"x1":0,"y1":0,"x2":1,"y2":1})", false},
        {R"({"v":1,"t":"swipe","seq":1,"x1":0,"y1":0,"x2":1.5,"y2":1,"durationMs":100})", false},
        {R"({"v":1,"t":"swipe","seq":1,"x1":0,"y1":0,"x2":1,"durationMs":100})", false},
    });
}

TEST(ControlProtocolDecode, GlobalActionMustBeBackHomeOrRecents) {
    // The comparison is exact, so "Back" is refused. "menu" is refused here although global()
    // writes it without complaint.
    expectDecodes({
        {R"({"v":1,"t":"global","seq":1,"action":"back"})", true},
        {R"({"v":1,"t":"global","seq":1,"action":"home"})", true},
        {R"({"v":1,"t":"global","seq":1,"action":"recents"})", true},
        {R"({"v":1,"t":"global","seq":1,"action":"menu"})", false},
        {R"({"v":1,"t":"global","seq":1,"action":"Back"})", false},
        {R"({"v":1,"t":"global","seq":1,"action":1})", false},
        {R"({"v":1,"t":"global","seq":1})", false},
    });
}

TEST(ControlProtocolDecode, HelloNeedsOnlyABooleanEnabled) {
    // Capabilities are not checked at all: even a number in their place is accepted. For enabled,
    // neither 1 nor the text "true" stands in for a boolean.
    expectDecodes({
        {R"({"v":1,"t":"hello","enabled":false})", true},
        {R"({"v":1,"t":"hello","enabled":true,"capabilities":["tap","pasteText"]})", true},
        {R"({"v":1,"t":"hello","enabled":true,"capabilities":42})", true},
        {R"({"v":1,"t":"hello","enabled":"true"})", false},
        {R"({"v":1,"t":"hello","enabled":1})", false},
        {R"({"v":1,"t":"hello"})", false},
    });
}

TEST(ControlProtocolDecode, HelloAndPasteResultAreReadOnlyFromTheirOwnType) {
    const struct {
        const char* text;
        std::optional<bool> enabled;
        std::optional<bool> offersPaste;
    } hellos[] = {
        {R"({"v":1,"t":"hello","enabled":true,"capabilities":["tap","pasteText"]})", true, true},
        {R"({"v":1,"t":"hello","enabled":true,"capabilities":["tap"]})", true, false},
        {R"({"v":1,"t":"hello","enabled":false,"capabilities":42})", false, false},
        {R"({"v":1,"t":"pasteResult","seq":1,"accepted":true})", std::nullopt, std::nullopt},
    };
    for (const auto& c : hellos) {
        const auto hello = ControlProtocol::helloOf(*decodeUtf8(c.text));
        EXPECT_EQ(hello.has_value(), c.enabled.has_value()) << c.text;
        if (hello) {
            EXPECT_EQ(hello->enabled, *c.enabled) << c.text;
            EXPECT_EQ(hello->offersPaste, *c.offersPaste) << c.text;
        }
    }
    const auto result = ControlProtocol::pasteResultOf(
        *ControlProtocol::decode(ControlProtocol::pasteResult(12, false)));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->sequence, 12);
    EXPECT_FALSE(result->accepted);
    EXPECT_FALSE(
        ControlProtocol::pasteResultOf(*ControlProtocol::decode(ControlProtocol::hello())));
}

TEST(ControlProtocolDecode, PasteMessagesAllowNoExtraKeysWhileCommandsKeepThem) {
    // A member added to pasteText or pasteResult makes decoders with this rule drop the message,
    // whereas tap, swipe and global can gain members without being refused.
    expectDecodes({
        {R"({"v":1,"t":"pasteText","seq":1,"text":"hi"})", true},
        {R"({"v":1,"t":"pasteText","seq":1,"text":"hi","extra":1})", false},
        {R"({"v":1,"t":"pasteResult","seq":1,"accepted":false})", true},
        {R"({"v":1,"t":"pasteResult","seq":1,"accepted":true,"extra":1})", false},
        {R"({"v":1,"t":"pasteResult","seq":1,"accepted":"yes"})", false},
        {R"({"v":1,"t":"pasteResult","seq":1})", false},
        {R"({"v":1,"t":"tap","seq":1,"x":0,"y":0,"extra":1})", true},
        {R"({"v":1,"t":"swipe","seq":1,"x1":0,"y1":0,"x2":1,"y2":1,"durationMs":99,"e":[]})", true},
        {R"({"v":1,"t":"global","seq":1,"action":"home","extra":{}})", true},
    });
    // The unknown member is not only tolerated but still present in the map that decode() returns.
    const auto tap = decodeUtf8(R"({"v":1,"t":"tap","seq":1,"x":0,"y":0,"extra":"kept"})");
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->value("extra"_L1).toString(), u"kept"_s);
}

TEST(ControlProtocolDecode, PasteTextMustBePrintable) {
    // The escapes are inside raw literals, so it is the JSON parser that resolves them and the
    // check sees the real characters. Below the space only tab, line feed and carriage return
    // pass; U+007F is refused and U+0080 is not. Surrogates are accepted even alone or in the
    // wrong order.
    expectDecodes({
        {R"({"v":1,"t":"pasteText","seq":1,"text":"tab\tline\nreturn\r"})", true},
        {R"({"v":1,"t":"pasteText","seq":1,"text":"\u0009\u000a\u000d"})", true},
        {R"({"v":1,"t":"pasteText","seq":1,"text":"\u0080\u00a0é"})", true},
        {R"({"v":1,"t":"pasteText","seq":1,"text":"\ud83d\ude00"})", true},
        {R"({"v":1,"t":"pasteText","seq":1,"text":"\ud800"})", true},
        {R"({"v":1,"t":"pasteText","seq":1,"text":"\ude00\ud83d"})", true},
        {R"({"v":1,"t":"pasteText","seq":1,"text":"esc\u001b"})", false},
        {R"({"v":1,"t":"pasteText","seq":1,"text":"del\u007f"})", false},
        {R"({"v":1,"t":"pasteText","seq":1,"text":"nul\u0000"})", false},
        {R"({"v":1,"t":"pasteText","seq":1,"text":"\u001f"})", false},
        {R"({"v":1,"t":"pasteText","seq":1,"text":""})", false},
        {R"({"v":1,"t":"pasteText","seq":1,"text":5})", false},
        {R"({"v":1,"t":"pasteText","seq":1})", false},
    });
}

TEST(ControlProtocolDecode, PasteTextIsLimitedInUtf8Bytes) {
    // Inserts the text without escaping it, which works because the texts below contain no quotes,
    // backslashes or control characters.
    const auto pasteOf = [](const QString& text) {
        return uR"({"v":1,"t":"pasteText","seq":1,"text":")"_s + text + uR"("})"_s;
    };
    // These messages stay far below 24576 bytes, so only the limit on the text can refuse them.
    const struct {
        QString text;
        bool valid;
    } cases[] = {
        {QString(8192, u'a'), true},
        {QString(8193, u'a'), false},
        {QString(2730, QChar(0x20AC)) + u"ab"_s, true},    // 8192 bytes in 2732 characters
        {QString(2730, QChar(0x20AC)) + u"abc"_s, false},  // 8193 bytes
        {u"😀"_s.repeated(2048), true},
        {u"😀"_s.repeated(2048) + u"a"_s, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ControlProtocol::decode(pasteOf(c.text)).has_value(), c.valid) << c.text.size();
    }
}

TEST(ControlProtocolDecode, UnknownOrMissingTypeIsDropped) {
    // Type names are compared exactly, including case, and a type that is a number or null counts
    // as unknown. An empty object lacks both version and type.
    expectDecodes({
        {R"({"v":1,"t":"scroll","seq":1,"x":0,"y":0})", false},
        {R"({"v":1,"t":"Tap","seq":1,"x":0,"y":0})", false},
        {R"({"v":1,"seq":1,"x":0,"y":0})", false},
        {R"({"v":1,"t":1,"seq":1,"x":0,"y":0})", false},
        {R"({"v":1,"t":null,"enabled":true})", false},
        {R"({})", false},
    });
}

TEST(ControlProtocolDecode, TextThatIsNotOneJsonObjectIsDropped) {
    // The whole text must be one object: nothing but spaces may surround it, and an array around a
    // valid message is refused. The row with the raw tab uses an ordinary literal, so a real tab
    // character stands inside the JSON string, where JSON allows it only as an escape.
    expectDecodes({
        {"", false},
        {"   ", false},
        {"hello", false},
        {"{", false},
        {R"({"v":1,"t":"hello","enabled":true)", false},
        {R"({"v":1,"t":"hello","enabled":true}x)", false},
        {R"({"v":1,"t":"hello","enabled":true}{})", false},
        {R"([{"v":1,"t":"hello","enabled":true}])", false},
        {"[]", false},
        {"1", false},
        {"null", false},
        {R"("hello")", false},
        {R"({'v':1,'t':'hello','enabled':true})", false},
        {"{\"v\":1,\"t\":\"pasteText\",\"seq\":1,\"text\":\"raw\ttab\"}", false},
        {R"({"v":1,"t":"pasteText","seq":1,"text":"\x"})", false},
        {R"({"v":1,"t":"pasteText","seq":1,"text":"\u12"})", false},
        {R"(  {"v":1,"t":"hello","enabled":true}  )", true},
    });
}

TEST(ControlProtocolDecode, HostileStructureIsDroppedWithoutHarm) {
    // Puts the nesting in a member that hello ignores, so the message is otherwise valid and only
    // its depth can make a difference.
    const auto nested = [](int depth) {
        return uR"({"v":1,"t":"hello","enabled":true,"deep":)"_s + QString(depth, u'[') +
               QString(depth, u']') + u"}"_s;
    };
    EXPECT_TRUE(ControlProtocol::decode(nested(10)));
    // About 2000 characters, well within the message limit, so it is the depth that gets it
    // refused.
    EXPECT_FALSE(ControlProtocol::decode(nested(1000)));
    // 20000 bytes also pass the size limit and reach the parser, which has to give up on them
    // without exhausting the stack.
    EXPECT_FALSE(ControlProtocol::decode(QString(20000, u'[')));
    EXPECT_FALSE(ControlProtocol::decode(QString(20000, u'{')));
    // 20 MiB of spaces, far beyond the message limit.
    EXPECT_FALSE(ControlProtocol::decode(QString(20 * 1024 * 1024, u' ')));
}

TEST(ControlProtocolDecode, WholeMessageIsLimitedInUtf8BytesNotCharacters) {
    // Padding a valid hello to the exact size leaves the limit as the only possible reason for a
    // refusal: 24576 bytes pass and 24577 do not, whichever character fills them.
    EXPECT_TRUE(ControlProtocol::decode(helloOfSize(24576, u'a', 1)));
    EXPECT_FALSE(ControlProtocol::decode(helloOfSize(24577, u'a', 1)));
    EXPECT_TRUE(ControlProtocol::decode(helloOfSize(24576, QChar(0x20AC), 3)));
    // About 8200 characters but 24577 bytes.
    EXPECT_FALSE(ControlProtocol::decode(helloOfSize(24577, QChar(0x20AC), 3)));
}

TEST(ControlProtocolDecode, BrokenUnicodeNeverReachesTheCallerAsAControlCharacter) {
    // Invalid UTF-8 is replaced while it becomes a QString, a raw lone surrogate while it
    // becomes UTF-8 again; either way what is left is one printable character.
    const QString invalidUtf8 =
        QString::fromUtf8("{\"v\":1,\"t\":\"pasteText\",\"seq\":1,\"text\":\"\xff\"}");
    const QString rawSurrogate =
        uR"({"v":1,"t":"pasteText","seq":1,"text":")"_s + QChar(0xDC00) + uR"("})"_s;
    for (const QString& text : {invalidUtf8, rawSurrogate}) {
        const auto decoded = ControlProtocol::decode(text);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->value("text"_L1).toString().size(), 1);
        EXPECT_TRUE(ControlProtocol::validPasteText(decoded->value("text"_L1)));
    }
    EXPECT_FALSE(ControlProtocol::decode(QString(1, QChar(0xD800))));
}

// --- Validation operations ------------------------------------------------------------------

TEST(ControlProtocolValidation, HasOnlyKeysAcceptsSubsetsOfTextKeys) {
    const QCborMap empty;
    const QCborMap vt{{u"v"_s, 1}, {u"t"_s, u"x"_s}};
    const QCborMap extra{{u"v"_s, 1}, {u"t"_s, u"x"_s}, {u"seq"_s, 2}};
    const QCborMap numberKey{{u"v"_s, 1}, {1, 2}};
    EXPECT_TRUE(ControlProtocol::hasOnlyKeys(empty, {}));
    EXPECT_TRUE(ControlProtocol::hasOnlyKeys(vt, {u"v", u"t"}));
    EXPECT_TRUE(ControlProtocol::hasOnlyKeys(vt, {u"t", u"v", u"seq"}));
    EXPECT_FALSE(ControlProtocol::hasOnlyKeys(extra, {u"v", u"t"}));
    EXPECT_FALSE(ControlProtocol::hasOnlyKeys(vt, {u"V", u"t"}));
    EXPECT_FALSE(ControlProtocol::hasOnlyKeys(numberKey, {u"v", u"1"}));
}

TEST(ControlProtocolValidation, CoordinateIsAFiniteNumberFromZeroToOne) {
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        QCborValue value;
        bool valid;
    } cases[] = {
        {0, true},
        {1, true},
        {0.0, true},
        {-0.0, true},
        {0.5, true},
        {1.0, true},
        {std::numeric_limits<double>::denorm_min(), true},
        {2, false},
        {-1, false},
        {std::nextafter(1.0, 2.0), false},
        {-std::numeric_limits<double>::denorm_min(), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {infinity, false},
        {-infinity, false},
        {u"0.5"_s, false},
        {true, false},
        {nullptr, false},
        {QCborValue(), false},
        {QCborArray{0.5}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ControlProtocol::validCoordinate(c.value), c.valid)
            << c.value.toDiagnosticNotation().toStdString();
    }
}

TEST(ControlProtocolValidation, SequenceIsAnIntegerAboveZeroWithoutUpperBound) {
    const struct {
        QCborValue seq;
        bool valid;
    } cases[] = {
        {1, true},
        {std::numeric_limits<qint64>::max(), true},
        {0, false},
        {-1, false},
        {std::numeric_limits<qint64>::min(), false},
        {3.0, false},
        {u"3"_s, false},
        {QCborValue(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ControlProtocol::validSequence(QCborMap{{u"seq"_s, c.seq}}), c.valid)
            << c.seq.toDiagnosticNotation().toStdString();
    }
    EXPECT_FALSE(ControlProtocol::validSequence(QCborMap{}));
}

TEST(ControlProtocolValidation, MessageLimitCountsUtf8Bytes) {
    const struct {
        QString text;
        bool within;
    } cases[] = {
        {QString(), true},
        {QString(24576, u'a'), true},
        {QString(24577, u'a'), false},
        {QString(8192, QChar(0x20AC)), true},
        {QString(8192, QChar(0x20AC)) + u"a"_s, false},
        {u"😀"_s.repeated(6144), true},
        {u"😀"_s.repeated(6144) + u"a"_s, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ControlProtocol::withinMessageLimit(c.text), c.within) << c.text.size();
    }
}

TEST(ControlProtocolValidation, PasteTextIsNonEmptyPrintableAndSmallEnough) {
    const struct {
        QCborValue value;
        bool valid;
    } cases[] = {
        {u"a"_s, true},
        {u"\t\n\r"_s, true},
        {u" ~\u0080\u00ff"_s, true},
        {u"😀"_s, true},
        {QString(1, QChar(0xD800)), true},
        {QString(1, QChar(0xDFFF)) + QChar(0xD800), true},
        {QString(8192, u'a'), true},
        {QString(8193, u'a'), false},
        {QString(), false},
        {QString(1, QChar(0)), false},
        {u"\u0008"_s, false},
        {u"\u000b"_s, false},
        {u"\u000c"_s, false},
        {u"a\u001b"_s, false},
        {u"\u001f"_s, false},
        {u"\u007f"_s, false},
        {42, false},
        {QCborValue(), false},
        {QCborArray{u"a"_s}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ControlProtocol::validPasteText(c.value), c.valid)
            << c.value.toDiagnosticNotation().toStdString();
    }
}

}  // namespace
}  // namespace norvu
