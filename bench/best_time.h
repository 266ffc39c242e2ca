// The in-process timings of the benchmark's tools.
#pragma once

#include <algorithm>
#include <chrono>

// The shortest of `rounds` runs of `work`, in milliseconds.
template <class Work>
double best_ms(int rounds, Work work) {
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}
