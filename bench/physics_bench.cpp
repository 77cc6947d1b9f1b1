// Collision grid and character mover on a generated map-sized world: 64 walking bodies for
// 600 frames (as a share of the 16.7 ms frame budget), and ray casts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "sim/physics/mover.h"
#include "sim/physics/trigrid.h"
#include "support/geometria.h"
#include "xorshift.h"

using namespace qz::physics;

namespace {

constexpr float kQuadro = 1.0f / 60.0f;
constexpr double kOrcamento = 0.0167; // seconds of one frame
constexpr int kCorpos = 64;
constexpr int kQuadros = 600;

using qz::test::quad;
using qz::test::tri;
using qz::test::Tris;
// Walls and steps stand on the terrain: their bottom faces are never reached.
void caixa(Tris& t, glm::vec3 lo, glm::vec3 hi) {
    qz::test::caixa(t, lo, hi, false);
}

using qz::bench::Xorshift;

float altura(float x, float z) {
    return 0.6f * std::sin(x * 0.11f) + 0.5f * std::cos(z * 0.09f);
}

// A 128 m square terrain of 2 m quads (8192 triangles) with an outer wall, scattered wall
// segments and flights of 0.3 m steps.
const TriGrid& mapa() {
    static const TriGrid g = [] {
        Tris t;
        for (float x = -64; x < 64; x += 2)
            for (float z = -64; z < 64; z += 2)
                quad(t, {x, altura(x, z), z}, {x, altura(x, z + 2), z + 2},
                     {x + 2, altura(x + 2, z + 2), z + 2}, {x + 2, altura(x + 2, z), z});
        caixa(t, {-66, -2, -66}, {-64, 6, 66});
        caixa(t, {64, -2, -66}, {66, 6, 66});
        caixa(t, {-64, -2, -66}, {64, 6, -64});
        caixa(t, {-64, -2, 64}, {64, 6, 66});
        Xorshift r{12345};
        for (int i = 0; i < 120; ++i) {
            const float x = -60 + 120 * r.f01(), z = -60 + 120 * r.f01();
            const bool ao_longo = r() & 1;
            caixa(t, {x, -1, z}, {x + (ao_longo ? 6 : 0.4f), 3, z + (ao_longo ? 0.4f : 6)});
        }
        for (int i = 0; i < 16; ++i) {
            const float x = -56 + 112 * r.f01(), z = -56 + 112 * r.f01();
            for (int k = 0; k < 8; ++k)
                caixa(t, {x + k * 0.5f, -1, z}, {x + 4, altura(x, z) + 0.3f * (k + 1), z + 3});
        }
        TriGrid g(4.0f, 400);
        g.add_tris(t);
        return g;
    }();
    return g;
}

void BM_Movers(benchmark::State& state) {
    const TriGrid& g = mapa();
    double andado = 0;   // mean distance from the start, to show that the bodies do move
    double segundos = 0; // wall time of the stepping alone, over every iteration
    for (auto _ : state) {
        state.PauseTiming();
        Xorshift r{777};
        std::vector<Mover> corpos;
        std::vector<glm::vec3> rumo(kCorpos);
        for (int i = 0; i < kCorpos; ++i) {
            const float x = -56 + 112 * r.f01(), z = -56 + 112 * r.f01();
            corpos.emplace_back(glm::vec3(x, altura(x, z) + 0.5f, z));
        }
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < kQuadros; ++f) {
            for (int i = 0; i < kCorpos; ++i) {
                Mover& m = corpos[i];
                if (f % 60 == i % 60) {
                    const float a = 6.2831853f * r.f01();
                    rumo[i] = {std::sin(a), 0, std::cos(a)};
                    if (m.on_ground && m.jump_t < 0 && !m.sliding && (r() & 3) == 0)
                        m.jump(1.05f, 0.275f);
                }
                m.step(g, {}, rumo[i], 6.695f, kQuadro, 0.2f);
            }
        }
        benchmark::DoNotOptimize(corpos.data());
        segundos += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        andado = 0;
        Xorshift r0{777};
        for (int i = 0; i < kCorpos; ++i) {
            const float x = -56 + 112 * r0.f01(), z = -56 + 112 * r0.f01();
            andado += glm::length(glm::vec2(corpos[i].pos.x - x, corpos[i].pos.z - z)) / kCorpos;
        }
        state.ResumeTiming();
    }
    state.counters["metros_do_inicio"] = andado;
    // Plain numbers: a rate counter's unit suffix would print the share of the frame as a time.
    const double por_quadro = segundos / (double(state.iterations()) * kQuadros); // 64 bodies
    state.counters["us_por_passo"] = 1e6 * por_quadro / kCorpos;
    state.counters["ms_por_quadro"] = 1e3 * por_quadro;
    state.counters["pct_de_16_7ms"] = 100.0 * por_quadro / kOrcamento;
    state.counters["triangulos"] = double(g.tri_count());
}
BENCHMARK(BM_Movers)->Unit(benchmark::kMillisecond);

void BM_Raycasts(benchmark::State& state) {
    const TriGrid& g = mapa();
    constexpr int kRaios = 4096;
    std::vector<glm::vec3> o(kRaios), d(kRaios);
    Xorshift r{99};
    for (int i = 0; i < kRaios; ++i) {
        o[i] = {-60 + 120 * r.f01(), 1.5f, -60 + 120 * r.f01()};
        // A mix like a match's: ground probes, shots across the map, short wall probes.
        switch (i % 3) {
        case 0:
            d[i] = {0, -1, 0};
            break;
        case 1:
            d[i] =
                glm::normalize(glm::vec3(r.f01() - 0.5f, 0.1f * (r.f01() - 0.5f), r.f01() - 0.5f));
            break;
        default:
            d[i] = glm::normalize(glm::vec3(r.f01() - 0.5f, 0, r.f01() - 0.5f));
            break;
        }
    }
    const float alcance[3] = {4.0f, 100.0f, 1.0f};
    for (auto _ : state)
        for (int i = 0; i < kRaios; ++i)
            benchmark::DoNotOptimize(g.raycast(o[i], d[i], alcance[i % 3]));
    state.counters["raios_por_s"] =
        benchmark::Counter(kRaios, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Raycasts);

} // namespace
