#include "base/failure_text.h"

#include "base/failures.h"

namespace norvu {

QString _errorText(std::exception_ptr failure) {
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const ArgumentError& error) {
        if (!error.message().isEmpty()) {
            return error.message();
        }
    } catch (const FormatError& error) {
        return error.message();
    } catch (const StateError& error) {
        return error.message();
    } catch (const UnsupportedError& error) {
        return error.message().isEmpty() ? QStringLiteral("Unsupported operation")
                                         : error.message();
    } catch (...) {
    }
    return QStringLiteral("Please try again.");
}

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
