/*
 * Chooses a failure's text by rethrowing it and catching by type; a null pointer or a type not
 * listed gets the general sentence at the end.
 */
#include "main/error_text.h"

#include "models/failures.h"

namespace norvu {

QString _errorText(std::exception_ptr failure) {
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const ArgumentError& error) {
        // With an empty message the handler ends without returning, and control reaches the
        // general sentence.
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

}  // namespace norvu
