/*
 * Runs one table of failures through the two functions that turn an exception into text,
 * _errorText for the user and describeFailure for status lines. Each row holds a factory for the
 * exception and the text expected from either function. The parameterized test at the end turns
 * every row into a test of its own, so a new case needs only a new row.
 */
#include "base/failure_text.h"

#include "base/failures.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace norvu {
namespace {

struct FailureCase {
    const char* name;
    // A factory rather than a stored pointer, so that a row can also yield a null pointer or a
    // thrown int.
    std::function<std::exception_ptr()> make;
    QString userText;    // _errorText
    QString statusText;  // describeFailure
};

// E is deduced from the argument, so the exception is captured under its own type and handlers for
// that type can match it.
template <typename E>
std::function<std::exception_ptr()> raising(E error) {
    return [error] { return std::make_exception_ptr(error); };
}

const FailureCase failureCases[] = {
    {"format", raising(FormatError("Bad format.")), "Bad format.", "Bad format."},
    {"state", raising(StateError("Not now.")), "Not now.", "Not now."},
    {"argument", raising(ArgumentError("sequence", "Must be positive.", "0")), "Must be positive.",
     "Must be positive."},
    {"argumentWithoutMessage", raising(ArgumentError("name", "")), "Please try again.", ""},
    {"unsupported", raising(UnsupportedError("Not here.")), "Not here.", "Not here."},
    {"unsupportedWithoutMessage", raising(UnsupportedError("")), "Unsupported operation", ""},
    // Transport and time-out failures are for status lines only: the user sees no internals.
    {"network", raising(NetworkError("Connection refused")), "Please try again.",
     "Connection refused"},
    {"timeout", raising(TimeoutError("Too slow.", std::chrono::seconds(10))), "Please try again.",
     "Too slow."},
    {"timeoutWithoutMessage", raising(TimeoutError("", std::chrono::milliseconds(250))),
     "Please try again.", "The operation timed out after 250 ms."},
    {"foreign", raising(std::runtime_error("internal detail")), "Please try again.",
     "internal detail"},
    {"notAnException", [] { return std::make_exception_ptr(42); }, "Please try again.",
     "Unknown failure"},
    {"none", [] { return std::exception_ptr(); }, "Please try again.", "Unknown failure"},
};

class FailureTextTest : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureTextTest, GivesTheUserAndTheStatusLineTheirOwnText) {
    EXPECT_EQ(_errorText(GetParam().make()), GetParam().userText);
    EXPECT_EQ(describeFailure(GetParam().make()), GetParam().statusText);
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Failures, FailureTextTest, testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvu
