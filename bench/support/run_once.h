// A benchmark whose one iteration is a whole measurement of separate processes, timed by the
// wall clock: a failure skips the benchmark with its message rather than ending the program.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <exception>
#include <functional>

namespace norvu::bench {

// Runs `measure` as the benchmark's iteration; false when it threw.
inline bool runOnce(benchmark::State& state, const std::function<void()>& measure) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        try {
            measure();
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return false;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return true;
}

}  // namespace norvu::bench
