// At most one main window per login session and display: a lock on a file in the session's
// runtime folder, held for the life of the process and released by the kernel however it ends,
// so that a crash never leaves a stale lock.
#pragma once

#include <QString>

#include <optional>

namespace norvu::linux_host {

class SingleInstanceLock {
  public:
    enum class Outcome {
        acquired,       // this process is the main window
        heldElsewhere,  // another process is: hand over to it
        unavailable     // no lock could be made: start unprotected
    };

    // Tries to take the lock for the display.
    explicit SingleInstanceLock(const QString& display);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    Outcome outcome() const { return _outcome; }

  private:
    int _file = -1;
    Outcome _outcome = Outcome::unavailable;
};

}  // namespace norvu::linux_host
