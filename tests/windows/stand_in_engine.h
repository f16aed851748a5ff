// A stand-in for the UI toolkit's engine, a fixture of the Windows program's tests and of running
// it under Wine: its view is a plain child window that paints a caption, its frames are "rendered"
// when a redraw is asked for, and it takes window-control calls from outside.
//
// Another process (or this one) sends the view a WM_COPYDATA tagged `channelMessageTag` whose
// bytes are an encoded call and whose wParam is a window to answer; the stand-in hands the call to
// the window-control channel's handler as the application would and sends the reply's bytes back
// to that window the same way (no bytes: not implemented, or no handler).
//
// Entry-point arguments it reads: `--stand-in-engine-fails` makes the engine fail to start.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace norvu::windows_host::stand_in {

inline constexpr const wchar_t* viewClassName = L"NorvuZedezarStandInView";
inline constexpr ULONG_PTR channelMessageTag = 0x4E5A4300;
inline constexpr const char* engineFailsSwitch = "--stand-in-engine-fails";

// In this process, "plug-in ← registrar name" for each registration, in order.
std::vector<std::string> registrations();
// In this process, how often the engine was asked to reload the system fonts.
int fontReloads();

}  // namespace norvu::windows_host::stand_in
