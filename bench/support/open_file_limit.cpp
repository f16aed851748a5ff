/*
 * Lifts the process's soft file limit when it is below the hard one, ignoring failures.
 */
#include "open_file_limit.h"

#include <sys/resource.h>

namespace norvu::bench {

void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace norvu::bench
