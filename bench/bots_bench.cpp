// Fifteen wandering bots on the fixture map "teste", each stepped with the mover and its body
// animated and posed every frame (the fixture body: 26 bones, clip packs of the "anims" kind),
// against the 60 Hz frame: the cost of one frame of all fifteen and its share of 16.7 ms. The
// same bots unseen (mover only, no animation) split the cost between moving and posing. The map
// comes through the map loader from a private copy of the fixture web server (in a folder of its
// own, so a running ctest fixture is left alone), stopped at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "content/anim.h"
#include "content/chara.h"
#include "content/qzm.h"
#include "corpo.h"
#include "net/dominios.h"
#include "scene/load.h"
#include "servidor.h"
#include "sim/bots/bot.h"
#include "store/asset.h"
#include "support/web.h"

using namespace qz;

namespace {

constexpr double kOrcamento = 0.0167;
constexpr float kDt = 1.f / 60.f;
constexpr int kBots = 15;

struct Fixture {
    std::string pasta; // the private server's build folder
    std::optional<scene::SceneData> sd;
    anim::Skeleton skel;
    bots::Clips clips;
    std::string erro;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture f;
        f.pasta = bench::inicia_servidor("qz_bots_bench");
        if (f.pasta.empty()) {
            f.erro = "fixture web server did not start";
            return f;
        }
        try {
            test::Web web;
            dominios::com(web.host());
            asset::Assets a(f.pasta + "/cache");
            auto sd = scene::load(a, "teste", 1024);
            auto c = bench::corpo(
                [&](std::string_view kind, const scene::Params& p) { return a.get(kind, p); });
            if (!sd)
                f.erro = sd.error();
            else if (!c)
                f.erro = c.error();
            else {
                f.sd = std::move(*sd);
                f.skel = std::move(c->skel);
                f.clips = std::move(c->clips);
            }
        } catch (const std::exception& e) {
            f.erro = e.what();
        }
        return f;
    }();
    return f;
}

// Fifteen bots spread over the open floor, seeded so every run walks the same.
std::vector<bots::Bot> bando() {
    clock::seed(15);
    std::vector<bots::Bot> b;
    b.reserve(kBots);
    for (int i = 0; i < kBots; ++i) {
        const float x = -7.f + 3.5f * static_cast<float>(i % 5);
        const float z = i < 5    ? -8.5f
                        : i < 10 ? -2.5f
                                 : 2.5f; // clear of the crate and the thin wall
        b.emplace_back(glm::vec3(x, 0.f, z));
    }
    return b;
}

// Seconds per frame of each benchmark, for the summary printed at the end.
std::map<std::string, double> g_quadro;

void quadros(benchmark::State& state, bool visivel, const char* nome) {
    Fixture& f = fixture();
    if (!f.sd) {
        state.SkipWithError(f.erro.c_str());
        return;
    }
    std::vector<bots::Bot> bs = bando();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (bots::Bot& b : bs)
            b.update(f.sd->hero, {}, f.clips, f.skel, visivel, kDt, 10.f);
        benchmark::DoNotOptimize(bs.front().skin.data());
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double por_quadro = s / static_cast<double>(state.iterations());
    g_quadro[nome] = por_quadro;
    state.counters["bots"] = kBots;
    state.counters["ossos"] = static_cast<double>(f.skel.size());
    // Plain numbers: a rate counter's unit suffix would read as milliseconds.
    state.counters["ms_por_quadro"] = por_quadro * 1e3;
    state.counters["pct_de_16_7ms"] = 100.0 * por_quadro / kOrcamento;
}

// One frame of the fifteen bots as the game loop runs them near the camera: wander, mover,
// both body layers, pose, skin, hit capsules and weapon anchors.
void BM_QuinzeBots(benchmark::State& state) {
    quadros(state, true, "bots");
}
BENCHMARK(BM_QuinzeBots)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Reference: the same bots out of sight, so only the wander and the mover run.
void BM_QuinzeBotsSoMovimento(benchmark::State& state) {
    quadros(state, false, "movimento");
}
BENCHMARK(BM_QuinzeBotsSoMovimento)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Fixture& f = fixture();
    if (g_quadro.contains("bots")) {
        const double t = g_quadro["bots"];
        std::printf("%d bots: %.3f ms por quadro, %.2f%% de 16,7 ms\n", kBots, t * 1e3,
                    100.0 * t / kOrcamento);
        if (g_quadro.contains("movimento") && t > 0)
            std::printf("movimento sem animacao: %.3f ms (%.0f%% do custo dos bots)\n",
                        g_quadro["movimento"] * 1e3, 100.0 * g_quadro["movimento"] / t);
    } else if (!f.erro.empty()) {
        std::printf("mapa teste: %s\n", f.erro.c_str());
    }
    bench::para_servidor(f.pasta);
    return 0;
}
