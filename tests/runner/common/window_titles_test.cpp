// Window titles as tables: cleaning a launch variable, the viewer's base title, and the titles of
// the session modes.
#include "window_titles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

namespace norvu::runner {
namespace {

std::u16string repeated(char16_t unit, std::size_t count) {
    return std::u16string(count, unit);
}

// A printable form of UTF-16 text for failure messages: ASCII as is, the rest as \uXXXX.
std::string printable(std::u16string_view text) {
    std::string out;
    for (const char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            out.push_back(static_cast<char>(unit));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
            out += escaped;
        }
    }
    return out;
}

const std::u16string emoji = u"\U0001F600";  // one surrogate pair
const std::u16string ellipsis = u"\u2026";

struct CleaningCase {
    const char* name;
    std::u16string value;
    std::u16string expected;
};

// Named by its case in test listings, not dumped as bytes.
void PrintTo(const CleaningCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class CleanTitlePartTest : public testing::TestWithParam<CleaningCase> {};

TEST_P(CleanTitlePartTest, GivesATitleSafeText) {
    const std::u16string actual = cleanTitlePart(GetParam().value);
    EXPECT_EQ(actual, GetParam().expected)
        << printable(actual) << " instead of " << printable(GetParam().expected);
    EXPECT_LE(actual.size(), maxTitlePartUnits);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CleanTitlePartTest,
    testing::Values(CleaningCase{"Empty", u"", u""},
                    CleaningCase{"Plain", u"Reception tablet", u"Reception tablet"},
                    CleaningCase{"LeadingSeparatorsDropped", u" \t\u00A0Kiosk", u"Kiosk"},
                    CleaningCase{"TrailingSeparatorsDropped", u"Kiosk \r\n", u"Kiosk"},
                    CleaningCase{"RunsBecomeOneSpace", u"a\tb\r\n\r\nc  \u3000d", u"a b c d"},
                    CleaningCase{"ControlUnits", u"a\u0001b\u007Fc\u0085d\u009Fe", u"a b c d e"},
                    CleaningCase{"BidirectionalOverridesCannotReorder",
                                 u"Kiosk\u202Eevil\u2066x\u2069", u"Kiosk evil x"},
                    CleaningCase{"OnlySeparatorsIsEmpty", u" \t\u0001\u202A\u2028 ", u""},
                    CleaningCase{"UnpairedSurrogatesDropped",
                                 u"a\xD800"
                                 u"b\xDC00"
                                 u"c\xD83D",
                                 u"abc"},
                    CleaningCase{"PairKept", u"Phone " + emoji, u"Phone " + emoji},
                    CleaningCase{"EightyUnitsStay", repeated(u'a', 80), repeated(u'a', 80)},
                    CleaningCase{"EightyUnitsAndTrailingBlanksStay", repeated(u'a', 80) + u"  ",
                                 repeated(u'a', 80)},
                    CleaningCase{"EightyOneAreCut", repeated(u'a', 81),
                                 repeated(u'a', 79) + ellipsis},
                    CleaningCase{"PairFillingTheLastTwoUnitsStays", repeated(u'a', 78) + emoji,
                                 repeated(u'a', 78) + emoji},
                    CleaningCase{"PairWithOneUnitLeftIsDropped", repeated(u'a', 79) + emoji,
                                 repeated(u'a', 79) + ellipsis},
                    CleaningCase{"CutNeverSplitsAPair", repeated(u'a', 78) + emoji + u"b",
                                 repeated(u'a', 78) + ellipsis},
                    CleaningCase{"CutDropsTheSpaceBeforeIt", repeated(u'a', 78) + u" bc",
                                 repeated(u'a', 78) + ellipsis}),
    [](const auto& info) { return std::string(info.param.name); });

struct BaseTitleCase {
    const char* name;
    std::u16string nameVariable;
    std::u16string targetVariable;
    std::u16string expected;
};

// Named by its case in test listings, not dumped as bytes.
void PrintTo(const BaseTitleCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class ViewerBaseTitleTest : public testing::TestWithParam<BaseTitleCase> {};

TEST_P(ViewerBaseTitleTest, NamesTheRemoteDevice) {
    const std::u16string actual =
        viewerBaseTitle(GetParam().nameVariable, GetParam().targetVariable);
    EXPECT_EQ(actual, GetParam().expected) << printable(actual);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ViewerBaseTitleTest,
    testing::Values(BaseTitleCase{"NameAndTarget", u"Kiosk", u"NC-ABCDE-FG234-HJK",
                                  u"Norvu Zedezar \u2014 Kiosk (NC-ABCDE-FG234-HJK)"},
                    BaseTitleCase{"NameEqualToTarget", u"NC-ABCDE-FG234-HJK", u"NC-ABCDE-FG234-HJK",
                                  u"Norvu Zedezar \u2014 NC-ABCDE-FG234-HJK"},
                    BaseTitleCase{"EqualOnceCleaned", u"\tNC-ABCDE-FG234-HJK ",
                                  u"NC-ABCDE-FG234-HJK",
                                  u"Norvu Zedezar \u2014 NC-ABCDE-FG234-HJK"},
                    BaseTitleCase{"EqualityIsCaseSensitive", u"nc-abcde-fg234-hjk",
                                  u"NC-ABCDE-FG234-HJK",
                                  u"Norvu Zedezar \u2014 nc-abcde-fg234-hjk (NC-ABCDE-FG234-HJK)"},
                    BaseTitleCase{"BlankName", u" \r\n", u"NC-ABCDE-FG234-HJK",
                                  u"Norvu Zedezar \u2014 NC-ABCDE-FG234-HJK"},
                    BaseTitleCase{"NoTarget", u"Kiosk", u"", u"Norvu Zedezar \u2014 Kiosk"},
                    BaseTitleCase{"Neither", u"", u"\u202E", u"Norvu Zedezar"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewerTitleTest, EachModeSaysWhatTheSessionIs) {
    const std::u16string base = u"Norvu Zedezar \u2014 Kiosk";
    EXPECT_EQ(viewerTitle(base, ViewerSessionMode::interactive),
              base + u" \u2022 Encrypted interactive session");
    EXPECT_EQ(viewerTitle(base, ViewerSessionMode::viewOnly),
              base + u" \u2022 Encrypted view-only session");
    EXPECT_EQ(viewerTitle(base, ViewerSessionMode::connecting),
              base + u" \u2022 Establishing encrypted session");
    EXPECT_EQ(viewerTitle(programTitle, ViewerSessionMode::inactive),
              u"Norvu Zedezar \u2022 Session ended");
}

}  // namespace
}  // namespace norvu::runner
