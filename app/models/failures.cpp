/*
 * Builds the failure types and turns a caught exception of whatever type into text.
 */
#include "models/failures.h"

namespace norvu {

// The UTF-8 copy is made from the member, as the parameter has been moved from by then; this needs
// _message declared before _utf8.
Failure::Failure(QString message) : _message(std::move(message)), _utf8(_message.toUtf8()) {}

ArgumentError::ArgumentError(QString name, QString message, std::optional<QString> value)
    : Failure(std::move(message)), _name(std::move(name)), _value(std::move(value)) {}

TimeoutError::TimeoutError(QString message, std::chrono::milliseconds duration)
    : Failure(message.isEmpty()
                  ? QStringLiteral("The operation timed out after %1 ms.").arg(duration.count())
                  : std::move(message)),
      _duration(duration) {}

// Rethrowing is the way to learn the type behind the pointer. A null pointer skips the throw and
// ends at "Unknown failure", as do exceptions of foreign types.
QString describeFailure(std::exception_ptr failure) {
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const Failure& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown failure");
}

}  // namespace norvu
