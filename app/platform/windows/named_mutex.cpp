/*
 * Creates the mutex unowned and reads the last error straight after, before another call can
 * overwrite it.
 */
#include "platform/windows/named_mutex.h"

#include <windows.h>

namespace norvu {

NamedMutex::NamedMutex(const wchar_t* name)
    : _handle(CreateMutexW(nullptr, FALSE, name)),
      _existed(GetLastError() == ERROR_ALREADY_EXISTS) {}

NamedMutex::~NamedMutex() {
    if (_handle != nullptr) {
        CloseHandle(_handle);
    }
}

}  // namespace norvu
