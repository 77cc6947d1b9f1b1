// The frame step of the most bots the server may hand this client (32) on the fixture map
// "teste": each moved with the mover, its goal, target, sight line, shots with their wall traces
// and hit tests, and its state entry fed into the session, against the 60 Hz frame, with what they
// send taken off the connection's queue. The same 32 bots moved by the mover alone are the
// reference. The map is read straight from the generated content folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "bots_mapa.h"
#include "gfx/gpu.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

constexpr int kBots = 32;

struct Fixture {
    test::TmpDir raiz;
    std::unique_ptr<app::App> app;
    Receiver<net::Out> saida;
    std::string erro;
};

void prepara(Fixture& f) {
    f.erro = bench::treino_no_mapa(f.raiz.path(), 0, f.app);
    if (!f.app) return;
    app::App& a = *f.app;
    a.front = app::Frente::Online;
    auto [otx, orx] = chan<net::Out>();
    f.saida = std::move(orx);
    net::Net n;
    n.tx = std::move(otx);
    a.online = online::Online::novo(f.raiz.path(), conta::Account{}, std::move(n));
    online::Online& s = *a.online;
    s.my_id = "eu";
    s.team = 0;
    s.match_mode = "dm";
    a.match.loaded->charas.resize(2);
    // Two spawn rows of the open floor, one per team, and the local player between them.
    for (int i = 0; i < 8; ++i) {
        a.match.loaded->scene.spawns.push_back({-7.f + 2.f * i, 0.f, -8.5f, 0.f, 1});
        a.match.loaded->scene.spawns.push_back({-7.f + 2.f * i, 0.f, 2.5f, 3.14f, 0});
    }
    a.player.emplace(glm::vec3(0, 0, -3));
    for (int i = 0; i < kBots; ++i) {
        const std::string id = fmt::format("bot{}", i);
        online::Remote& r = s.remotes[id];
        r.id = id;
        r.team = i % 2;
        s.owned_bots.insert(id);
        s.bot_weapons[id] = "m4a1";
    }
    // The bots made, then held on their spawn points: walking toward the player they would end
    // up inside it, too near to shoot. A second of play: they aim and fire.
    a.owned_bots(1.f / 60);
    for (auto& [id, b] : a.bots_proprios)
        b.stand_still = true;
    for (int i = 0; i < 60; ++i) {
        a.owned_bots(1.f / 60);
        while (f.saida.try_recv()) {
        }
    }
}

Fixture& fixture() {
    static Fixture f;
    static const bool pronta = (prepara(f), true);
    (void)pronta;
    return f;
}

std::map<std::string, double> g_quadro;

void BM_BotsDoCliente32(benchmark::State& state) {
    Fixture& f = fixture();
    size_t enviadas = 0;
    bench::mede(state, f.app ? f.erro : "sem jogo: " + f.erro, g_quadro, "donos", [&] {
        f.app->owned_bots(1.f / 60);
        while (f.saida.try_recv())
            ++enviadas;
    });
    // Messages (shots, hits) sent per frame: that the bots did fight.
    if (state.iterations() > 0)
        state.counters["msgs_por_quadro"] =
            static_cast<double>(enviadas) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BotsDoCliente32)->Unit(benchmark::kMicrosecond);

// The reference: the same bots moved without goals, targets, shots or state entries.
void BM_SoOMover32(benchmark::State& state) {
    Fixture& f = fixture();
    bench::mede(state, f.app ? f.erro : "sem jogo: " + f.erro, g_quadro, "mover", [&] {
        app::App& a = *f.app;
        const world::Loaded& w = *a.match.loaded;
        for (auto& [id, b] : a.bots_proprios)
            b.update(w.scene.hero, a.match.regras, w.clips_male, w.charas[0].skeleton, false,
                     1.f / 60, 999.f);
    });
}
BENCHMARK(BM_SoOMover32)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_quadro.contains("donos") && g_quadro.contains("mover"))
        std::printf("32 bots do cliente: %.3f ms por quadro (%.2f%% de 16,7 ms); so o mover: "
                    "%.3f ms (%.2f%%)\n",
                    g_quadro["donos"] * 1e3, 100.0 * g_quadro["donos"] / bench::orcamento,
                    g_quadro["mover"] * 1e3, 100.0 * g_quadro["mover"] / bench::orcamento);
    else
        std::printf("mapa teste: %s\n", fixture().erro.c_str());
    benchmark::Shutdown();
    fixture().app.reset();
    return 0;
}
