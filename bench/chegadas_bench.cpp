// Forty other players in a match, each in an outfit of its own with a weapon: what a steady
// frame spends looking for models to load late (nothing changed, nothing asked) and on the
// kill-cam's recording (every player's pose twenty times a second), against the 16.7 ms frame.
// The reference, in the same run, is one hash look-up of each player's id and a comparison of
// its parts with themselves: the least a frame's walk over the players does.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "base/clock.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

constexpr double kOrcamento = 0.0167;
constexpr int kJogadores = 40;

std::atomic<double> g_agora{1000};

struct Fixture {
    test::TmpDir raiz;
    std::unique_ptr<app::App> app;
};

Fixture& fixture() {
    static Fixture f;
    static const bool pronto = [] {
        clock::set_mono([] { return g_agora.load(); });
        f.app = app::App::novo(f.raiz / "cache", "m");
        app::App& a = *f.app;
        a.online = online::Online::novo(f.raiz.path(), conta::Account{}, net::Net{});
        auto w = std::make_unique<world::Loaded>();
        w->charas.resize(2);
        w->catalog = std::make_shared<const Json>(Json{{"weapons", Json::array()}});
        a.match.loaded = std::move(w);
        a.model_list = {{"103004", "103004", 3}};
        online::Online& s = *a.online;
        s.my_id = "eu";
        for (int i = 0; i < kJogadores; ++i) {
            const std::string id = fmt::format("jogador-{:02}", i);
            online::Remote& r = s.remotes[id];
            r.id = id;
            r.chara = "601001";
            r.team = i % 2;
            r.parts = Json{{"Upper", "1101"}, {"Lower", "1201"}, {"Head", fmt::format("{}", i)}};
            r.weapon = "103004";
            r.fed = true;
            r.pos = glm::vec3(float(i), 0, 0);
        }
        // The first look sees every player once (and asks for nothing the catalog lacks).
        a.chara_pedidos();
        a.arma_pedidos();
        a.tardes.charas = {};
        a.tardes.armas = {};
        return true;
    }();
    (void)pronto;
    return f;
}

template <class F> void por_quadro(benchmark::State& state, F quadro) {
    double segundos = 0;
    for (auto _ : state) {
        g_agora = g_agora + 1.0 / 60;
        const auto t0 = std::chrono::steady_clock::now();
        quadro();
        segundos += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double q = segundos / double(state.iterations());
    state.counters["us_por_quadro"] = 1e6 * q;
    state.counters["pct_de_16_7ms"] = 100.0 * q / kOrcamento;
}

void BM_ProcuraTardiaParada(benchmark::State& state) {
    app::App& a = *fixture().app;
    por_quadro(state, [&] {
        a.chara_pedidos();
        a.arma_pedidos();
        benchmark::DoNotOptimize(a.tardes.charas);
    });
}
BENCHMARK(BM_ProcuraTardiaParada);

void BM_GravacaoKillcam(benchmark::State& state) {
    app::App& a = *fixture().app;
    por_quadro(state, [&] {
        a.killcam_grava();
        benchmark::DoNotOptimize(a.replay.kc.samples.size());
    });
}
BENCHMARK(BM_GravacaoKillcam);

void BM_Referencia(benchmark::State& state) {
    app::App& a = *fixture().app;
    const online::Online& s = *a.online;
    por_quadro(state, [&] {
        size_t n = 0;
        for (const auto& [id, r] : s.remotes) {
            n += a.tardes.vistos_chara.contains(id);
            n += r.parts == r.parts;
        }
        benchmark::DoNotOptimize(n);
    });
}
BENCHMARK(BM_Referencia);

} // namespace
