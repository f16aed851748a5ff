// The failure kinds of the program. Each carries the sentence a user may see; _errorText decides
// which kinds are shown word for word and which become a generic text.
#pragma once

#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace norvu {

class Failure : public std::exception {
  public:
    explicit Failure(QString message);
    const QString& message() const noexcept { return _message; }
    const char* what() const noexcept override { return _utf8.constData(); }

  private:
    QString _message;
    QByteArray _utf8;  // what() must outlive the call
};

// Bad input, configuration or stored data.
class FormatError : public Failure {
  public:
    using Failure::Failure;
};

// An operation that the present state does not allow.
class StateError : public Failure {
  public:
    using Failure::Failure;
};

// An argument that was rejected, with its name and usually the rejected value.
class ArgumentError : public Failure {
  public:
    ArgumentError(QString name, QString message, std::optional<QString> value = std::nullopt);
    const QString& name() const noexcept { return _name; }
    const std::optional<QString>& value() const noexcept { return _value; }

  private:
    QString _name;
    std::optional<QString> _value;
};

// An operation this platform or this build does not offer.
class UnsupportedError : public Failure {
  public:
    using Failure::Failure;
};

// A connection that could not be opened or was lost; the message is the transport's own text.
class NetworkError : public Failure {
  public:
    using Failure::Failure;
};

// A wait that ran out; the message may be empty.
class TimeoutError : public Failure {
  public:
    TimeoutError(QString message, std::chrono::milliseconds duration);
    std::chrono::milliseconds duration() const noexcept { return _duration; }

  private:
    std::chrono::milliseconds _duration;
};

}  // namespace norvu
