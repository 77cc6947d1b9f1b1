// The reference the benchmarks set a copy-like cost beside: nanoseconds per memcpy of `bytes`,
// averaged over `n` copies from one buffer to another (both touched before the clock starts).
#pragma once
#include <chrono>
#include <cstddef>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

namespace qz::bench {

inline double memcpy_ns(size_t bytes, int n) {
    std::vector<char> src(bytes, 0x5A), dst(bytes);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
           n;
}

} // namespace qz::bench
