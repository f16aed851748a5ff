// norvu_cli.exe in a console as a person meets it: letters of any script typed and shown as they
// are, and a console closed under a live session ending that session before the process ends.
#include "support/program_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace norvu::windows_host::testing {
namespace {

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

// norvu_cli.exe run in a console of its own with the text typed into it; what the console then
// shows, a row a line.
ToolRun runInConsole(const std::wstring& typed, const std::vector<std::wstring>& arguments) {
    std::vector<std::wstring> command = {binPath(L"norvu_cli.exe")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runTool(L"..\\test-tools\\console_typist.exe", command, {{L"NORVU_TEST_TYPED", typed}});
}

bool showsRow(const ToolRun& run, const std::wstring& row) {
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line == utf8(row)) {
            return true;
        }
    }
    return false;
}

TEST(ConsoleTest, LettersOfAnyScriptAreReadAndShownAsTyped) {
    const std::wstring text = L"Grüße aus Łódź, Ελλάδα und Москва";
    // Typed with spaces, shown as the tool writes a message back: without them.
    const ToolRun decode = runInConsole(
        L"{ \"v\": 1, \"t\": \"pasteText\", \"seq\": 7, \"text\": \"" + text + L"\" }\n\x1a\n",
        {L"control-decode"});
    EXPECT_EQ(decode.exitCode, 0u);
    EXPECT_TRUE(
        showsRow(decode, L"{\"v\":1,\"t\":\"pasteText\",\"seq\":7,\"text\":\"" + text + L"\"}"))
        << decode.output;

    // A password typed unseen gives the proof that the same password gives as UTF-8.
    const ToolRun proof = runInConsole(L"Żółć-Київ-Αθήνα\n",
                                       {L"proof", L"--device-id", L"NC-26TMP-XWF5B-AB2", L"--nonce",
                                        std::wstring(32, L'n'), L"--session", L"session-1"});
    EXPECT_EQ(proof.exitCode, 0u);
    EXPECT_TRUE(
        showsRow(proof, L"d398a3ac36c00a74cede95942a60399500e53520f4ea0478c24a77951e16783f"))
        << proof.output;
    EXPECT_EQ(proof.output.find(utf8(L"Київ")), std::string::npos) << "the password was shown";
}

// Sends the console's close event to a process as Windows does, through a thread started in it
// at CtrlRoutine, and then does what Windows does: once the handlers have returned, it ends the
// process there and then. (A thread stopped by the process's own end carries the process's exit
// code, not CtrlRoutine's 1.)
void closeConsoleOf(HANDLE process) {
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
    ASSERT_NE(routine, nullptr);
    const HANDLE thread = CreateRemoteThread(
        process, nullptr, 0, routine,
        reinterpret_cast<void*>(static_cast<std::uintptr_t>(CTRL_CLOSE_EVENT)), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, 30000);
    DWORD returned = 0;
    GetExitCodeThread(thread, &returned);
    CloseHandle(thread);
    if (returned == 1 && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process, STATUS_CONTROL_C_EXIT);
    }
}

// What a process writes to a pipe, gathered by a thread of its own.
class Output {
  public:
    Output() {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        CreatePipe(&_readEnd, &_writeEnd, &inheritable, 0);
        SetHandleInformation(_readEnd, HANDLE_FLAG_INHERIT, 0);
    }
    ~Output() {
        closeWriteEnd();
        if (_reader.joinable()) {
            _reader.join();
        }
        CloseHandle(_readEnd);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    HANDLE writeEnd() const { return _writeEnd; }
    // Once the process holds its own copy of the write end.
    void startReading() {
        closeWriteEnd();
        _reader = std::thread([this] {
            char buffer[4096];
            DWORD read = 0;
            while (ReadFile(_readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) {
                const std::lock_guard lock(_mutex);
                _text.append(buffer, read);
            }
        });
    }
    bool contains(const std::string& part) {
        const std::lock_guard lock(_mutex);
        return _text.find(part) != std::string::npos;
    }

  private:
    void closeWriteEnd() {
        if (_writeEnd != nullptr) {
            CloseHandle(_writeEnd);
            _writeEnd = nullptr;
        }
    }

    HANDLE _readEnd = nullptr;
    HANDLE _writeEnd = nullptr;
    std::mutex _mutex;
    std::string _text;
    std::thread _reader;
};

std::string brokerLog() {
    std::ifstream file(std::getenv("NORVU_TEST_BROKER_LOG"));
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The ID of the latest session the broker started to the device.
std::string latestSessionTo(const std::string& device) {
    const std::string log = brokerLog();
    const std::regex started("session (\\S+) started: .* to " + device + " ");
    std::string session;
    for (auto match = std::sregex_iterator(log.begin(), log.end(), started);
         match != std::sregex_iterator(); ++match) {
        session = (*match)[1];
    }
    return session;
}

TEST(ConsoleTest, AConsoleClosedUnderASessionEndsItBeforeTheProcessEnds) {
    const std::wstring device = remoteDevices().at(0);
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inputRead = nullptr;
    HANDLE inputWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&inputRead, &inputWrite, &inheritable, 0));
    SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
    Output output;
    ToolProcess view(L"norvu_cli.exe", {L"view", device, L"--brokers", L"ws://127.0.0.1:8787/ws"},
                     {inputRead, output.writeEnd(), GetStdHandle(STD_ERROR_HANDLE)});
    CloseHandle(inputRead);
    output.startReading();
    ASSERT_TRUE(view.started());
    const std::string password = "pass " + std::string(device.begin(), device.end()) + "\n";
    DWORD written = 0;
    WriteFile(inputWrite, password.data(), static_cast<DWORD>(password.size()), &written, nullptr);
    ASSERT_TRUE(eventually([&] { return output.contains("\tviewing\tok\t"); }, 30s));
    const std::string session = latestSessionTo(std::string(device.begin(), device.end()));
    ASSERT_FALSE(session.empty());

    closeConsoleOf(view.handle());
    EXPECT_EQ(view.exitCode(), 0u);
    EXPECT_NE(brokerLog().find("session " + session + " ended by "), std::string::npos)
        << brokerLog();
    CloseHandle(inputWrite);
}

}  // namespace
}  // namespace norvu::windows_host::testing
