// qzm::parse on a map-sized generated model (<build>/content, "modelos/grande.qzm"), against a
// memcpy of the same bytes measured in the same run: the counter "x_memcpy" is how many
// memcpys of the file one parse costs.
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>

#include "base/json.h"
#include "content/qzm.h"

namespace {

qz::Bytes grande() {
    const std::string raiz = QZ_CONTENT_DIR "/";
    std::ifstream ind(raiz + "indice.json");
    const auto indice = qz::Json::parse(ind);
    std::ifstream f(raiz + indice.at("modelos/grande.qzm").at("rel").get<std::string>(),
                    std::ios::binary);
    return qz::Bytes(std::istreambuf_iterator<char>(f), {});
}

double memcpy_ns(const qz::Bytes& b) {
    qz::Bytes dst(b.size());
    constexpr int n = 50;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        std::memcpy(dst.data(), b.data(), b.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
           n;
}

void BM_QzmParse(benchmark::State& state) {
    const qz::Bytes b = grande();
    if (b.empty()) {
        state.SkipWithError("fixture content missing");
        return;
    }
    const double ref = memcpy_ns(b);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto q = qz::qzm::parse(b);
        total +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        if (!q) state.SkipWithError(q.error().c_str());
        benchmark::DoNotOptimize(q);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
    state.counters["x_memcpy"] = total / double(state.iterations()) / ref;
    state.counters["MB"] = double(b.size()) / 1e6;
}
BENCHMARK(BM_QzmParse)->Unit(benchmark::kMillisecond);

void BM_QzmCompleto(benchmark::State& state) {
    const qz::Bytes b = grande();
    for (auto _ : state)
        benchmark::DoNotOptimize(qz::qzm::completo(b));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_QzmCompleto)->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state) {
    const qz::Bytes b = grande();
    qz::Bytes dst(b.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), b.data(), b.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

} // namespace
