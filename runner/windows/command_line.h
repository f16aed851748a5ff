// The program's arguments as the application receives them on Windows: the process's command line
// split by the Windows rules, without the program's path, each argument in UTF-8.
#pragma once

#include <string>
#include <vector>

namespace norvu::windows_host {

// Longer arguments are cut to this many UTF-16 units.
inline constexpr std::size_t maxArgumentUnits = 32767;

// Splits the command line (as GetCommandLineW gives it) with CommandLineToArgvW and drops the
// first element. An argument that cannot be converted (an unpaired surrogate) becomes empty;
// a command line that cannot be split gives no arguments.
std::vector<std::string> argumentsOf(const wchar_t* commandLine);

}  // namespace norvu::windows_host
