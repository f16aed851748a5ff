// The one mapping from a failure to the text a user sees: the program's own sentences pass
// through, anything unexpected becomes a generic request to try again.
#pragma once

#include <QString>

#include <exception>

namespace norvu {

QString _errorText(std::exception_ptr failure);

}  // namespace norvu
