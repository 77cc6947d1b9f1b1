// The session's most weapons on the ground (512) over the generated map of about 100,000
// triangles, against the 16.7 ms frame: the frame that settles all of them on the floor (one
// ray each), and a steady frame (expiry, the pick-up scan, their figures for the world pass).
// The reference is the same number of plain downward ray casts on the same grid, in the same
// run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "app/app.h"
#include "base/chan.h"
#include "base/settings.h"
#include "support/geometria.h"
#include "support/tmpdir.h"
#include "xorshift.h"

using namespace qz;

namespace {

constexpr double kOrcamento = 0.0167;

struct Fixture {
    test::TmpDir raiz;
    std::unique_ptr<app::App> app;
    Sender<net::In> in;
    Receiver<net::Out> out;
    std::vector<wdrop::Item> iniciais;
};

Fixture& fixture() {
    static Fixture f;
    static const bool pronto = [] {
        f.app = app::App::novo(f.raiz / "cache", "grande");
        app::App& a = *f.app;
        a.front = app::Frente::Online;
        a.match.loaded = std::make_unique<world::Loaded>();
        a.match.loaded->scene.hero.add_tris(test::mapa_grande());
        a.match.loaded->scene.hero.prepara();
        auto [otx, orx] = chan<net::Out>();
        auto [itx, irx] = chan<net::In>();
        f.in = std::move(itx);
        f.out = std::move(orx);
        a.online = online::Online::novo(f.raiz.path(), conta::Account{},
                                        net::Net{std::move(otx), std::move(irx)});
        a.player.emplace(glm::vec3(1000, 0, 1000)); // out of reach of every one
        a.camera_on = true;
        a.model_list = {{"m4a1", "103004", 1}};
        // Dropped on every floor, a metre up, with lifetimes past the measured run.
        bench::Xorshift x{512};
        for (size_t i = 0; i < settings::wdrop_max; ++i) {
            wdrop::Item it;
            it.id = static_cast<int64_t>(i) + 1;
            it.weapon = 103004;
            it.class_ = 1;
            const float andar = 3.0f * float(int(4 * x.f01()));
            it.pos = {-140 + 280 * x.f01(), andar + 1.0f, -140 + 280 * x.f01()};
            it.expiry = 1e9f;
            f.iniciais.push_back(it);
        }
        return true;
    }();
    (void)pronto;
    return f;
}

void conta(benchmark::State& state, double segundos) {
    const double por_quadro = segundos / double(state.iterations());
    state.counters["us_por_quadro"] = 1e6 * por_quadro;
    state.counters["pct_de_16_7ms"] = 100.0 * por_quadro / kOrcamento;
}

void BM_ChaoAssenta512(benchmark::State& state) {
    Fixture& f = fixture();
    app::App& a = *f.app;
    double segundos = 0;
    for (auto _ : state) {
        state.PauseTiming();
        a.online->wdrop.itens = f.iniciais;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        a.dropped_weapons();
        segundos += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(a.online->wdrop.itens.data());
    }
    conta(state, segundos);
}
BENCHMARK(BM_ChaoAssenta512)->Unit(benchmark::kMicrosecond);

void BM_ChaoQuadro512(benchmark::State& state) {
    Fixture& f = fixture();
    app::App& a = *f.app;
    a.online->wdrop.itens = f.iniciais;
    a.dropped_weapons(); // settled once
    double segundos = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        a.dropped_weapons();
        a.figures();
        segundos += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(a.world_figs.data());
    }
    state.counters["figuras"] = double(a.world_figs.size());
    conta(state, segundos);
}
BENCHMARK(BM_ChaoQuadro512)->Unit(benchmark::kMicrosecond);

// The reference: the settling frame's 512 downward rays alone.
void BM_RaiosReferencia512(benchmark::State& state) {
    Fixture& f = fixture();
    const physics::TriGrid& g = f.app->match.loaded->scene.hero;
    double segundos = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const wdrop::Item& i : f.iniciais) {
            auto h = g.raycast(i.pos + glm::vec3(0, 1, 0), {0, -1, 0}, 6.0f);
            benchmark::DoNotOptimize(h);
        }
        segundos += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    conta(state, segundos);
}
BENCHMARK(BM_RaiosReferencia512)->Unit(benchmark::kMicrosecond);

} // namespace
