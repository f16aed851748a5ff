// The encoding of calls and replies on a method channel, shared by the application and the
// native program that hosts its windows. It needs nothing beyond Qt Core, so both sides build it.
//
// On the wire a call is the CBOR array [method, argument]; a reply is [0, value] for a success
// or [1, code, message or null, details] for an error; "not implemented" is the empty message.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCborValue>
#include <QString>

#include <optional>

namespace norvu {

// One call: a method name and its single argument, null when there is none.
class MethodCall {
  public:
    explicit MethodCall(QString method, QCborValue argument = nullptr)
        : _method(std::move(method)), _argument(std::move(argument)) {}

    const QString& method() const { return _method; }
    const QCborValue& argument() const { return _argument; }

    bool operator==(const MethodCall&) const = default;

  private:
    QString _method;
    QCborValue _argument;
};

enum class MethodReplyKind { success, error, notImplemented };

// The outcome of a call as the receiving side reports it.
class MethodReply {
  public:
    static MethodReply success(QCborValue value = nullptr) {
        return {MethodReplyKind::success, std::move(value), {}, std::nullopt, nullptr};
    }
    static MethodReply error(QString code, std::optional<QString> message = std::nullopt,
                             QCborValue details = nullptr) {
        return {MethodReplyKind::error, nullptr, std::move(code), std::move(message),
                std::move(details)};
    }
    static MethodReply notImplemented() {
        return {MethodReplyKind::notImplemented, nullptr, {}, std::nullopt, nullptr};
    }

    MethodReplyKind kind() const { return _kind; }
    // The success value; null for the other kinds.
    const QCborValue& value() const { return _value; }
    // The error's parts; empty, none and null for the other kinds.
    const QString& errorCode() const { return _errorCode; }
    const std::optional<QString>& errorMessage() const { return _errorMessage; }
    const QCborValue& errorDetails() const { return _errorDetails; }

    bool operator==(const MethodReply&) const = default;

  private:
    MethodReply(MethodReplyKind kind, QCborValue value, QString errorCode,
                std::optional<QString> errorMessage, QCborValue errorDetails)
        : _kind(kind),
          _value(std::move(value)),
          _errorCode(std::move(errorCode)),
          _errorMessage(std::move(errorMessage)),
          _errorDetails(std::move(errorDetails)) {}

    MethodReplyKind _kind;
    QCborValue _value;
    QString _errorCode;
    std::optional<QString> _errorMessage;
    QCborValue _errorDetails;
};

QByteArray encodeMethodCall(const MethodCall& call);
// Throws FormatError for anything but one well-formed call.
MethodCall decodeMethodCall(QByteArrayView bytes);

// Empty for a not-implemented reply.
QByteArray encodeMethodReply(const MethodReply& reply);
// Empty bytes are a not-implemented reply. Throws FormatError for anything but one well-formed
// reply.
MethodReply decodeMethodReply(QByteArrayView bytes);

}  // namespace norvu
