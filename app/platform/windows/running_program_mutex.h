// Marks a process as one of the program's for the whole of its life: a named mutex of the logon
// session that every process of the program holds (either window role, and norvu_cli). The
// installer and the uninstaller look for it, so that they never replace or remove files in use.
#pragma once

namespace norvu {

class RunningProgramMutex {
  public:
    RunningProgramMutex();
    ~RunningProgramMutex();
    RunningProgramMutex(const RunningProgramMutex&) = delete;
    RunningProgramMutex& operator=(const RunningProgramMutex&) = delete;

  private:
    // A HANDLE, kept here without <windows.h>; null where no mutex could be made, and the
    // program runs anyway.
    void* _handle;
};

}  // namespace norvu
