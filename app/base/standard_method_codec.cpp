/*
 * Turns calls and replies into CBOR arrays and back, telling a success from an error by the
 * integer in the first element. Both decoders read through one helper that refuses broken or
 * trailing bytes, then check the array's size and element types before they build an object. The
 * argument, the success value and the error details may be of any CBOR type.
 */
#include "base/standard_method_codec.h"

#include "base/failures.h"

#include <QCborArray>
#include <QCborStreamReader>

namespace norvu {
namespace {

constexpr qint64 successEnvelope = 0;
constexpr qint64 errorEnvelope = 1;

// One complete CBOR item and nothing after it. Qt's reader limits nesting and never reserves
// more than the input could hold, so the work stays in proportion to the input's size.
QCborValue decodeSingleValue(QByteArrayView bytes, const QString& what) {
    QCborStreamReader reader(bytes.data(), bytes.size());
    QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError) {
        throw FormatError(QStringLiteral("The %1 is not valid CBOR.").arg(what));
    }
    // The reader stops after the first item: given the bytes 01 02 it stands at offset 1 of 2, so
    // the input is refused.
    if (reader.currentOffset() != bytes.size()) {
        throw FormatError(QStringLiteral("The %1 has bytes after its end.").arg(what));
    }
    return value;
}

}  // namespace

QByteArray encodeMethodCall(const MethodCall& call) {
    return QCborValue(QCborArray{call.method(), call.argument()}).toCbor();
}

MethodCall decodeMethodCall(QByteArrayView bytes) {
    const QString what = QStringLiteral("method call");
    // toArray() gives an empty array for any other CBOR type, so a map or a number fails the size
    // check below.
    const QCborArray call = decodeSingleValue(bytes, what).toArray();
    if (call.size() != 2 || !call.at(0).isString()) {
        throw FormatError(QStringLiteral("The method call is not a method name and an argument."));
    }
    return MethodCall(call.at(0).toString(), call.at(1));
}

QByteArray encodeMethodReply(const MethodReply& reply) {
    switch (reply.kind()) {
        case MethodReplyKind::success:
            return QCborValue(QCborArray{successEnvelope, reply.value()}).toCbor();
        case MethodReplyKind::error: {
            // An absent message is sent as null to keep its place, so the details stay at index 3
            // and the array at four elements.
            const QCborValue message =
                reply.errorMessage() ? QCborValue(*reply.errorMessage()) : QCborValue(nullptr);
            return QCborValue(
                       QCborArray{errorEnvelope, reply.errorCode(), message, reply.errorDetails()})
                .toCbor();
        }
        case MethodReplyKind::notImplemented:
            break;
    }
    // Even an empty CBOR array takes one byte, so no encoded success or error can be mistaken for
    // this.
    return {};
}

MethodReply decodeMethodReply(QByteArrayView bytes) {
    if (bytes.isEmpty()) {
        return MethodReply::notImplemented();
    }
    const QCborArray reply = decodeSingleValue(bytes, QStringLiteral("method reply")).toArray();
    // at() past the end gives an undefined value, so a short array matches neither form and
    // reaches the throw.
    const QCborValue envelope = reply.at(0);
    if (envelope == successEnvelope && reply.size() == 2) {
        return MethodReply::success(reply.at(1));
    }
    const QCborValue code = reply.at(1);
    const QCborValue message = reply.at(2);
    if (envelope == errorEnvelope && reply.size() == 4 && code.isString() &&
        (message.isString() || message.isNull())) {
        return MethodReply::error(
            code.toString(), message.isNull() ? std::nullopt : std::optional(message.toString()),
            reply.at(3));
    }
    throw FormatError(QStringLiteral("The method reply is neither a success nor an error."));
}

}  // namespace norvu
