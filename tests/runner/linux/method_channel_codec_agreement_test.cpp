// The native hosts' plain codec against the application's Qt codec: each reads what the other
// writes, both write the same bytes for a reply, and both refuse the same malformed calls.
#include "base/failures.h"
#include "base/standard_method_codec.h"
#include "method_channel_codec.h"

#include <QCborArray>
#include <QCborMap>

#include <gtest/gtest.h>

namespace norvu {
namespace {

// Runs the same calls and replies through the plain codec in runner and through the application's
// Qt codec, and compares what comes out. The two sides have different types, so the describe()
// overloads bring each result to a common text, with "none" for a refusal. The plain codec takes a
// string_view and signals refusal with an empty optional, while the Qt side takes a QByteArray and
// throws FormatError; viewOf() and qtDecodedCall() bridge those differences. A view is valid only
// as long as the QByteArray it was taken from.
std::string_view viewOf(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Turns only FormatError into an empty optional, so a refusal compares equal to one from the plain
// decoder; another exception would escape and fail the test.
std::optional<MethodCall> qtDecodedCall(const QByteArray& bytes) {
    try {
        return decodeMethodCall(bytes);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

// A call as one comparable text, "method(argument)", from either side; the application's argument
// read as the native host reads it.
std::string describe(const std::optional<runner::MethodCallMessage>& call) {
    if (!call) {
        return "none";
    }
    // Stands for each argument that is neither absent nor a text. Its type and value are dropped,
    // since the comparison needs no more than the fact that it is something else.
    std::string argument = "other";
    if (std::holds_alternative<runner::NoArgument>(call->argument)) {
        argument = "";
    } else if (const auto* text = std::get_if<std::string>(&call->argument)) {
        argument = "text:" + *text;
    }
    return call->method + "(" + argument + ")";
}

std::string describe(const std::optional<MethodCall>& call) {
    if (!call) {
        return "none";
    }
    const QCborValue& argument = call->argument();
    std::string text = "other";
    // Null and undefined both become an absent argument, as the plain decoder reads both as
    // NoArgument. An empty text is different: it gives "text:" and so "go(text:)" rather than
    // "go()".
    if (argument.isNull() || argument.isUndefined()) {
        text = "";
    } else if (argument.isString()) {
        // Byte strings, tagged values and arrays fail isString() and stay "other", even when they
        // hold a text.
        text = "text:" + argument.toString().toStdString();
    }
    return call->method().toStdString() + "(" + text + ")";
}

// Covers the kind, the boolean, the code and the message. The details of an error are left out, so
// two errors that differ only there give the same text.
std::string describe(const std::optional<runner::MethodReply>& reply) {
    if (!reply) {
        return "none";
    }
    if (const auto* success = std::get_if<runner::SuccessReply>(&*reply)) {
        return success->value ? "success:true" : "success:false";
    }
    if (const auto* error = std::get_if<runner::ErrorReply>(&*reply)) {
        return "error:" + error->code + "|" + error->message;
    }
    return "not implemented";
}

// Wraps a null in the given number of one-element arrays: 0 gives null itself and 2 gives
// [[null]]. The array of the call that carries it adds one more level.
QCborValue deeplyNested(int depth) {
    QCborValue value(nullptr);
    for (int level = 0; level < depth; ++level) {
        value = QCborArray{value};
    }
    return value;
}

// The empty QString must arrive as a text, not as a missing argument. The 300 characters need a
// length of two bytes. The 1023 nested arrays, with the call's own array, make 1024 levels, the
// deepest that is still read.
TEST(MethodChannelCodecAgreementTest, ThePlainDecoderReadsTheCallsQtWrites) {
    const QString mode = QStringLiteral("setViewerSessionMode");
    QCborMap map;
    map.insert(QStringLiteral("mode"), QStringLiteral("interactive"));
    const struct {
        MethodCall call;
        std::string expected;
    } cases[] = {
        {MethodCall(QStringLiteral("activateCurrentViewer")), "activateCurrentViewer()"},
        {MethodCall(mode, QCborValue(QCborValue::Undefined)), "setViewerSessionMode()"},
        {MethodCall(mode, QStringLiteral("interactive")), "setViewerSessionMode(text:interactive)"},
        {MethodCall(mode, QString()), "setViewerSessionMode(text:)"},
        {MethodCall(mode, QStringLiteral("é ✓ 🖥")), "setViewerSessionMode(text:é ✓ 🖥)"},
        {MethodCall(mode, QString(300, QLatin1Char('x'))),
         "setViewerSessionMode(text:" + std::string(300, 'x') + ")"},
        {MethodCall(QStringLiteral("mêthode"), QStringLiteral("x")), "mêthode(text:x)"},
        {MethodCall(mode, 0), "setViewerSessionMode(other)"},
        {MethodCall(mode, -7), "setViewerSessionMode(other)"},
        {MethodCall(mode, qint64(1) << 40), "setViewerSessionMode(other)"},
        {MethodCall(mode, QCborArray{QStringLiteral("interactive")}),
         "setViewerSessionMode(other)"},
        {MethodCall(mode, map), "setViewerSessionMode(other)"},
        {MethodCall(mode, QByteArray("interactive")), "setViewerSessionMode(other)"},
        {MethodCall(mode, 2.5), "setViewerSessionMode(other)"},
        {MethodCall(mode, true), "setViewerSessionMode(other)"},
        {MethodCall(mode, deeplyNested(1023)), "setViewerSessionMode(other)"},
    };
    for (const auto& [call, expected] : cases) {
        // A named value, because viewOf() only points into it; a view of a temporary would dangle
        // if it outlived the expression.
        const QByteArray bytes = encodeMethodCall(call);
        EXPECT_EQ(describe(runner::decodeMethodCall(viewOf(bytes))), expected)
            << bytes.left(32).toHex().toStdString();
    }
}

TEST(MethodChannelCodecAgreementTest, QtReadsTheCallsThePlainEncoderWrites) {
    // The lengths pick different length forms: 300 does not fit in one byte and 70000 does not fit
    // in two, so it takes four. The accented letters and symbols are written as UTF-8 bytes and
    // must come back as the same characters.
    const std::pair<std::string, std::optional<std::string>> calls[] = {
        {"activateCurrentViewer", std::nullopt},
        {"setViewerSessionMode", "viewOnly"},
        {"", ""},
        {"m\xc3\xaathode", "\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x96\xa5"},
        {"m", std::string(300, 'x')},
        {"m", std::string(70000, 'y')},
    };
    for (const auto& [method, argument] : calls) {
        SCOPED_TRACE(method);
        // A missing argument is expected as null rather than undefined: the plain encoder writes
        // null for it, and the two are different QCborValues.
        const MethodCall expected(
            QString::fromStdString(method),
            argument ? QCborValue(QString::fromStdString(*argument)) : QCborValue(nullptr));
        // The left side is an optional, and an empty one never equals a call, so a refusal by Qt
        // fails here too.
        EXPECT_EQ(
            qtDecodedCall(QByteArray::fromStdString(runner::encodeMethodCall(method, argument))),
            expected);
    }
}

// Both sides write a reply byte for byte alike, so the native host may answer on its own.
TEST(MethodChannelCodecAgreementTest, BothEncodersWriteTheSameReplyBytes) {
    const std::pair<runner::MethodReply, MethodReply> replies[] = {
        {runner::SuccessReply{true}, MethodReply::success(true)},
        {runner::SuccessReply{false}, MethodReply::success(false)},
        {runner::ErrorReply{"invalid_mode", "The viewer session mode is not supported."},
         MethodReply::error(QStringLiteral("invalid_mode"),
                            QStringLiteral("The viewer session mode is not supported."))},
        {runner::ErrorReply{"", ""}, MethodReply::error(QString(), QString())},
        {runner::ErrorReply{"\xc3\xa9", std::string(300, 'x')},
         MethodReply::error(QStringLiteral("é"), QString(300, QLatin1Char('x')))},
        {runner::NotImplementedReply{}, MethodReply::notImplemented()},
    };
    for (const auto& [plain, qt] : replies) {
        SCOPED_TRACE(describe(plain));
        // The reply for not implemented has no bytes at all, so for that entry two empty arrays
        // are compared.
        const QByteArray plainBytes = QByteArray::fromStdString(runner::encodeMethodReply(plain));
        // Compared as hex so that a mismatch is printed readably.
        EXPECT_EQ(plainBytes.toHex(), encodeMethodReply(qt).toHex());
        // Equal bytes show that the writers agree; this also shows that Qt reads them back as the
        // reply that was meant.
        EXPECT_EQ(decodeMethodReply(plainBytes), qt);
    }
}

TEST(MethodChannelCodecAgreementTest, ThePlainDecoderReadsTheRepliesQtWrites) {
    QCborMap details;
    // Details with an array, a floating-point number and a byte string inside: the plain reader
    // has no use for them but has to get past them to accept the error.
    details.insert(QStringLiteral("mode"), QCborArray{1, 2.5, QByteArray("x")});
    const struct {
        MethodReply reply;
        std::string expected;
    } cases[] = {
        {MethodReply::success(true), "success:true"},
        {MethodReply::success(false), "success:false"},
        {MethodReply::error(QStringLiteral("busy")), "error:busy|"},
        {MethodReply::error(QStringLiteral("busy"), QStringLiteral("Später."), details),
         "error:busy|Später."},
        {MethodReply::notImplemented(), "not implemented"},
        // Values this channel never answers with.
        {MethodReply::success(), "none"},
        {MethodReply::success(1), "none"},
        {MethodReply::success(QStringLiteral("true")), "none"},
    };
    // An error without a message reads as one with an empty message, "error:busy|". A success is
    // accepted only with a boolean, so null, 1 and the text "true" give "none" although each is
    // well-formed CBOR.
    for (const auto& [reply, expected] : cases) {
        const QByteArray bytes = encodeMethodReply(reply);
        EXPECT_EQ(describe(runner::decodeMethodReply(viewOf(bytes))), expected)
            << bytes.toHex().toStdString();
    }
}

// Bytes another encoder might write, at the edges of what a reader accepts: both readers draw the
// line in the same place and read the same call from what they accept.
TEST(MethodChannelCodecAgreementTest, BothDecodersAcceptAndRefuseTheSameCalls) {
    // An array of two whose first item is the two-byte text "go"; the second item is left open, so
    // whatever is appended becomes the argument.
    const QByteArray call = QByteArray::fromHex("8262676f");
    // Several entries are pairs on either side of a limit. The simple value 1f in two-byte form is
    // refused and 20 is read. With the call's own array, 1023 containers make 1024 levels and are
    // read, while 1024 make 1025 and are refused. In a1f6 each map has null as its key and the
    // next map as its value, so one f6 closes them all.
    const QByteArray cases[] = {
        QByteArray::fromHex("9f62676ff6ff"),
        QByteArray::fromHex("827f6167616fff6178"),
        QByteArray::fromHex("8262676f7f6178616960ff"),
        QByteArray::fromHex("8262676f7f61c361a9ff"),
        QByteArray::fromHex("8262676f7f4178ff"),
        QByteArray::fromHex("8262676f63eda080"),
        QByteArray::fromHex("8262676f63efbfbf"),
        QByteArray::fromHex("8262676f64f4908080"),
        QByteArray::fromHex("8262676f62c080"),
        QByteArray::fromHex("8262676ff81f"),
        QByteArray::fromHex("8262676ff820"),
        QByteArray::fromHex("8262676ff97c00"),
        QByteArray::fromHex("8262676f1c"),
        QByteArray::fromHex("8262676fdbffffffffffffffff00"),
        QByteArray::fromHex("8262676fbf00ff"),
        QByteArray::fromHex("8262676ff7"),
        QByteArray::fromHex("8262676fc06178"),
        QByteArray::fromHex("8262676ff600"),
        call + QByteArray::fromHex("81").repeated(1023) + QByteArray::fromHex("f6"),
        call + QByteArray::fromHex("81").repeated(1024) + QByteArray::fromHex("f6"),
        call + QByteArray::fromHex("c1").repeated(1023) + QByteArray::fromHex("f6"),
        call + QByteArray::fromHex("c1").repeated(1024) + QByteArray::fromHex("f6"),
        call + QByteArray::fromHex("a1f6").repeated(1023) + QByteArray::fromHex("f6"),
        call + QByteArray::fromHex("a1f6").repeated(1024) + QByteArray::fromHex("f6"),
    };
    for (const QByteArray& bytes : cases) {
        // Asks only for agreement: two refusals pass as well as two equal calls. A difference
        // means that one side would act on a call the other rejects.
        EXPECT_EQ(describe(runner::decodeMethodCall(viewOf(bytes))), describe(qtDecodedCall(bytes)))
            << bytes.left(32).toHex().toStdString();
    }
}

}  // namespace
}  // namespace norvu
