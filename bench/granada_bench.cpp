// Sixty-four grenades in flight over the generated map of about 100,000 triangles: one frame's
// update of all of them (arcs, bounces against the collision grid, trails, fuses) against the
// 16.7 ms frame. The reference is the same number of plain ray casts of a frame's flight step
// on the same grid, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "app/app.h"
#include "support/geometria.h"
#include "support/tmpdir.h"
#include "xorshift.h"

using namespace qz;

namespace {

constexpr double kOrcamento = 0.0167;
constexpr float kQuadro = 1.0f / 60.0f;
constexpr int kQuadros = 60;

struct Fixture {
    test::TmpDir raiz;
    std::unique_ptr<app::App> app;
    std::vector<app::Nade> iniciais;
};

Fixture& fixture() {
    static Fixture f;
    static const bool pronto = [] {
        f.app = app::App::novo(f.raiz / "cache", "grande");
        app::App& a = *f.app;
        a.front = app::Frente::Treino;
        a.match.loaded = std::make_unique<world::Loaded>();
        a.match.loaded->scene.hero.add_tris(test::mapa_grande());
        a.match.loaded->scene.hero.prepara();
        // Thrown from eye height on every floor, up and along the ground, with fuses longer
        // than the measured second: all sixty-four stay in flight or bouncing.
        bench::Xorshift x{4242};
        for (size_t i = 0; i < app::nades_max; ++i) {
            const float andar = 3.0f * float(int(4 * x.f01()));
            const glm::vec3 p{-140 + 280 * x.f01(), andar + 1.6f, -140 + 280 * x.f01()};
            const glm::vec3 d =
                glm::normalize(glm::vec3(x.f01() - 0.5f, 0.2f + 0.5f * x.f01(), x.f01() - 0.5f));
            app::Nade n;
            n.g = app::k400_gr();
            n.g.time = 30;
            n.pos = n.arc_origin = p;
            n.dir = d;
            n.speed = n.g.throw_speed;
            n.fuse = n.g.time;
            n.mine = 1;
            f.iniciais.push_back(n);
        }
        return true;
    }();
    (void)pronto;
    return f;
}

void BM_Granadas64(benchmark::State& state) {
    Fixture& f = fixture();
    app::App& a = *f.app;
    double segundos = 0;
    size_t voando = 0;
    for (auto _ : state) {
        state.PauseTiming();
        a.nades = f.iniciais;
        a.fx.strips.clear();
        a.fx.strips.reserve(app::nades_max * kQuadros);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        for (int q = 0; q < kQuadros; ++q)
            a.update_nades(kQuadro);
        segundos += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(a.nades.data());
        state.PauseTiming();
        voando = 0;
        for (const app::Nade& n : a.nades)
            voando += n.armed == 0;
        state.ResumeTiming();
    }
    const double por_quadro = segundos / (double(state.iterations()) * kQuadros);
    state.counters["granadas"] = double(a.nades.size());
    state.counters["ainda_voando"] = double(voando);
    state.counters["us_por_quadro"] = 1e6 * por_quadro;
    state.counters["pct_de_16_7ms"] = 100.0 * por_quadro / kOrcamento;
}
BENCHMARK(BM_Granadas64)->Unit(benchmark::kMillisecond);

// The reference: one ray per grenade of a frame's flight step (18.5 m/s), from the same
// starting points, on the same grid.
void BM_RaiosReferencia(benchmark::State& state) {
    Fixture& f = fixture();
    const physics::TriGrid& g = f.app->match.loaded->scene.hero;
    const float passo = 18.5f * kQuadro + 0.05f;
    double segundos = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int q = 0; q < kQuadros; ++q)
            for (const app::Nade& n : f.iniciais) {
                auto h = g.raycast(n.pos + n.dir * (passo * float(q)), n.dir, passo);
                benchmark::DoNotOptimize(h);
            }
        segundos += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double por_quadro = segundos / (double(state.iterations()) * kQuadros);
    state.counters["us_por_quadro"] = 1e6 * por_quadro;
    state.counters["pct_de_16_7ms"] = 100.0 * por_quadro / kOrcamento;
}
BENCHMARK(BM_RaiosReferencia)->Unit(benchmark::kMillisecond);

} // namespace
