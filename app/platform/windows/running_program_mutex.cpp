#include "platform/windows/running_program_mutex.h"

#include <windows.h>

namespace norvu {
namespace {

// The installer opens it by this name (runner/windows/installer/norvu_zedezar.nsi).
constexpr const wchar_t* mutexName = L"Local\\NorvuZedezar.Running.09C7A15E";

}  // namespace

RunningProgramMutex::RunningProgramMutex() : _handle(CreateMutexW(nullptr, FALSE, mutexName)) {}

RunningProgramMutex::~RunningProgramMutex() {
    if (_handle != nullptr) {
        CloseHandle(_handle);
    }
}

}  // namespace norvu
