// Waiting on the Qt event loop in a benchmark: the loop runs while a condition is checked, and a
// wait that passes its limit ends the measurement with an exception rather than a hang.
#pragma once

#include <chrono>
#include <functional>

namespace norvu::bench {

inline constexpr std::chrono::milliseconds setupLimit{10000};

// Runs the event loop until `done` holds; throws std::runtime_error(`what`) when `limit` passes
// first.
void waitUntil(const std::function<bool()>& done, const char* what,
               std::chrono::milliseconds limit = setupLimit);

}  // namespace norvu::bench
