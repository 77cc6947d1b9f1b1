// A training match on the fixture map "teste" for the benchmarks of one frame: the map, the
// fixture body and its clips read straight from the generated content folder, bots placed in
// rows on the open floor and posed once; and the measure of a step against the 60 Hz frame.
// Benchmark threads only.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/clock.h"
#include "base/json.h"
#include "corpo.h"
#include "scene/load.h"
#include "support/pasta.h"

namespace qz::bench {

// `n` bots (fifteen fill it) on the open floor, posed once by their own animation so that they
// carry hit capsules, as the training match's walk leaves them in a frame.
inline std::string poe_bots(app::App& a, const scene::Fetch& get, int n) {
    auto c = corpo(get);
    if (!c) return c.error();
    clock::seed(15);
    for (int i = 0; i < n; ++i) {
        const float x = -7.f + 3.5f * static_cast<float>(i % 5);
        const float z = i < 5 ? -8.5f : i < 10 ? -2.5f : 2.5f;
        bots::Bot& b = a.wander_bots.emplace_back(glm::vec3(x, 0.f, z));
        b.stand_still = true;
        b.update(a.match.loaded->scene.hero, {}, c->clips, c->skel, true, 1.f / 60.f, 5.f);
    }
    return "";
}

// A training App over the map in a cache folder under `raiz` with `n` posed bots, into `app`;
// the error text, empty when all is there. `QZ_BUILD_DIR` is the build with the content.
inline std::string treino_no_mapa(const std::string& raiz, int n, std::unique_ptr<app::App>& app) {
    ::setenv("QZ_TEST_BUILD", QZ_BUILD_DIR, 0);
    const test::Pasta pasta("content");
    auto sd = scene::load(pasta.fontes(), "teste", 64);
    if (!sd) return pasta.vazia() ? "sem conteudo gerado" : sd.error();
    const std::string cache = raiz + "/cache";
    std::filesystem::create_directories(cache);
    app = app::App::novo(cache, "teste");
    app::App& a = *app;
    a.front = app::Frente::Treino;
    a.match.loaded = std::make_unique<world::Loaded>();
    a.match.loaded->scene = std::move(*sd);
    a.match.loaded->charas.resize(1);
    return poe_bots(a, pasta.fontes().get, n);
}

inline constexpr double orcamento = 0.0167; // one frame at 60 Hz

// Runs `passo` as the benchmark's loop unless `erro` says the fixture is missing; the time a
// frame is kept in `quadros` under `nome` and shown in milliseconds and as a share of a frame.
template <class F>
void mede(benchmark::State& state, const std::string& erro, std::map<std::string, double>& quadros,
          const char* nome, F&& passo) {
    if (!erro.empty()) {
        state.SkipWithError(erro.c_str());
        return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        passo();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double por_quadro = s / static_cast<double>(state.iterations());
    quadros[nome] = por_quadro;
    state.counters["ms_por_quadro"] = por_quadro * 1e3;
    state.counters["pct_de_16_7ms"] = 100.0 * por_quadro / orcamento;
}

} // namespace qz::bench
