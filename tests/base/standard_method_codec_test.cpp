#include "base/standard_method_codec.h"

#include "base/failures.h"

#include <QCborArray>
#include <QCborMap>

#include <gtest/gtest.h>

namespace norvu {
namespace {

// A value with every kind of item an argument or a reply may carry.
QCborValue nestedValue() {
    QCborMap map;
    map.insert(QStringLiteral("text"), QStringLiteral("é ✓"));
    map.insert(QStringLiteral("numbers"), QCborArray{-7, 2.5, qint64(1) << 40});
    map.insert(QStringLiteral("bytes"), QByteArray("\x00\xff", 2));
    map.insert(QStringLiteral("flags"), QCborArray{true, false, nullptr});
    map.insert(1, QCborMap{});
    return map;
}

TEST(StandardMethodCodec, CallsRoundTrip) {
    const MethodCall calls[] = {
        MethodCall(QStringLiteral("activateCurrentViewer")),
        MethodCall(QStringLiteral("setViewerSessionMode"), QStringLiteral("viewOnly")),
        MethodCall(QStringLiteral("nested"), nestedValue()),
        MethodCall(QString(), QCborValue(QCborValue::Undefined)),
    };
    for (const MethodCall& call : calls) {
        SCOPED_TRACE(call.method().toStdString());
        EXPECT_EQ(decodeMethodCall(encodeMethodCall(call)), call);
    }
    EXPECT_TRUE(MethodCall(QStringLiteral("m")).argument().isNull());
}

TEST(StandardMethodCodec, EveryReplyKindRoundTrips) {
    const MethodReply replies[] = {
        MethodReply::success(true),
        MethodReply::success(false),
        MethodReply::success(),
        MethodReply::success(nestedValue()),
        MethodReply::error(QStringLiteral("invalid_mode"),
                           QStringLiteral("The viewer session mode is not supported.")),
        MethodReply::error(QStringLiteral("busy"), std::nullopt, nestedValue()),
        MethodReply::error(QString(), QString()),
        MethodReply::notImplemented(),
    };
    for (const MethodReply& reply : replies) {
        SCOPED_TRACE(encodeMethodReply(reply).toHex().toStdString());
        EXPECT_EQ(decodeMethodReply(encodeMethodReply(reply)), reply);
    }
    EXPECT_TRUE(encodeMethodReply(MethodReply::notImplemented()).isEmpty());
    EXPECT_EQ(decodeMethodReply({}).kind(), MethodReplyKind::notImplemented);
}

// The native program encodes on its own; these bytes are what both sides agree on.
TEST(StandardMethodCodec, KeepsItsWireFormat) {
    EXPECT_EQ(encodeMethodCall(MethodCall(QStringLiteral("go"))).toHex(), "8262676ff6");
    EXPECT_EQ(encodeMethodCall(MethodCall(QStringLiteral("go"), QStringLiteral("x"))).toHex(),
              "8262676f6178");
    EXPECT_EQ(encodeMethodReply(MethodReply::success(true)).toHex(), "8200f5");
    EXPECT_EQ(encodeMethodReply(MethodReply::error(QStringLiteral("e"))).toHex(), "84016165f6f6");
    EXPECT_EQ(
        encodeMethodReply(MethodReply::error(QStringLiteral("e"), QStringLiteral("m"), 3)).toHex(),
        "84016165616d03");
    // Another encoder may write containers of unknown length.
    EXPECT_EQ(decodeMethodReply(QByteArray::fromHex("9f00f5ff")), MethodReply::success(true));
}

// Bytes made of a repeated prefix and a tail, for deep or long inputs.
QByteArray repeated(const char* prefixHex, int count, const char* tailHex) {
    return QByteArray::fromHex(prefixHex).repeated(count) + QByteArray::fromHex(tailHex);
}

const QString invalidModeMessage = QStringLiteral("The viewer session mode is not supported.");

// Definite lengths in their shortest forms, booleans and null as single bytes: the window
// control's calls and replies as the other side expects them.
TEST(StandardMethodCodec, WritesEveryLengthInItsShortestForm) {
    const QString mode = QStringLiteral("setViewerSessionMode");
    const QString m = QStringLiteral("m");
    const struct {
        const char* what;
        QByteArray encoded;
        QByteArray expected;
    } cases[] = {
        {"a mode call", encodeMethodCall(MethodCall(mode, QStringLiteral("interactive"))),
         QByteArray::fromHex("82 74") + mode.toUtf8() + QByteArray::fromHex("6b") + "interactive"},
        {"a call without argument",
         encodeMethodCall(MethodCall(QStringLiteral("activateCurrentViewer"))),
         QByteArray::fromHex("82 75") + "activateCurrentViewer" + QByteArray::fromHex("f6")},
        {"an empty call", encodeMethodCall(MethodCall(QString(), QString())),
         QByteArray::fromHex("82 60 60")},
        {"a 23-byte text", encodeMethodCall(MethodCall(m, QString(23, u'x'))),
         QByteArray::fromHex("82 61 6d 77") + QByteArray(23, 'x')},
        {"a 24-byte text", encodeMethodCall(MethodCall(m, QString(24, u'x'))),
         QByteArray::fromHex("82 61 6d 78 18") + QByteArray(24, 'x')},
        {"a 300-byte text", encodeMethodCall(MethodCall(m, QString(300, u'x'))),
         QByteArray::fromHex("82 61 6d 79 01 2c") + QByteArray(300, 'x')},
        {"a 70000-byte text", encodeMethodCall(MethodCall(m, QString(70000, u'y'))),
         QByteArray::fromHex("82 61 6d 7a 00 01 11 70") + QByteArray(70000, 'y')},
        {"a false success", encodeMethodReply(MethodReply::success(false)),
         QByteArray::fromHex("82 00 f4")},
        {"the invalid mode error",
         encodeMethodReply(MethodReply::error(QStringLiteral("invalid_mode"), invalidModeMessage)),
         QByteArray::fromHex("84 01 6c") + "invalid_mode" + QByteArray::fromHex("78 29") +
             invalidModeMessage.toUtf8() + QByteArray::fromHex("f6")},
        {"an empty error", encodeMethodReply(MethodReply::error(QString(), QString())),
         QByteArray::fromHex("84 01 60 60 f6")},
    };
    for (const auto& [what, encoded, expected] : cases) {
        EXPECT_EQ(encoded.left(48).toHex(' '), expected.left(48).toHex(' ')) << what;
        EXPECT_EQ(encoded, expected) << what;
    }
}

// Each case's bytes, given in hexadecimal, decode to what it expects.
template <typename Decoded, std::size_t count>
void expectDecoded(Decoded (*decode)(QByteArrayView),
                   const std::pair<const char*, Decoded> (&cases)[count]) {
    for (const auto& [hex, expected] : cases) {
        SCOPED_TRACE(hex);
        try {
            EXPECT_EQ(decode(QByteArray::fromHex(hex)), expected);
        } catch (const FormatError& failure) {
            ADD_FAILURE() << failure.what();
        }
    }
}

// Any well-formed encoding of a call is read, however another encoder chose to write it.
TEST(StandardMethodCodec, ReadsCallsHoweverAnotherEncoderWroteThem) {
    const QString go = QStringLiteral("go");
    const std::pair<const char*, MethodCall> cases[] = {
        {"82 62676f f7", MethodCall(go, QCborValue(QCborValue::Undefined))},
        {"82 62676f 62c3a9", MethodCall(go, QStringLiteral("é"))},
        {"82 62676f 64f48fbfbf", MethodCall(go, QString::fromUcs4(U"\U0010FFFF"))},
        {"82 62676f 7f 6178 60 6179 ff", MethodCall(go, QStringLiteral("xy"))},  // in chunks
        {"82 62676f 7f ff", MethodCall(go, QString())},
        {"82 7f 6167 616f ff f6", MethodCall(go)},
        {"82 78 02 676f 7a 00000001 78", MethodCall(go, QStringLiteral("x"))},  // longer lengths
        {"9f 62676f 6178 ff", MethodCall(go, QStringLiteral("x"))},             // of unknown length
        {"9a 00000002 62676f f6", MethodCall(go)},
        {"82 62676f 20", MethodCall(go, -1)},
        {"82 62676f 5f 4178 40 ff", MethodCall(go, QByteArray("x"))},
        {"82 62676f 9f 9f ff 80 ff", MethodCall(go, QCborArray{QCborArray{}, QCborArray{}})},
        {"82 62676f c6 6178", MethodCall(go, QCborValue(QCborTag(6), QStringLiteral("x")))},
        {"82 62676f f9 7c00", MethodCall(go, qInf())},  // half precision
        {"82 62676f f8 20", MethodCall(go, QCborValue(QCborSimpleType(32)))},
    };
    expectDecoded(decodeMethodCall, cases);
}

TEST(StandardMethodCodec, ReadsRepliesHoweverAnotherEncoderWroteThem) {
    const QString e = QStringLiteral("e");
    const QString m = QStringLiteral("m");
    const std::pair<const char*, MethodReply> cases[] = {
        {"82 18 00 f5", MethodReply::success(true)},
        {"9f 01 6165 616d f6 ff", MethodReply::error(e, m)},
        {"84 1b 0000000000000001 6165 616d 00", MethodReply::error(e, m, 0)},
        {"84 01 7f 6165 ff 7f ff a1 00 81 f5",
         MethodReply::error(e, QString(), QCborMap{{0, QCborArray{true}}})},
    };
    expectDecoded(decodeMethodReply, cases);
}

bool isRefusedCall(const QByteArray& bytes) {
    try {
        decodeMethodCall(bytes);
        return false;
    } catch (const FormatError&) {
        return true;
    }
}

// Nesting counts arrays, maps and tags, the call itself included.
TEST(StandardMethodCodec, ReadsNestingUpToTheLimitAndNoDeeper) {
    for (const char* container : {"81", "a1f6", "c1"}) {
        SCOPED_TRACE(container);
        EXPECT_FALSE(
            isRefusedCall(QByteArray::fromHex("8262676f") + repeated(container, 1023, "f6")));
        EXPECT_TRUE(
            isRefusedCall(QByteArray::fromHex("8262676f") + repeated(container, 1024, "f6")));
    }
}

TEST(StandardMethodCodec, EveryTruncatedCallIsAFormatError) {
    const QByteArray whole[] = {
        encodeMethodCall(MethodCall(QStringLiteral("setViewerSessionMode"), QString(300, u'x'))),
        QByteArray::fromHex("9f 62676f bf 7f 6178 ff 5f 4178 ff 01 fb 3ff0000000000000 ff ff"),
    };
    for (const QByteArray& bytes : whole) {
        for (qsizetype length = 0; length < bytes.size(); ++length) {
            EXPECT_TRUE(isRefusedCall(bytes.left(length)))
                << bytes.left(length).toHex().toStdString();
        }
    }
}

TEST(StandardMethodCodec, MalformedCallsAreFormatErrors) {
    const QByteArray call = encodeMethodCall(MethodCall(QStringLiteral("go"), nestedValue()));
    const QByteArray cases[] = {
        {},
        QByteArray::fromHex("ff"),
        call.chopped(1),
        call + QByteArray::fromHex("00"),
        call + call,
        QByteArray::fromHex("f5"),                          // true
        QByteArray::fromHex("62676f"),                      // "go"
        QByteArray::fromHex("8162676f"),                    // ["go"]
        QByteArray::fromHex("8362676ff6f6"),                // ["go", null, null]
        QByteArray::fromHex("8201f6"),                      // [1, null]
        QByteArray::fromHex("8242676ff6"),                  // [bytes "go", null]
        QByteArray::fromHex("8262c328f6"),                  // a name that is not UTF-8
        QByteArray::fromHex("9bffffffffffffffff"),          // an array claiming 2^64 - 1 items
        QByteArray::fromHex("827bffffffffffffffff"),        // a name claiming 2^64 - 1 bytes
        QByteArray::fromHex("8262676fbbffffffffffffffff"),  // a map claiming as many pairs
        repeated("81", 100000, "f6"),  // nesting far deeper than any reader's stack
        repeated("9f", 100000, ""),    // as deep, unterminated
        QByteArray::fromHex("8262676f") + repeated("c1", 100000, "f6"),
        QByteArray::fromHex("8262676f") + repeated("a1f6", 100000, "f6"),
        // Texts that are not UTF-8: an overlong form, a surrogate, past U+10FFFF, a lead without
        // its continuation, a character split across chunks.
        QByteArray::fromHex("82 62676f 62 c080"),
        QByteArray::fromHex("82 62676f 63 eda080"),
        QByteArray::fromHex("82 62676f 64 f4908080"),
        QByteArray::fromHex("82 62676f 61 c3"),
        QByteArray::fromHex("82 62676f 7f 61c3 61a9 ff"),
        // Lengths beyond the input, additional information 28 to 30, indefinite lengths where
        // there are none, breaks and chunks out of place, simple values below 32 in two bytes.
        QByteArray::fromHex("82 7a ffffffff 676f"),
        QByteArray::fromHex("82 62676f 9b 7fffffffffffffff f6"),
        QByteArray::fromHex("82 62676f 1c"),
        QByteArray::fromHex("82 62676f 5e"),
        QByteArray::fromHex("82 62676f dc 00"),
        QByteArray::fromHex("82 62676f 1f"),
        QByteArray::fromHex("82 62676f df 00"),
        QByteArray::fromHex("82 62676f ff"),
        QByteArray::fromHex("82 ff f6"),
        QByteArray::fromHex("9f 62676f f6 ff ff"),
        QByteArray::fromHex("82 62676f bf 00 ff"),
        QByteArray::fromHex("82 62676f 7f 4178 ff"),
        QByteArray::fromHex("82 62676f 5f 6178 ff"),
        QByteArray::fromHex("82 62676f 7f 7f ff ff"),
        QByteArray::fromHex("82 62676f f8 00"),
        QByteArray::fromHex("82 62676f f8 1f"),
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.left(16).toHex().toStdString());
        try {
            decodeMethodCall(bytes);
            ADD_FAILURE() << "decoded";
        } catch (const FormatError& failure) {
            EXPECT_TRUE(failure.message().startsWith(QStringLiteral("The method call ")))
                << failure.what();
        }
    }
}

TEST(StandardMethodCodec, MalformedRepliesAreFormatErrors) {
    const QByteArray reply = encodeMethodReply(MethodReply::success(nestedValue()));
    const QByteArray cases[] = {
        QByteArray::fromHex("ff"),
        reply.chopped(1),
        reply + QByteArray::fromHex("f6"),
        QByteArray::fromHex("f5"),                      // a bare true
        QByteArray::fromHex("80"),                      // []
        QByteArray::fromHex("8100"),                    // [0]
        QByteArray::fromHex("8300f5f5"),                // [0, true, true]
        QByteArray::fromHex("8202f5"),                  // [2, true]
        QByteArray::fromHex("82f6f5"),                  // [null, true]
        QByteArray::fromHex("82fb0000000000000000f5"),  // [0.0, true]
        QByteArray::fromHex("83016165f6"),              // [1, "e", null]
        QByteArray::fromHex("8501616561616161f6"),      // [1, "e", "a", "a", null]
        QByteArray::fromHex("8401f6f6f6"),              // [1, null, null, null]
        QByteArray::fromHex("84016165f5f6"),            // [1, "e", true, null]
        QByteArray::fromHex("840141656161f6"),          // [1, bytes "e", "a", null]
        repeated("81", 100000, "f6"),
        QByteArray::fromHex("82 00"),
        QByteArray::fromHex("82 00 f5 ff"),
        QByteArray::fromHex("82 20 f5"),             // [-1, true]
        QByteArray::fromHex("82 c0 00 f5"),          // a tagged 0
        QByteArray::fromHex("84 00 6165 616d f6"),   // an error's parts under success
        QByteArray::fromHex("84 01 6165 f7 f6"),     // an undefined message
        QByteArray::fromHex("a2 00 00 01 f5"),       // {0: 0, 1: true}
        QByteArray::fromHex("84 01 62 c328 f6 f6"),  // a code that is not UTF-8
        QByteArray::fromHex("84 01 6165 616d 9b ffffffffffffffff"),
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.left(16).toHex().toStdString());
        try {
            decodeMethodReply(bytes);
            ADD_FAILURE() << "decoded";
        } catch (const FormatError& failure) {
            EXPECT_TRUE(failure.message().startsWith(QStringLiteral("The method reply ")))
                << failure.what();
        }
    }
}

}  // namespace
}  // namespace norvu
