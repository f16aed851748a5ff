// What a running process has used so far, read from /proc: processor time (user and system) and
// resident memory.
#pragma once

#include <QtGlobal>

namespace norvu::bench {

struct ProcessUsage {
    double cpuSeconds = 0;
    double residentBytes = 0;
};

// Throws std::runtime_error when the process is gone.
ProcessUsage processUsage(qint64 pid);

}  // namespace norvu::bench
