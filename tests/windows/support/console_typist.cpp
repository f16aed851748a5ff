// A person at a console of its own: types the text NORVU_TEST_TYPED gives ("\n" is Enter, "\x1a"
// Ctrl+Z) into a new console, runs the program there, and then writes what the console shows to its
// standard output as UTF-8 lines (each screen row up to the cursor's, without the blanks at its
// end). Exits with the program's exit code, or 255 when the program cannot be run or does not end
// in 30 s.
//   console_typist PROGRAM [ARGUMENT...]
// A tool of its own because a process gives up its own console to make one, and a test's output
// may be the console Wine made for it.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

void type(HANDLE console, const std::wstring& text) {
    std::vector<INPUT_RECORD> keys;
    for (const wchar_t character : text) {
        INPUT_RECORD key{};
        key.EventType = KEY_EVENT;
        key.Event.KeyEvent.wRepeatCount = 1;
        key.Event.KeyEvent.uChar.UnicodeChar = character == L'\n' ? L'\r' : character;
        key.Event.KeyEvent.wVirtualKeyCode = character == L'\n' ? VK_RETURN : 0;
        key.Event.KeyEvent.bKeyDown = TRUE;
        keys.push_back(key);
        key.Event.KeyEvent.bKeyDown = FALSE;
        keys.push_back(key);
    }
    DWORD written = 0;
    WriteConsoleInputW(console, keys.data(), static_cast<DWORD>(keys.size()), &written);
}

std::wstring shown(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    GetConsoleScreenBufferInfo(console, &screen);
    std::wstring rows;
    for (SHORT row = 0; row <= screen.dwCursorPosition.Y; ++row) {
        std::wstring text(static_cast<size_t>(screen.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console, text.data(), screen.dwSize.X, {0, row}, &read);
        text.resize(text.find_last_not_of(L' ') + 1);
        rows += text + L"\n";
    }
    return rows;
}

void writeUtf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()),
              &written, nullptr);
}

HANDLE openConsole(const wchar_t* name) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inheritable, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

int wmain() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (count < 2) {
        return 255;
    }
    FreeConsole();
    if (!AllocConsole()) {
        writeUtf8(L"console_typist: no console: " + std::to_wstring(GetLastError()) + L"\n");
        return 255;
    }
    const HANDLE input = openConsole(L"CONIN$");
    const HANDLE output = openConsole(L"CONOUT$");
    std::wstring typed(32767, L'\0');
    typed.resize(GetEnvironmentVariableW(L"NORVU_TEST_TYPED", typed.data(), 32767));
    type(input, typed);

    std::wstring commandLine;
    for (int i = 1; i < count; ++i) {
        commandLine += std::wstring(i == 1 ? L"" : L" ") + L"\"" + arguments[i] + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        writeUtf8(L"console_typist: cannot run " + commandLine + L"\n");
        return 255;
    }
    DWORD exitCode = 255;
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &exitCode);
    } else {
        TerminateProcess(process.hProcess, 255);
    }
    writeUtf8(shown(output));
    return static_cast<int>(exitCode);
}
