#pragma once

namespace norvu::bench {

// Raises the soft open-file limit to the hard one: a storm of connections needs a file per socket
// on both ends, and the soft limit is often 1024.
void raiseOpenFileLimit();

}  // namespace norvu::bench
