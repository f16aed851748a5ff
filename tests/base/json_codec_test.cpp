/*
 * Pins down how JSON text becomes QCborValue trees and back. Decoding reports malformed or
 * oversized input through an empty optional, while encoding throws FormatError for values that
 * JSON has no form for. Several tests feed the encoder's output back to the decoder, because
 * integers, doubles, negative zero and unusual characters must all survive the round trip.
 */
#include "base/json_codec.h"

#include "base/failures.h"

#include <QCborArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvu {
namespace {

TEST(JsonCodec, TellsIntegersFromDoublesAsWritten) {
    struct Case {
        const char* text;
        bool integer;
        double value;
    };
    // The spelling decides the type: a fraction or an exponent makes a double, so 3 is an integer
    // and 3.0 is not. A whole number beyond the 64-bit range, such as 9223372036854775808, becomes
    // a double instead of failing.
    const Case cases[] = {
        {"3", true, 3},
        {"-0", true, 0},
        {"9223372036854775807", true, 9223372036854775807.0},
        {"-9223372036854775808", true, -9223372036854775808.0},
        {"3.0", false, 3},
        {"1e2", false, 100},
        {"1E+2", false, 100},
        {"-0.0", false, 0},
        {"9223372036854775808", false, 9223372036854775808.0},
        {"0.25", false, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = decodeJson(c.text);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(isJsonInteger(*value), c.integer);
        EXPECT_TRUE(isJsonNumber(*value));
        // This compares as double, where -0.0 equals 0 and the largest 64-bit integer rounds to
        // 2^63, so it checks neither the sign of zero nor the last digits.
        EXPECT_EQ(value->toDouble(), c.value);
    }
}

TEST(JsonCodec, RejectsMalformedText) {
    // Numbers that a double cannot hold are refused too: 1e400 does not turn into infinity, nor
    // 1e-400 into zero. The last entry passes its length of 6, since a plain literal would end at
    // the NUL.
    const QByteArray cases[] = {
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{a:1}",
        "01",
        "1.",
        ".5",
        "+1",
        "-",
        "1e",
        "NaN",
        "Infinity",
        "1e400",
        "1e-400",
        "\"unterminated",
        "\"bad \\x escape\"",
        "\"\\u12\"",
        "\"tab\there\"",
        "tru",
        "nul",
        "[1] [2]",
        "\"\xff\"",
        "\"\xc0\xaf\"",              // overlong slash
        "\"\xed\xa0\x80\"",          // UTF-8 encoded surrogate
        "\"\xf4\x90\x80\x80\"",      // past U+10FFFF
        "\"\xe2\x82\"",              // truncated sequence
        QByteArray("[\"a\0\"]", 6),  // NUL inside a string
    };
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(decodeJson(text).has_value());
    }
}

TEST(JsonCodec, LimitsNestingWithoutExhaustingTheStack) {
    // One bracket opens one level, so this text sits exactly on the limit and the next one is a
    // single level past it.
    const QByteArray allowed = QByteArray(maxJsonDepth, '[') + QByteArray(maxJsonDepth, ']');
    EXPECT_TRUE(decodeJson(allowed).has_value());
    const QByteArray tooDeep =
        QByteArray(maxJsonDepth + 1, '[') + QByteArray(maxJsonDepth + 1, ']');
    EXPECT_FALSE(decodeJson(tooDeep).has_value());
    // These texts are malformed at any depth; the point is that the decoder returns at all, where
    // unbounded recursion could overflow the stack.
    EXPECT_FALSE(decodeJson(QByteArray(1'000'000, '[')).has_value());
    EXPECT_FALSE(decodeJson(QByteArray(1'000'000, '{')).has_value());
}

TEST(JsonCodec, DecodesStringsAndEscapes) {
    const auto value = decodeJson(R"(["\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "é😀", "\ud800x"])");
    ASSERT_TRUE(value.has_value());
    const QCborArray array = value->toArray();
    EXPECT_EQ(array[0].toString(), QString::fromUtf8("\"\\/\b\f\n\r\t"));
    EXPECT_EQ(array[1].toString(), QString::fromUtf8("é😀"));
    EXPECT_EQ(array[2].toString(), QString::fromUtf8("é😀"));
    ASSERT_EQ(array[3].toString().size(), 2);  // the lone surrogate survives as written
    EXPECT_EQ(array[3].toString()[0].unicode(), 0xD800);
}

