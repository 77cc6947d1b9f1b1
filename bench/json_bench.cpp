// The one reader of outside JSON, `json::le`, against the library's default tree
// (`nlohmann::json::parse`, keys in a sorted map) on the same bytes, interleaved in the same
// iterations:
// - a flat object of 20k, 80k and 320k keys (about 0.2, 0.9 and 3.7 MB), the shape of a catalog
//   keyed by item id;
// - the fixture catalogs (<build>/content, every "static:game/*.json"), read one after another.
// The counter "razao" is the default tree's time over json::le's: 1 is a read as fast as the
// plain parse, higher is better.
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json.h"

namespace {

// This thread's processor time: on a machine shared with other work the wall clock would
// charge either side for the other work's bursts.
double cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// {"100000":0,"100001":1,...}: n distinct keys with small numbers, about 11.5 bytes a member.
std::string plano(int n) {
    std::string s = "{";
    for (int i = 0; i < n; ++i)
        s += fmt::format("{}\"{}\":{}", i ? "," : "", 100000 + i, i % 100);
    s += "}";
    return s;
}

std::vector<std::string> catalogos() {
    const std::string raiz = QZ_CONTENT_DIR "/";
    std::ifstream ind(raiz + "indice.json");
    const auto indice = nlohmann::json::parse(ind, nullptr, false);
    std::vector<std::string> r;
    if (!indice.is_object()) return r;
    for (const auto& [k, v] : indice.items()) {
        if (!k.starts_with("static:game/") || !k.ends_with(".json")) continue;
        std::ifstream f(raiz + v.at("rel").get<std::string>(), std::ios::binary);
        r.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return r;
}

// Each iteration reads every document with both readers, alternating which goes first, and
// frees the trees outside the timed parts.
void compara(benchmark::State& state, const std::vector<std::string>& docs) {
    double le = 0, ref = 0;
    bool ref_antes = false;
    size_t bytes = 0;
    for (const std::string& d : docs)
        bytes += d.size();
    const auto mede_ref = [&] {
        std::vector<nlohmann::json> arvores;
        arvores.reserve(docs.size());
        const double t0 = cpu_ns();
        for (const std::string& d : docs)
            arvores.push_back(nlohmann::json::parse(d));
        ref += cpu_ns() - t0;
        benchmark::DoNotOptimize(arvores.data());
    };
    for (auto _ : state) {
        ref_antes = !ref_antes;
        if (ref_antes) mede_ref();
        std::vector<qz::Json> arvores;
        arvores.reserve(docs.size());
        const double t0 = cpu_ns();
        for (const std::string& d : docs) {
            auto r = qz::json::le(d);
            if (!r) {
                state.SkipWithError(r.error().c_str());
                return;
            }
            arvores.push_back(std::move(*r));
        }
        le += cpu_ns() - t0;
        benchmark::DoNotOptimize(arvores.data());
        if (!ref_antes) mede_ref();
    }
    state.counters["razao"] = ref / le;
    state.counters["le_ms"] = le / double(state.iterations()) / 1e6;
    state.counters["ref_ms"] = ref / double(state.iterations()) / 1e6;
    state.SetBytesProcessed(int64_t(bytes) * int64_t(state.iterations()));
}

void BM_ObjetoPlano(benchmark::State& state) {
    compara(state, {plano(static_cast<int>(state.range(0)))});
}
BENCHMARK(BM_ObjetoPlano)->Arg(20000)->Arg(80000)->Arg(320000)->Unit(benchmark::kMillisecond);

void BM_Catalogos(benchmark::State& state) {
    const std::vector<std::string> docs = catalogos();
    if (docs.empty()) {
        state.SkipWithError("fixture content missing");
        return;
    }
    compara(state, docs);
}
BENCHMARK(BM_Catalogos)->Unit(benchmark::kMicrosecond);

} // namespace
