/*
 * Checks how a device id is built from raw symbols, normalized and matched by a strict and a
 * looser pattern.
 */
#include "base/device_id.h"

#include "base/failures.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

TEST(DeviceId, GroupsThirteenSymbolsOfItsAlphabet) {
    EXPECT_EQ(DeviceId::fromSymbols("26TMPXWF5BAB2").text(), "NC-26TMP-XWF5B-AB2");
    // Twelve symbols, fourteen symbols, a 1 in last place, and a lowercase b followed by O: wrong
    // length and wrong symbols both throw.
    for (const char* symbols :
         {"26TMPXWF5BAB", "26TMPXWF5BAB22", "26TMPXWF5BAB1", "26TMPXWF5BAbO"}) {
        EXPECT_THROW(DeviceId::fromSymbols(symbols), ArgumentError) << symbols;
    }
}

TEST(DeviceId, EveryGeneratedIdMatchesBothPatterns) {
    const QString symbols = QString::fromLatin1(DeviceId::alphabet).left(DeviceId::symbolCount);
    const QString id = DeviceId::fromSymbols(symbols).text();
    EXPECT_TRUE(DeviceId::pattern().match(id).hasMatch());
    EXPECT_TRUE(DeviceId::looseQueryPattern().match(id).hasMatch());
    EXPECT_EQ(DeviceId::normalize(id).text(), id);
}

TEST(DeviceId, TheLoosePatternAcceptsLettersTheAlphabetLeavesOut) {
    EXPECT_FALSE(DeviceId::pattern().match("NC-IIIII-OOOOO-III").hasMatch());
    EXPECT_TRUE(DeviceId::looseQueryPattern().match("NC-IIIII-OOOOO-III").hasMatch());
    EXPECT_FALSE(DeviceId::looseQueryPattern().match("NC-00000-11111-000").hasMatch());
}

}  // namespace
}  // namespace norvu
