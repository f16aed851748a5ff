// Starts work that nobody waits for: a screen's flow, or a call whose answer does not matter.
#pragma once

#include <QCoro/QCoroTask>

namespace norvu {

// A flow reports its own outcome, so a failure that escapes it (an unexpected one) is dropped
// here rather than ending the program.
void runDetached(QCoro::Task<void> task);
// The same for a call whose result is not looked at.
void runDetached(QCoro::Task<bool> task);

}  // namespace norvu
