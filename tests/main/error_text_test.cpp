/*
 * Checks which errors _errorText shows in their own words and which it replaces with "Please try
 * again."
 */
#include "main/error_text.h"

#include "models/failures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace norvu {
namespace {

// make_exception_ptr accepts any copyable value, so even the plain int 42 can stand for something
// thrown that is no exception class.
template <typename E>
QString textOf(E error) {
    return _errorText(std::make_exception_ptr(std::move(error)));
}

TEST(ErrorText, ShowsTheProgramsOwnSentences) {
    EXPECT_EQ(textOf(FormatError("Bad format.")), "Bad format.");
    EXPECT_EQ(textOf(StateError("Not now.")), "Not now.");
    EXPECT_EQ(textOf(ArgumentError("sequence", "Must be positive.", "0")), "Must be positive.");
    EXPECT_EQ(textOf(UnsupportedError("Not here.")), "Not here.");
}

TEST(ErrorText, HidesEverythingElse) {
    EXPECT_EQ(textOf(std::runtime_error("internal detail")), "Please try again.");
    EXPECT_EQ(textOf(TimeoutError("Too slow.", std::chrono::seconds(10))), "Please try again.");
    // With no sentence to show, even an ArgumentError gets the general text; its argument name is
    // not revealed.
    EXPECT_EQ(textOf(ArgumentError("name", "")), "Please try again.");
    EXPECT_EQ(textOf(42), "Please try again.");
    EXPECT_EQ(_errorText(nullptr), "Please try again.");
}

TEST(ErrorText, UnsupportedWithoutMessageShowsItsOwnTextForm) {
    EXPECT_EQ(textOf(UnsupportedError("")), "Unsupported operation");
}

}  // namespace
}  // namespace norvu
