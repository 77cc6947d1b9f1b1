// The world pass's driver calls: every GL entry point of the renderer's table goes through a
// counting wrapper, and a pass over a loaded map gives its GL calls per drawn batch, with vertex
// array objects (the GL ES 3 path) and as on GL ES 2 (the same context reported to the
// renderer as ES 2, so it sets the attributes per draw). The big generated map seen from a spawn
// point across the whole map, and the fixture map; the time of one pass on the headless
// context beside the frame budget, and apart the core's own share of it (its time less the
// time inside the driver's calls, the finish included) and the driver's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "gfx/gpu.h"
#include "gl_tempo.h"
#include "net/dominios.h"
#include "scene/load.h"
#include "servidor.h"
#include "store/asset.h"
#include "support/gl.h"
#include "support/web.h"

using namespace qz;

namespace {

constexpr int kW = 1280, kH = 720;
constexpr double kQuadro = 1.0 / 60;

struct Mapas {
    std::string pasta;
    std::map<std::string, scene::SceneData> sd;
    std::string erro;
    Mapas() {
        pasta = bench::inicia_servidor("qz_desenho_bench");
        if (pasta.empty()) {
            erro = "fixture web server did not start";
            return;
        }
        try {
            test::Web web;
            dominios::com(web.host());
            asset::Assets a(fmt::format("{}/cache", pasta));
            for (const char* n : {"teste", "grande"}) {
                auto r = scene::load(a, n, 1024);
                if (!r) {
                    erro = fmt::format("{}: {}", n, r.error());
                    return;
                }
                sd.emplace(n, std::move(*r));
            }
        } catch (const std::exception& e) {
            erro = e.what();
        }
    }
    ~Mapas() { bench::para_servidor(pasta); }
};

Mapas& mapas() {
    static Mapas m;
    return m;
}

// Calls per drawn batch by path and map, for the summary.
std::map<std::string, double> g_taxa;

// From the first spawn point, eye high, looking at the map's far side.
gfx::Camera camera(const scene::SceneData& sd) {
    glm::vec3 p(0.f, 1.7f, 0.f);
    if (!sd.spawns.empty()) p += glm::vec3(sd.spawns[0].x, sd.spawns[0].y, sd.spawns[0].z);
    gfx::Camera c;
    c.pos = p;
    c.view = glm::lookAt(p, glm::vec3(0.f, p.y, 0.f) - 0.01f * p, glm::vec3(0, 1, 0));
    c.proj = glm::perspective(glm::radians(70.f), float(kW) / kH, 0.1f, 1000.f);
    return c;
}

void passe(benchmark::State& st, const char* nome, bool es2) {
    Mapas& m = mapas();
    if (!m.erro.empty()) {
        st.SkipWithError(m.erro.c_str());
        return;
    }
    const scene::SceneData& sd = m.sd.at(nome);
    gl::Gl g = bench::medido(test::gl_headless());
    if (es2) g.major = 2;
    auto gpu = gfx::Gpu::novo(g);
    if (!gpu) {
        st.SkipWithError(gpu.error().c_str());
        return;
    }
    test::Fbo fbo(test::gl_headless(), kW, kH);
    gpu->sobe({.mapa = gfx::Mapa{&sd.textures, sd.mats, sd.batches, sd.sky}});
    gfx::Quadro q{.w = kW, .h = kH, .camera = camera(sd)};
    const uint32_t lotes = gpu->desenha(fbo.nome(), q).mapa;
    uint64_t chamadas = 0;
    double total = 0, driver = 0;
    for (auto _ : st) {
        bench::g_gl = {};
        const auto t0 = std::chrono::steady_clock::now();
        gpu->mapa(kW, kH, *q.camera, {}, {}, {});
        chamadas = bench::g_gl.chamadas;
        g.Finish();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        driver += bench::g_gl.driver_s;
    }
    const double n = double(std::max<benchmark::IterationCount>(st.iterations(), 1));
    st.counters["nucleo_ms"] = (total - driver) / n * 1e3;
    st.counters["driver_ms"] = driver / n * 1e3;
    const double taxa = lotes ? double(chamadas) / lotes : 0.0;
    g_taxa[fmt::format("{} {}", nome, es2 ? "ES 2" : "ES 3")] = taxa;
    st.counters["lotes"] = lotes;
    st.counters["chamadas_gl"] = double(chamadas);
    st.counters["chamadas_por_lote"] = taxa;
    st.counters["parte_do_quadro"] = benchmark::Counter(
        kQuadro, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The map's upload (textures, materials, batches) as the frame that takes a load does it, the
// driver's work finished inside the iteration: its GL calls and its share of a frame, and the
// first upload on a new renderer apart.
void sobe(benchmark::State& st, const char* nome) {
    Mapas& m = mapas();
    if (!m.erro.empty()) {
        st.SkipWithError(m.erro.c_str());
        return;
    }
    const scene::SceneData& sd = m.sd.at(nome);
    const gl::Gl g = bench::medido(test::gl_headless());
    auto gpu = gfx::Gpu::novo(g);
    if (!gpu) {
        st.SkipWithError(gpu.error().c_str());
        return;
    }
    // The first upload on a fresh renderer apart: it is the one a match start pays, and the
    // one that would pay for whatever the driver builds at its first use.
    const auto t0 = std::chrono::steady_clock::now();
    gpu->sobe({.mapa = gfx::Mapa{&sd.textures, sd.mats, sd.batches, sd.sky}});
    test::gl_headless().Finish();
    const std::chrono::duration<double, std::milli> primeira =
        std::chrono::steady_clock::now() - t0;
    uint64_t chamadas = 0;
    double total = 0, driver = 0;
    for (auto _ : st) {
        bench::g_gl = {};
        const auto t1 = std::chrono::steady_clock::now();
        gpu->sobe({.mapa = gfx::Mapa{&sd.textures, sd.mats, sd.batches, sd.sky}});
        chamadas = bench::g_gl.chamadas;
        g.Finish();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        driver += bench::g_gl.driver_s;
    }
    const double n = double(std::max<benchmark::IterationCount>(st.iterations(), 1));
    st.counters["nucleo_ms"] = (total - driver) / n * 1e3;
    st.counters["driver_ms"] = driver / n * 1e3;
    st.counters["primeira_ms"] = primeira.count();
    st.counters["lotes"] = double(sd.batches.size() + sd.sky.size());
    st.counters["texturas"] = double(sd.textures.size());
    st.counters["chamadas_gl"] = double(chamadas);
    st.counters["parte_do_quadro"] = benchmark::Counter(
        kQuadro, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SobeGrande(benchmark::State& st) {
    sobe(st, "grande");
}
BENCHMARK(BM_SobeGrande)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MundoGrandeES3(benchmark::State& st) {
    passe(st, "grande", false);
}
BENCHMARK(BM_MundoGrandeES3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MundoGrandeES2(benchmark::State& st) {
    passe(st, "grande", true);
}
BENCHMARK(BM_MundoGrandeES2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MundoTesteES3(benchmark::State& st) {
    passe(st, "teste", false);
}
BENCHMARK(BM_MundoTesteES3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MundoTesteES2(benchmark::State& st) {
    passe(st, "teste", true);
}
BENCHMARK(BM_MundoTesteES2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [k, v] : g_taxa)
        std::printf("passe do mundo, %s: %.2f chamadas GL por lote desenhado\n", k.c_str(), v);
    return 0;
}
