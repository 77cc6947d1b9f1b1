// Character hot paths against references measured in the same run:
// - Build::add on a 60-bone, 100,000-triangle skinned part; the counter "x_copia" is how many
//   plain copies of its vertex bytes (memcpy) one add costs.
// - Gpu::draw_chara of 32 characters of 3 chunks each into a 1x1 framebuffer on the headless
//   context; the counter "parcela_quadro" is the share of a 16.7 ms frame that one such pass
//   takes, "parcela_nucleo" the core's own part of it (the pass's time less the time inside the
//   driver's calls, the finish included) and "parcela_driver" the driver's;
//   "chamadas_por_desenho" is the GL calls per draw call, each draw_chara standing alone (it
//   assumes no state, so it sets its program and material for every character).
// - The same 32 characters in a world pass (Gpu::mapa with no map uploaded), as the game draws
//   them: "chamadas_por_desenho" is the pass's GL calls less those of the same pass without
//   characters, per character draw call (one a chunk); the goal is 5 at most.
#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>

#include "content/chara.h"
#include "gfx/gpu.h"
#include "gl_tempo.h"
#include "support/gl.h"

namespace {

using namespace qz;

// A 224 x 224 grid (50,625 vertices, 100,352 triangles) whose rows are spread over 60 bones in
// bands, as a body's skin runs along its bones, each vertex weighted between its band's bone and
// the next one.
qzm::Part parte() {
    constexpr uint32_t n = 224;
    qzm::Part p;
    p.tex = "pele.png";
    for (uint32_t z = 0; z <= n; ++z)
        for (uint32_t x = 0; x <= n; ++x)
            p.pos.emplace_back(float(x), float(z), 0.0f);
    const size_t nv = p.pos.size();
    p.nrm.emplace(nv, glm::vec3(0, 0, 1));
    p.uv.emplace(nv, glm::vec2(0.5f));
    p.joints.emplace();
    p.weights.emplace();
    for (uint32_t z = 0; z <= n; ++z)
        for (uint32_t x = 0; x <= n; ++x) {
            const uint16_t b = uint16_t(z * 59 / n);
            p.joints->push_back({b, uint16_t(std::min(b + 1, 59)), 0, 0});
            p.weights->push_back({0.75f, 0.25f, 0, 0});
        }
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            p.idx.insert(p.idx.end(), {a, c, b, b, c, d});
        }
    return p;
}

void BM_BuildAdd(benchmark::State& state) {
    const qzm::Part p = parte();
    std::vector<uint16_t> tab(60);
    for (uint16_t i = 0; i < 60; ++i)
        tab[i] = i;
    // The reference: the vertex bytes the model holds, copied once.
    const size_t bytes = p.pos.size() * chara::floats_vertice * sizeof(float);
    std::vector<uint8_t> src(bytes, 1), dst(bytes);
    constexpr int n = 20;
    const auto r0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    const double ref =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - r0).count() / n;
    double total = 0;
    size_t chunks = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        chara::Build b;
        b.add(p, chara::Remap(tab));
        benchmark::DoNotOptimize(b.chunks.data());
        total +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        chunks = b.chunks.size();
    }
    state.counters["x_copia"] = total / double(state.iterations()) / ref;
    state.counters["chunks"] = double(chunks);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.idx.size() / 3));
}
BENCHMARK(BM_BuildAdd)->Unit(benchmark::kMillisecond);

// One character of three chunks, 20 bones each, a few hundred triangles apiece.
chara::CharaData figura() {
    chara::Build b;
    for (uint16_t k = 0; k < 3; ++k) {
        qzm::Part p;
        p.tex = "t";
        p.joints.emplace();
        p.weights.emplace();
        for (uint32_t i = 0; i < 600; ++i) {
            p.pos.emplace_back(float(i % 7) * 0.01f, float(i % 11) * 0.01f, float(k) * 0.01f);
            p.joints->push_back({uint16_t(20 * k + i % 20), 0, 0, 0});
            p.weights->push_back({1, 0, 0, 0});
            p.idx.push_back(i);
        }
        b.add(p, chara::Remap::identidade());
    }
    chara::CharaData cd;
    cd.chunks = std::move(b.chunks);
    cd.batches = std::move(b.batches);
    cd.images["t"] = scene::Img{1, 1, {200, 100, 50, 255}};
    return cd;
}