// U+FEFF inside a string is a character like any other, not a byte-order mark to drop, whether it
// comes escaped or as raw UTF-8 (as the encoder writes it).
TEST(JsonCodec, KeepsAZeroWidthNoBreakSpaceInAString) {
    const QString expected = QStringLiteral("a") + QChar(0xFEFF) + QStringLiteral("b");
    // The second literal is split before the b because a hex escape takes in every hex digit that
    // follows, and b is one.
    for (const QByteArray& text : {QByteArray(R"("a\ufeffb")"), QByteArray("\"a\xEF\xBB\xBF"
                                                                           "b\"")}) {
        const auto value = decodeJson(text);
        ASSERT_TRUE(value.has_value()) << text.toStdString();
        EXPECT_EQ(value->toString(), expected) << text.toStdString();
        EXPECT_EQ(decodeJson(encodeJson(*value)), value);
    }
}

TEST(JsonCodec, KeepsKeyOrderAndLastDuplicate) {
    // The repeated z keeps its first position but takes its last value, giving z as 3 ahead of a.
    const auto object = decodeJsonObject(R"({"z":1,"a":2,"z":3})");
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(encodeJson(*object), R"({"z":3,"a":2})");
    EXPECT_FALSE(decodeJsonObject("[1]").has_value());
    EXPECT_FALSE(decodeJsonObject("\"text\"").has_value());
}

TEST(JsonCodec, RefusesAnObjectOfMoreMembersThanTheLimit) {
    const auto objectOf = [](int members) {
        QByteArray text = "{";
        for (int i = 0; i < members; ++i) {
            // A comma goes before every member but the first, so two members give {"k0":0,"k1":0}.
            // The numbered keys are all distinct and each one counts towards the limit.
            text += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":0";
        }
        return text + "}";
    };
    EXPECT_TRUE(decodeJsonObject(objectOf(maxJsonObjectMembers)).has_value());
    EXPECT_FALSE(decodeJsonObject(objectOf(maxJsonObjectMembers + 1)).has_value());
    // Repeated keys are one member.
    EXPECT_TRUE(decodeJsonObject("{" + QByteArray("\"k\":0,").repeated(1000) + "\"k\":1}"));
}

TEST(JsonCodec, EncodesCompactlyAndRoundTrips) {
    QCborMap object;
    object.insert(QStringLiteral("type"), QStringLiteral("tap"));
    object.insert(QStringLiteral("seq"), 7);
    object.insert(QStringLiteral("x"), 1.0);
    object.insert(QStringLiteral("y"), 0.5);
    object.insert(QStringLiteral("text"), QString::fromUtf8("q\"b\\n\n\x01é😀") + QChar(0xDC00));
    object.insert(QStringLiteral("list"), QCborArray{true, false, nullptr});
    const QByteArray json = encodeJson(object);
    EXPECT_EQ(json.toStdString(),
              "{\"type\":\"tap\",\"seq\":7,\"x\":1.0,\"y\":0.5,"
              "\"text\":\"q\\\"b\\\\n\\n\\u0001\xc3\xa9\xf0\x9f\x98\x80\\udc00\","
              "\"list\":[true,false,null]}");
    const auto decoded = decodeJsonObject(json);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, object);
    // Holds only because 1.0 was written with its fraction; a bare 1 would come back as an
    // integer.
    EXPECT_TRUE(decoded->value(QStringLiteral("x")).isDouble());
}

TEST(JsonCodec, KeepsTheSignOfNegativeZero) {
    for (const QByteArray text : {"-0.0", "-0e2", "-0E-5"}) {
        SCOPED_TRACE(text.toStdString());
        const auto value = decodeJson(text);
        ASSERT_TRUE(value.has_value());
        // All three spellings come out as -0.0. The fraction must stay, since -0 would be read
        // back as an integer, which has no negative zero.
        EXPECT_EQ(encodeJson(*value), "-0.0");
        // The sign bit is tested directly because -0.0 == 0.0 is true.
        EXPECT_TRUE(std::signbit(decodeJson(encodeJson(*value))->toDouble()));
    }
    EXPECT_EQ(encodeJson(QCborValue(-0.0)), "-0.0");
    EXPECT_EQ(encodeJson(QCborValue(0.0)), "0.0");
}

TEST(JsonCodec, RefusesValuesJsonCannotHold) {
    EXPECT_THROW(encodeJson(QCborValue(std::numeric_limits<double>::quiet_NaN())), FormatError);
    EXPECT_THROW(encodeJson(QCborValue(std::numeric_limits<double>::infinity())), FormatError);
    EXPECT_THROW(encodeJson(QCborValue(QByteArray("bytes"))), FormatError);
    QCborMap numericKey;
    // JSON keys are strings, and the encoder refuses the integer key rather than converting it to
    // "1".
    numericKey.insert(1, 2);
    EXPECT_THROW(encodeJson(numericKey), FormatError);
}

}  // namespace
}  // namespace norvu
