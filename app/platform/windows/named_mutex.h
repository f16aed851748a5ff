// A named mutex of the logon session, held (not owned) for the life of the object: other
// processes see by its name that this one runs. Windows releases it however the process ends.
#pragma once

namespace norvu {

// Held by every process of the program (either window role, and norvu_cli); the installer and the
// uninstaller look for it, so that they never replace or remove files in use.
inline constexpr const wchar_t* runningProgramMutexName = L"Local\\NorvuZedezar.Running.09C7A15E";

class NamedMutex {
  public:
    explicit NamedMutex(const wchar_t* name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Another process made it first. False where no mutex could be made: the program runs anyway.
    bool heldElsewhere() const { return _handle != nullptr && _existed; }

  private:
    void* _handle;  // a HANDLE, kept here without <windows.h>
    bool _existed;
};

}  // namespace norvu