void BM_DrawChara(benchmark::State& state) {
    const gl::Gl gl = bench::medido(test::gl_headless());
    auto gpu = gfx::Gpu::novo(gl);
    if (!gpu) {
        state.SkipWithError(gpu.error().c_str());
        return;
    }
    test::Fbo fbo(gl, 1, 1);
    const uint32_t slot = gpu->load_chara(figura());
    std::vector<glm::mat4> ossos(60, glm::translate(glm::mat4(1), glm::vec3(0, 0, -1)));
    const glm::mat4 m = glm::perspective(1.0f, 1.0f, 0.1f, 10.0f);
    gl.Viewport(0, 0, 1, 1);
    gl.Enable(GL_DEPTH_TEST);
    double total = 0, driver = 0;
    uint64_t chamadas = 0, desenhos = 0;
    for (auto _ : state) {
        bench::g_gl = {};
        const auto t0 = std::chrono::steady_clock::now();
        uint32_t draws = 0;
        for (int c = 0; c < 32; ++c)
            draws += gpu->draw_chara(slot, m, ossos);
        gl.Finish();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        driver += bench::g_gl.driver_s;
        // The finish is the bench's, not the draw's.
        chamadas = bench::g_gl.chamadas - 1;
        desenhos = draws;
        benchmark::DoNotOptimize(draws);
    }
    const double n = double(state.iterations()) * 0.0167;
    state.counters["parcela_quadro"] = total / n;
    state.counters["parcela_nucleo"] = (total - driver) / n;
    state.counters["parcela_driver"] = driver / n;
    state.counters["chamadas_por_desenho"] = desenhos ? double(chamadas) / desenhos : 0.0;
    state.SetItemsProcessed(int64_t(state.iterations()) * 32);
}
BENCHMARK(BM_DrawChara)->Unit(benchmark::kMillisecond);

void BM_PassoChara(benchmark::State& state) {
    const gl::Gl gl = bench::medido(test::gl_headless());
    auto gpu = gfx::Gpu::novo(gl);
    if (!gpu) {
        state.SkipWithError(gpu.error().c_str());
        return;
    }
    test::Fbo fbo(gl, 1, 1);
    const uint32_t slot = gpu->load_chara(figura());
    const std::vector<glm::mat4> ossos(60, glm::translate(glm::mat4(1), glm::vec3(0, 0, -1)));
    const std::vector<gfx::Figura> figuras(32, gfx::Figura{slot, ossos});
    const gfx::Camera cam{.proj = glm::perspective(1.0f, 1.0f, 0.1f, 10.0f)};
    // Draw calls of one character (one a chunk).
    const uint64_t por_figura = gpu->draw_chara(slot, cam.proj, ossos);
    // The same pass without characters: what the pass costs by itself.
    bench::g_gl = {};
    gpu->mapa(1, 1, cam, {}, {}, {});
    const uint64_t base = bench::g_gl.chamadas;
    gl.Finish();
    double total = 0, driver = 0;
    uint64_t chamadas = 0, desenhos = 0;
    for (auto _ : state) {
        bench::g_gl = {};
        const auto t0 = std::chrono::steady_clock::now();
        gpu->mapa(1, 1, cam, {}, figuras, {});
        chamadas = bench::g_gl.chamadas - base;
        gl.Finish();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        driver += bench::g_gl.driver_s;
        desenhos = por_figura * figuras.size();
    }
    const double n = double(state.iterations()) * 0.0167;
    state.counters["parcela_quadro"] = total / n;
    state.counters["parcela_nucleo"] = (total - driver) / n;
    state.counters["parcela_driver"] = driver / n;
    state.counters["chamadas_por_desenho"] = desenhos ? double(chamadas) / desenhos : 0.0;
    state.SetItemsProcessed(int64_t(state.iterations()) * 32);
}
BENCHMARK(BM_PassoChara)->Unit(benchmark::kMillisecond);

} // namespace
