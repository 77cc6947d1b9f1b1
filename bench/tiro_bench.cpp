// One frame's shot of an 8-pellet shotgun in a training match on the fixture map "teste": every
// pellet traced through the map's walls (twice: once for the target, once for the impacts) and
// tested against fifteen posed bots' hit capsules, their damage applied, against the 60 Hz frame.
// The same rays through the walls alone are the reference. The map, the fixture body and its
// clips are read straight from the generated content folder.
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
    } else {
        std::printf("mapa teste: %s\n", fixture().erro.c_str());
    }
    fixture().app.reset();
    return 0;
}
