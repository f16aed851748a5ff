/*
 * Checks, one rule per row, how text from outside is cleaned, shortened and made breakable before
 * display, and how an id is wrapped in direction isolates.
 */
#include "views/display_text.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

TEST(DisplayText, MakesOutsideTextSafeToShow) {
    struct Case {
        const char* what;
        QString input;
        // Counts the kept characters without the ellipsis: "abcdef" at 3 becomes "abc" plus one
        // more.
        int maxLength;
        QString expected;
    };
    // A zero-width space, inserted after 32 unbroken characters, so 40 split into 32 and 8.
    const QString zws(QChar(0x200B));
    const Case cases[] = {
        {"plain text unchanged", "Ready for secure connections", 100,
         "Ready for secure connections"},
        {"line breaks and other controls become blanks", "a\nb\tc\u0007d\u2028e", 100, "a b c d e"},
        {"explicit direction controls are dropped", "\u202Eabc\u2066d\u200F", 100, "abcd"},
        {"cut with an ellipsis", "abcdef", 3, "abc\u2026"},
        {"a long unbroken run gets places to break", QString(40, 'x'), 100,
         QString(32, 'x') + zws + QString(8, 'x')},
        {"emoji stay whole", "hi \U0001F600", 100, "hi \U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(displayText(c.input, c.maxLength), c.expected);
    }
    EXPECT_EQ(isolatedDisplayText("id"), "\u2068id\u2069");
}

}  // namespace
}  // namespace norvu
