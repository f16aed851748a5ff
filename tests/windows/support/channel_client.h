// Window-control calls sent to a program window's stand-in engine, from this process or another,
// as the application would send them; the reply's bytes come back to a window of the caller.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace norvu::windows_host::testing {

// The stand-in view inside a top-level window of the program; none when it has none.
HWND standInViewOf(HWND window);

// The reply's bytes (empty: not implemented); none when the view did not answer.
std::optional<std::string> sendCall(HWND window, std::string_view callBytes);

}  // namespace norvu::windows_host::testing
