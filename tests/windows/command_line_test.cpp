// The arguments the application receives on Windows, from command lines as Windows gives them.
#include "command_line.h"

#include <gtest/gtest.h>

namespace norvu::windows_host {
namespace {

using Arguments = std::vector<std::string>;

TEST(ArgumentsOfTest, SplitsByTheWindowsRulesWithoutTheProgram) {
    EXPECT_EQ(argumentsOf(L"norvu_zedezar.exe"), Arguments{});
    EXPECT_EQ(argumentsOf(L"\"C:\\Program Files\\Norvu\\norvu_zedezar.exe\" --norvu-viewer-window"),
              Arguments{"--norvu-viewer-window"});
    EXPECT_EQ(argumentsOf(L"p.exe \"two words\" a\\\"b c\\\\\\\"d"),
              (Arguments{"two words", "a\"b", "c\\\"d"}));
}

TEST(ArgumentsOfTest, GivesUtf8AndEmptyTextForWhatCannotBeConverted) {
    EXPECT_EQ(argumentsOf(L"p.exe Gr\u00FC\u00DFe \U0001F600"), (Arguments{"Gr\xC3\xBC\xC3\x9F"
                                                                           "e",
                                                                           "\xF0\x9F\x98\x80"}));
    // An unpaired surrogate cannot be UTF-8; the argument after it still arrives.
    const std::wstring unpaired = std::wstring(L"p.exe a") + wchar_t(0xD800) + L"b next";
    EXPECT_EQ(argumentsOf(unpaired.c_str()), (Arguments{"", "next"}));
}

TEST(ArgumentsOfTest, CutsAnArgumentAt32767Units) {
    const std::wstring line = L"p.exe " + std::wstring(40000, L'x') + L" after";
    const Arguments arguments = argumentsOf(line.c_str());
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[0], std::string(maxArgumentUnits, 'x'));
    EXPECT_EQ(arguments[1], "after");
}

}  // namespace
}  // namespace norvu::windows_host
