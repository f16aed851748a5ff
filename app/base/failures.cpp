#include "base/failures.h"

namespace norvu {

Failure::Failure(QString message) : _message(std::move(message)), _utf8(_message.toUtf8()) {}

ArgumentError::ArgumentError(QString name, QString message, std::optional<QString> value)
    : Failure(std::move(message)), _name(std::move(name)), _value(std::move(value)) {}

TimeoutError::TimeoutError(QString message, std::chrono::milliseconds duration)
    : Failure(message.isEmpty()
                  ? QStringLiteral("The operation timed out after %1 ms.").arg(duration.count())
                  : std::move(message)),
      _duration(duration) {}

}  // namespace norvu
