// The two ways a failure becomes text: the user's text, where the program's own sentences pass
// through and anything unexpected becomes a generic request to try again, and the status lines'
// text, which shows any failure's own words after a fixed prefix.
#pragma once

#include <QString>

#include <exception>

namespace norvu {

// The text shown to the user: the message of an argument (when it has one), format, state or
// unsupported-operation failure, and "Please try again." for anything else.
QString _errorText(std::exception_ptr failure);

// A failure's own text, for status lines that show it after a fixed prefix: the message of the
// program's failures, the description of any other exception.
QString describeFailure(std::exception_ptr failure);

}  // namespace norvu
