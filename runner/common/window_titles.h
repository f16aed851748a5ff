// The titles of the program's windows: the viewer window's base title from its launch
// environment, cleaned so that another program's text cannot break or reorder it, and the titles
// that the viewer session modes give. Plain C++ in UTF-16, shared by the Linux and Windows hosts.
#pragma once

#include "window_control.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace norvu::runner {

inline constexpr std::u16string_view programTitle = u"Norvu Zedezar";
inline constexpr std::size_t maxTitlePartUnits = 80;

// A separator: a control unit, a bidirectional control, or white space.
bool isTitleSeparator(char16_t unit);

// One launch variable's value made fit for a title: separators at the start dropped, each run of
// them elsewhere one space, unpaired surrogates dropped, trailing spaces removed, and at most 80
// units, ending in "…" when the value did not fit (a surrogate pair is never split).
std::u16string cleanTitlePart(std::u16string_view value);

// "Norvu Zedezar — NAME (TARGET)", or with only the one of them that says something, from the
// raw values of the name and target launch variables.
std::u16string viewerBaseTitle(std::u16string_view name, std::u16string_view target);

// The base title followed by " • " and what the mode says.
std::u16string viewerTitle(std::u16string_view baseTitle, ViewerSessionMode mode);

}  // namespace norvu::runner
