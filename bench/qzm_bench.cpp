// qzm::parse on a map-sized generated model (<build>/content, "modelos/grande.qzm"), against a
// memcpy of the same bytes into a fresh buffer, interleaved in the same iterations: the counter
// "razao" is memcpy time over parse time (higher is better).
#include <cstring>
#include <ctime>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/resource.h>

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

// This thread's processor time, the kernel's included (so a page fault taken by either side is
// charged to it): on a machine shared with other work the wall clock would charge either side
// for the other work's bursts.
double cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Page faults this thread has taken so far.
double faltas() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_minflt + u.ru_majflt);
}

// Each iteration times the parse and, beside it, a memcpy of the same bytes into a buffer taken
// from the allocator uninitialised, as a parse's output is, so both see the same machine load and
// get their memory the same way. That memory is mostly not new pages: once blocks of these sizes
// have been freed the C library keeps their pages for the next ones, so after the first
// iterations each side takes at most a page fault or two per iteration ("faltas_copia" and
// "faltas_parse" give how many). "razao" is memcpy time over parse time: 1 would be a parse as
// cheap as the copy it cannot avoid.
void BM_QzmParse(benchmark::State& state) {
    const qz::Bytes b = grande();
    if (b.empty()) {
        state.SkipWithError("fixture content missing");
        return;
    }
    double parse = 0, copia = 0, f_parse = 0, f_copia = 0;
    bool copia_antes = false;
    const auto mede_copia = [&] {
        const double f0 = faltas();
        const double t0 = cpu_ns();
        std::unique_ptr<uint8_t[]> dst(new uint8_t[b.size()]);
        std::memcpy(dst.get(), b.data(), b.size());
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
        dst.reset();
        copia += cpu_ns() - t0;
        f_copia += faltas() - f0;
    };
    for (auto _ : state) {
        // The order alternates, so neither side always finds the file's bytes warm in the cache.
        copia_antes = !copia_antes;
        if (copia_antes) mede_copia();
        const double f0 = faltas();
        const double t0 = cpu_ns();
        auto q = qz::qzm::parse(b);
        benchmark::DoNotOptimize(q);
        parse += cpu_ns() - t0;
        f_parse += faltas() - f0;
        if (!q) state.SkipWithError(q.error().c_str());
        if (!copia_antes) mede_copia();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
    state.counters["razao"] = copia / parse;
    state.counters["faltas_copia"] = f_copia / double(state.iterations());
    state.counters["faltas_parse"] = f_parse / double(state.iterations());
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
