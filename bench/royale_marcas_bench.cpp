// One frame of a battle-royale match's world markers: 400 ground items around the eye (every
// one within the 80 m box, so each gets its card and ring) and the red zone's rim, built by
// App::mode_geometry into its kept batch; as a share of the 16.7 ms frame and beside a memcpy
// of the marker bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "app/app.h"
#include "memcpy_ref.h"
#include "support/sessao.h"
#include "support/tmpdir.h"
#include "xorshift.h"

using namespace qz;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kQuadroNs = 1e9 / 60;
constexpr int kItens = 400;

void BM_MarcasRoyale(benchmark::State& state) {
    test::TmpDir raiz;
    std::unique_ptr<app::App> app = app::App::novo(raiz / "cache", "mapa");
    app::App& a = *app;
    a.online.emplace(test::sessao_sem_servidor(raiz));
    online::Online& s = *a.online;
    s.match_mode = "royale";
    bench::Xorshift x{77};
    constexpr std::array<char, 7> kinds = {'a', 'g', 'h', 's', 'v', 'w', 'm'};
    for (int i = 0; i < kItens; ++i) {
        royale::Item it;
        it.id = fmt::format("i{}", i);
        it.v = fmt::format("{}", 103000 + i);
        it.k = kinds[static_cast<size_t>(i) % kinds.size()];
        it.pos = {-75 + 150 * x.f01(), 0, -75 + 150 * x.f01()};
        s.royale.itens[it.id] = it;
    }
    s.royale.red = true;
    s.royale.red_c = {20, -30};
    s.royale.red_r = 60;
    a.camera_on = true;
    a.camera_pos = {0, 1.6f, 0};
    a.mode_geometry(); // warm: the batch keeps its storage
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        a.mode_geometry();
        benchmark::DoNotOptimize(a.lotes_modos[1].v.data());
        total += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    }
    const size_t floats = a.lotes_modos[1].v.size();
    const double ns = total / static_cast<double>(state.iterations());
    const double ref = bench::memcpy_ns(floats * sizeof(float), 200);
    state.counters["quadro_pct"] = 100 * ns / kQuadroNs;
    state.counters["x_memcpy"] = ns / ref;
    state.counters["triangulos"] = static_cast<double>(floats / 27);
    a.online.reset();
    clock::set_mono({});
}
BENCHMARK(BM_MarcasRoyale)->Unit(benchmark::kMicrosecond);

} // namespace
