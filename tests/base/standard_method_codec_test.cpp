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
