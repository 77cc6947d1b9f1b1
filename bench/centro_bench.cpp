// The screen centre's rays of one training frame on the fixture map "teste" with fifteen posed
// bots of the other team, against the 60 Hz frame: the match side's first steps as the frame
// runs them (`ui_mira`: the enemy-under-crosshair test, a wall ray then the bots' hit capsules,
// and the crosshair; `ui_dano`: the name tags, each enemy's aim test and, when the aim meets
// it, a wall ray), and the worst case of those rays by themselves: the crosshair's test and one
// wall ray for every enemy. The reference is one wall ray alone. The map, the fixture body and
// its clips are read straight from the generated content folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "app/app.h"
#include "app/centro.h"
#include "bots_mapa.h"
#include "scene/load.h"
#include "support/fonte.h"
#include "support/pasta.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

constexpr double kOrcamento = bench::orcamento;
constexpr int kBots = 15;
constexpr float kW = 1280, kH = 720;

struct Fixture {
    test::TmpDir raiz;
    std::unique_ptr<app::App> app;
    std::optional<text::Font> fonte;
    std::optional<app::Camadas> camadas;
    std::string erro;
};

void prepara(Fixture& f) {
    f.erro = bench::treino_no_mapa(f.raiz.path(), kBots, f.app);
    if (!f.app) return;
    app::App& a = *f.app;
    for (bots::Bot& b : a.wander_bots)
        b.team = 1;
    // From behind the last row, looking down the room across the bots.
    a.player.emplace(glm::vec3(0, 0, 6));
    const glm::vec3 olho(0, a.player->eye, 6);
    a.view_proj = glm::perspective(1.2f, kW / kH, 0.1f, 2000.0f) *
                  glm::lookAt(olho, olho + glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
    a.hud_opts_ = app::App::OpcoesHud{};
    f.fonte = test::font_principal();
    f.camadas.emplace(app::Camadas{.u = ui::Ui::novo(*f.fonte, kW, kH)});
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
    bench::mede(state, f.app ? f.erro : "sem jogo: " + f.erro, g_quadro, nome, [&] { passo(f); });
}

// The two steps of the match side as the frame runs them, with their drawing.
void BM_PassosDoCentro(benchmark::State& state) {
    mede(state, "passos", [](Fixture& f) {
        app::Camadas& c = *f.camadas;
        c.u.quads.clear();
        c.u.texts.clear();
        f.app->hud.quads.clear();
        f.app->ui_mira(c);
        f.app->ui_dano(c);
        benchmark::DoNotOptimize(c.u.texts.data());
    });
}
BENCHMARK(BM_PassosDoCentro)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The worst case of the rays: the crosshair's test, then a wall ray to every enemy's body.
void BM_RaiosNoPiorCaso(benchmark::State& state) {
    mede(state, "raios", [](Fixture& f) {
        const app::App& a = *f.app;
        const physics::TriGrid& g = a.match.loaded->scene.shot;
        const glm::vec3 o = a.player->mover.pos + glm::vec3(0, a.player->eye, 0);
        const glm::vec3 v = app::olhar(a.player->yaw, a.player->pitch);
        const auto parede = g.raycast(o, v, 200.0f);
        bool inimigo = a.inimigo_no_raio(o, v, parede ? parede->dist : 200.0f);
        for (const bots::Bot& b : a.wander_bots) {
            const glm::vec3 d = b.mover.pos + glm::vec3(0, 1, 0) - o;
            const float m = glm::length(d);
            inimigo ^= g.raycast(o, d / m, m).has_value();
        }
        benchmark::DoNotOptimize(inimigo);
    });
}
BENCHMARK(BM_RaiosNoPiorCaso)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Reference: the crosshair's one wall ray.
void BM_UmRaio(benchmark::State& state) {
    mede(state, "um_raio", [](Fixture& f) {
        const app::App& a = *f.app;
        const glm::vec3 o = a.player->mover.pos + glm::vec3(0, a.player->eye, 0);
        auto h = a.match.loaded->scene.shot.raycast(o, glm::vec3(0, 0, -1), 200.0f);
        benchmark::DoNotOptimize(h);
    });
}
BENCHMARK(BM_UmRaio)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_quadro.contains("passos") && g_quadro.contains("raios")) {
        for (const char* k : {"passos", "raios", "um_raio"})
            if (g_quadro.contains(k))
                std::printf("%s com %d bots: %.4f ms, %.3f%% de 16,7 ms\n", k, kBots,
                            g_quadro[k] * 1e3, 100.0 * g_quadro[k] / kOrcamento);
    } else {
        std::printf("mapa teste: %s\n", fixture().erro.c_str());
    }
    fixture().camadas.reset();
    fixture().app.reset();
    return 0;
}
