// One frame of the escape overlay at its fullest: the intro panel with the kind's line and the
// countdown, both banners, and the dinosaur choice's three buttons; as a share of the 16.7 ms
// frame and beside a memcpy of the glyph quads it lays out, measured in the same run.
#include <chrono>
#include <optional>

#include <benchmark/benchmark.h>

#include "fonte.h"
#include "memcpy_ref.h"
#include "ui/sobre_modos.h"
#include "ui/text.h"
#include "ui/ui.h"

using namespace qz;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kQuadroNs = 1e9 / 60;

void BM_FugaQuadro(benchmark::State& state) {
    std::optional<text::Font> principal = bench::fonte_principal(state);
    if (!principal) return;
    text::Font& fonte = *principal;
    const std::array<modos::Especie, 4> especies = {{{"Dino A", "Arranhar", "Morder"},
                                                     {"Dino B", "Espinho", "Gás"},
                                                     {"Dino C", "Morder", "Explodir"},
                                                     {"Dino D", "Morder", "Morder"}}};
    modos::FugaVista f{.especies = especies,
                       .intro = true,
                       .c = 0,
                       .time_dino = true,
                       .tipo = 1,
                       .proximo = 2,
                       .janela = 1e9f,
                       .faixa1 = modos::Faixa1{"Stop the human from escaping!", 0, 1e9f},
                       .faixa2 = modos::Faixa2{"VITÓRIA", true, 1e9f}};
    ui::Ui u = ui::Ui::novo(fonte, 1280, 720);
    double total = 0;
    float t = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        u.quads.clear();
        u.texts.clear();
        u.hits.clear();
        f.t = t;
        modos::fuga(u, f);
        benchmark::DoNotOptimize(u.texts.data());
        total += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        t = t < 5 ? t + 1.0f / 60 : 0;
    }
    const double ns = total / static_cast<double>(state.iterations());
    const double ref = bench::memcpy_ns(u.texts.size() * sizeof(text::TQuad), 2000);
    state.counters["quadro_pct"] = 100 * ns / kQuadroNs;
    state.counters["x_memcpy"] = ns / ref;
    state.counters["glifos"] = static_cast<double>(u.texts.size());
}
BENCHMARK(BM_FugaQuadro);

} // namespace
