// "powershell.exe" for a Wine prefix, which has none: it answers the two queries the program
// makes for its hardware identity, as Windows PowerShell does (in its console's output code page),
// and refuses any other command line, so a changed query fails the tests rather than passing
// unseen. The BIOS serial is answered as many virtual machines answer it, a placeholder the
// program must not use, unless NORVU_TEST_BIOS_SERIAL gives one; the machine GUID is the
// prefix's own.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::wstring serialQuery = L"(Get-CimInstance -ClassName Win32_BIOS).SerialNumber";
const std::wstring guidQuery =
    L"(Get-ItemProperty -Path 'HKLM:\\SOFTWARE\\Microsoft\\Cryptography').MachineGuid";

std::wstring machineGuid() {
    wchar_t value[128] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                     RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value,
                     &size) != ERROR_SUCCESS) {
        return {};
    }
    return value;
}

std::wstring biosSerial() {
    wchar_t value[256] = {};
    const DWORD length = GetEnvironmentVariableW(L"NORVU_TEST_BIOS_SERIAL", value, 256);
    return length > 0 && length < 256 ? std::wstring(value, length)
                                      : std::wstring(L"To be filled by O.E.M.");
}

// PowerShell writes to a pipe in its console's output code page; a console of its own starts with
// the OEM one.
void print(const std::wstring& text) {
    const UINT console = GetConsoleOutputCP();
    const UINT codePage = console != 0 ? console : CP_OEMCP;
    const std::wstring line = text + L"\r\n";
    std::string encoded(line.size() * 4, '\0');
    encoded.resize(static_cast<size_t>(
        WideCharToMultiByte(codePage, 0, line.c_str(), static_cast<int>(line.size()),
                            encoded.data(), static_cast<int>(encoded.size()), nullptr, nullptr)));
    std::fwrite(encoded.data(), 1, encoded.size(), stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::vector<std::wstring> arguments(argv + 1, argv + argc);
    const std::vector<std::wstring> expectedStart = {L"-NoLogo", L"-NoProfile", L"-NonInteractive",
                                                     L"-Command"};
    if (arguments.size() != 5 ||
        !std::equal(expectedStart.begin(), expectedStart.end(), arguments.begin())) {
        std::fputs("powershell stand-in: unexpected command line\n", stderr);
        return 2;
    }
    if (arguments[4] == serialQuery) {
        print(biosSerial());
        return 0;
    }
    if (arguments[4] == guidQuery) {
        const std::wstring guid = machineGuid();
        if (guid.empty()) {
            return 1;
        }
        print(guid);
        return 0;
    }
    std::fputs("powershell stand-in: unexpected query\n", stderr);
    return 2;
}
