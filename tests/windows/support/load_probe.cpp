// Code that must never be loaded: as a library (a GStreamer plug-in, an OpenSSL module) or as a
// program (a powershell.exe in the current folder), it leaves a line in the file
// NORVU_TEST_LOAD_MARKER names, so a test sees it was run. As a program it also answers a firmware
// serial the program would take, as a planted PowerShell would.
#include <windows.h>

#include <cstdio>

namespace {

void leaveMark() {
    wchar_t marker[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"NORVU_TEST_LOAD_MARKER", marker, MAX_PATH) == 0) {
        return;
    }
    HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    char module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
    DWORD written = 0;
    WriteFile(file, module, length, &written, nullptr);
    WriteFile(file, "\r\n", 2, &written, nullptr);
    CloseHandle(file);
}

}  // namespace

#ifdef NORVU_LOAD_PROBE_LIBRARY
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        leaveMark();
    }
    return TRUE;
}
#else
int main() {
    leaveMark();
    std::fputs("PLANTED-SERIAL-4711\r\n", stdout);
    return 0;
}
#endif
