// Forty remote players posed from their snapshot buffers in one frame, with the wall test on
// the fixture map "teste" (half of them past their newest snapshot, so their extrapolated step
// casts a ray), against a plain lerp of the same snapshots and the 60 Hz frame. The map comes
// through the map loader from a private copy of the fixture web server, stopped at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "net/dominios.h"
#include "online/remote.h"
#include "scene/load.h"
#include "servidor.h"
#include "store/asset.h"
#include "support/web.h"

using namespace qz;

namespace {

constexpr double kOrcamento = 0.0167;
constexpr int kRemotos = 40;
constexpr float kAgora = 10.0f;

struct Fixture {
    std::string pasta;
    std::optional<scene::SceneData> sd;
    std::string erro;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture f;
        f.pasta = bench::inicia_servidor("qz_online_bench");
        if (f.pasta.empty()) {
            f.erro = "fixture web server did not start";
            return f;
        }
        try {
            test::Web web;
            dominios::com(web.host());
            asset::Assets a(f.pasta + "/cache");
            auto sd = scene::load(a, "teste", 1024);
            if (sd)
                f.sd = std::move(*sd);
            else
                f.erro = sd.error();
        } catch (const std::exception& e) {
            f.erro = e.what();
        }
        return f;
    }();
    return f;
}

// Forty players running through the middle of the map at 5 m/s, 32 snapshots each at 20 Hz; the odd
// ones' newest snapshot is 0.15 s old at render time, so they extrapolate toward the walls.
std::vector<online::Remote> remotos() {
    std::vector<online::Remote> rs(kRemotos);
    for (int i = 0; i < kRemotos; ++i) {
        online::Remote& r = rs[static_cast<size_t>(i)];
        const float ang = 0.157f * static_cast<float>(i);
        const float dx = 5 * std::cos(ang), dz = 5 * std::sin(ang);
        const float fim = kAgora - 0.1f + (i % 2 ? -0.05f : 0.2f);
        for (int k = 31; k >= 0; --k) {
            const float t = fim - 0.05f * static_cast<float>(k);
            const float s = t - (kAgora - 2);
            r.push(t,
                   net::StEnt{.id = "r",
                              .weapon = "m4",
                              .x = dx * (s - 1.5f),
                              .y = 0,
                              .z = dz * (s - 1.5f),
                              .yaw = ang,
                              .on_ground = true},
                   0.1f);
        }
        r.interp(kAgora, 0, {}); // the first pose
    }
    return rs;
}

// The same snapshots, lerped: the nearest pair around the render time, no wall, no smoothing.
glm::vec3 lerp(const online::Remote& r, float t) {
    const online::Snaps& s = r.snaps;
    for (size_t k = s.size() - 1; k-- > 0;) {
        if (s[k].t <= t) {
            const auto& a = s[k];
            const auto& b = s[k + 1];
            const float w = std::min((t - a.t) / std::max(b.t - a.t, 0.001f), 1.0f);
            return glm::vec3(a.s.x, a.s.y, a.s.z) +
                   (glm::vec3(b.s.x, b.s.y, b.s.z) - glm::vec3(a.s.x, a.s.y, a.s.z)) * w;
        }
    }
    return {s[0].s.x, s[0].s.y, s[0].s.z};
}

std::map<std::string, double> g_quadro;

void anota(benchmark::State& state, const char* nome, double s) {
    const double por_quadro = s / static_cast<double>(state.iterations());
    g_quadro[nome] = por_quadro;
    state.counters["remotos"] = kRemotos;
    state.counters["us_por_quadro"] = por_quadro * 1e6;
    state.counters["pct_de_16_7ms"] = 100.0 * por_quadro / kOrcamento;
}

void BM_QuarentaRemotos(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.sd) {
        state.SkipWithError(f.erro.c_str());
        return;
    }
    std::vector<online::Remote> rs = remotos();
    const online::RayTest ray = online::ray_test(f.sd->hero);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (online::Remote& r : rs)
            benchmark::DoNotOptimize(r.interp(kAgora, 1.0f / 60.0f, ray));
        benchmark::ClobberMemory();
    }
    anota(state, "interp",
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}
BENCHMARK(BM_QuarentaRemotos)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Reference: a plain lerp of the same forty buffers.
void BM_QuarentaLerps(benchmark::State& state) {
    std::vector<online::Remote> rs = remotos();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const online::Remote& r : rs)
            benchmark::DoNotOptimize(lerp(r, kAgora - 0.1f));
        benchmark::ClobberMemory();
    }
    anota(state, "lerp",
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}
BENCHMARK(BM_QuarentaLerps)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Fixture& f = fixture();
    if (g_quadro.contains("interp")) {
        const double t = g_quadro["interp"];
        std::printf("%d remotos: %.2f us por quadro, %.3f%% de 16,7 ms\n", kRemotos, t * 1e6,
                    100.0 * t / kOrcamento);
        if (g_quadro.contains("lerp") && g_quadro["lerp"] > 0)
            std::printf("lerp simples: %.2f us (interp custa %.1fx)\n", g_quadro["lerp"] * 1e6,
                        t / g_quadro["lerp"]);
    } else if (!f.erro.empty()) {
        std::printf("mapa teste: %s\n", f.erro.c_str());
    }
    bench::para_servidor(f.pasta);
    return 0;
}
