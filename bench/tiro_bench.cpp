// One frame's shot of an 8-pellet shotgun in a training match on the fixture map "teste": every
// pellet traced through the map's walls (twice: once for the target, once for the impacts) and
// tested against fifteen posed bots' hit capsules, their damage applied, against the 60 Hz frame.
// The same rays through the walls alone are the reference. Also the fifteen bots' shots of a
// frame as the player sees them (against their rays through the walls) and the frame's upkeep.
// The map, the fixture body and its clips are read straight from the generated content folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/clock.h"
#include "base/json.h"
#include "bots_mapa.h"
#include "content/anim.h"
#include "content/chara.h"
#include "content/qzm.h"
#include "scene/load.h"
#include "support/pasta.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

constexpr double kOrcamento = bench::orcamento;
constexpr int kBots = 15;

struct Fixture {
    test::TmpDir raiz;
    std::unique_ptr<app::App> app;
    std::string erro;
};

void prepara(Fixture& f) {
    f.erro = bench::treino_no_mapa(f.raiz.path(), kBots, f.app);
    if (!f.app) return;
    app::App& a = *f.app;
    weapon::WStats w;
    w.id = "sg";
    w.class_ = "shotgun";
    w.pellets = 8;
    w.damage = 12;
    w.range = 40;
    w.rec_h_count = 1000000;
    a.slots = {w};
    a.slot_models = {std::nullopt};
    a.ammo = {{8, 32}};
    a.slot = 0;
    a.fp = fp::Fp::novo(w);
    // From behind the last row, looking down the room across the bots.
    a.player.emplace(glm::vec3(0, 0, 6));
    a.camera_pos = {0, 1.3f, 6};
    a.look_dir = {0, 0, -1};
}

Fixture& fixture() {
    static Fixture f;
    static const bool pronta = (prepara(f), true);
    (void)pronta;
    return f;
}

std::map<std::string, double> g_quadro;

void mede(benchmark::State& state, const char* nome, auto&& passo) {
    Fixture& f = fixture();
    bench::mede(state, f.app ? f.erro : "sem jogo: " + f.erro, g_quadro, nome,
                [&] { passo(*f.app); });
}

// The whole shot of a frame: spread, kick, eight rays resolved against the bots.
void BM_TiroEspingarda(benchmark::State& state) {
    mede(state, "tiro", [](app::App& a) {
        a.mira = {.cross_size = 6};
        for (bots::Bot& b : a.wander_bots)
            b.hp = 1e9f; // always alive, always a target
        a.ataque();
        benchmark::DoNotOptimize(a.wander_bots.front().hp);
    });
}
BENCHMARK(BM_TiroEspingarda)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Reference: the same eight rays through the map's walls only.
void BM_SoParedes(benchmark::State& state) {
    mede(state, "paredes", [](app::App& a) {
        for (int i = 0; i < 8; ++i) {
            const float d = 0.01f * static_cast<float>(i - 4);
            auto t =
                a.match.loaded->scene.fire_walls(a.camera_pos, glm::normalize(glm::vec3(d, 0, -1)));
            benchmark::DoNotOptimize(t.walls.data());
        }
    });
}
BENCHMARK(BM_SoParedes)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Fifteen bots' shots of one frame as the local player sees and hears them: each traced through
// the walls, its fire and wall-hit sounds, its wall marks and trail asked of the effects step.
void BM_TirosDeBots(benchmark::State& state) {
    mede(state, "bots", [](app::App& a) {
        for (const bots::Bot& b : a.wander_bots) {
            const glm::vec3 o = b.mover.pos + glm::vec3(0, 1.5f, 0);
            a.shot_fx3(o, glm::normalize(a.camera_pos - o), "m4a1");
        }
        benchmark::DoNotOptimize(a.tiros.efeitos.data());
        a.tiros.efeitos.clear();
    });
}
BENCHMARK(BM_TirosDeBots)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Reference: the same fifteen rays through the walls only.
void BM_ParedesDosBots(benchmark::State& state) {
    mede(state, "paredes_bots", [](app::App& a) {
        for (const bots::Bot& b : a.wander_bots) {
            const glm::vec3 o = b.mover.pos + glm::vec3(0, 1.5f, 0);
            auto t = a.match.loaded->scene.fire_walls(o, glm::normalize(a.camera_pos - o));
            benchmark::DoNotOptimize(t.walls.data());
        }
    });
}
BENCHMARK(BM_ParedesDosBots)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The in-match upkeep of a frame with nothing to act on.
void BM_Manutencao(benchmark::State& state) {
    mede(state, "manutencao", [](app::App& a) {
        a.upkeep_tick(1.0f / 60);
        benchmark::DoNotOptimize(a.audio.volume);
    });
}
BENCHMARK(BM_Manutencao)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_quadro.contains("tiro")) {
        const double t = g_quadro["tiro"];
        std::printf("tiro de 8 chumbos contra %d bots: %.3f ms, %.3f%% de 16,7 ms\n", kBots,
                    t * 1e3, 100.0 * t / kOrcamento);
        if (g_quadro.contains("paredes") && t > 0)
            std::printf("so as paredes: %.3f ms (%.0f%% do tiro)\n", g_quadro["paredes"] * 1e3,
                        100.0 * g_quadro["paredes"] / t);
        if (g_quadro.contains("bots") && g_quadro.contains("paredes_bots"))
            std::printf(
                "tiros de %d bots vistos: %.3f ms (%.1f%% de 16,7 ms), so as paredes %.3f ms\n",
                kBots, g_quadro["bots"] * 1e3, 100.0 * g_quadro["bots"] / kOrcamento,
                g_quadro["paredes_bots"] * 1e3);
        if (g_quadro.contains("manutencao"))
            std::printf("manutencao do quadro: %.4f ms (%.3f%% de 16,7 ms)\n",
                        g_quadro["manutencao"] * 1e3, 100.0 * g_quadro["manutencao"] / kOrcamento);
    } else {
        std::printf("mapa teste: %s\n", fixture().erro.c_str());
    }
    fixture().app.reset();
    return 0;
}
