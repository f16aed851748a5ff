/*
 * Turns a command line into UTF-8 arguments: Windows splits it, then each piece is cut to the
 * limit and converted by itself, so one that fails leaves the others and their positions
 * unchanged.
 */
#include "command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <memory>

namespace norvu::windows_host {

namespace {

// Empty when the text is not valid UTF-16.
std::string utf8(const wchar_t* text, std::size_t units) {
    // WideCharToMultiByte fails on a length of 0.
    if (units == 0) {
        return {};
    }
    const int length = static_cast<int>(units);
    // This call only measures: "é" is one unit but gives 2 bytes. With an explicit length, no
    // terminating null is counted.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string converted(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, converted.data(), size,
                        nullptr, nullptr);
    return converted;
}

}  // namespace

std::vector<std::string> argumentsOf(const wchar_t* commandLine) {
    int count = 0;
    // The pointers and their strings share one block, so a single LocalFree releases them all.
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> split(
        CommandLineToArgvW(commandLine, &count), &LocalFree);
    std::vector<std::string> arguments;
    if (!split) {
        return arguments;
    }
    for (int index = 1; index < count; ++index) {
        const wchar_t* argument = split.get()[index];
        arguments.push_back(utf8(argument, std::min(wcslen(argument), maxArgumentUnits)));
    }
    return arguments;
}

}  // namespace norvu::windows_host
