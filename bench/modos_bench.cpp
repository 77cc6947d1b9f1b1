// One frame of a domination match's mode drawing: five zones in view with their boxes, bars,
// capture/defend line and floating labels, the gun-game line, a status line and a banner, then
// the world markers of the five zones and twelve kill-confirmed tags; as a share of the
// 16.7 ms frame and beside a memcpy of the marker bytes measured in the same run.
#include <chrono>
#include <optional>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "fonte.h"
#include "memcpy_ref.h"
#include "ui/modos.h"
#include "ui/text.h"
#include "ui/ui.h"

using namespace qz;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kQuadroNs = 1e9 / 60;

void BM_ModosDominacao(benchmark::State& state) {
    std::optional<text::Font> principal = bench::fonte_principal(state);
    if (!principal) return;
    text::Font& fonte = *principal;
    modos::Modos o;
    o.active = true;
    o.levels = {"m4a1", "ak47", "faca"};
    o.weapon_names = {{"m4a1", "M4A1"}, {"ak47", "AK-47"}};
    for (int i = 0; i < 5; ++i)
        o.zones.push_back({.name = std::string(1, static_cast<char>('A' + i)),
                           .owner = i % 3 - 1,
                           .pos = {static_cast<float>(i - 2) * 12, 0, -30},
                           .radius = 5,
                           .progress = 0.4f,
                           .contested = i == 1});
    for (int i = 0; i < 12; ++i)
        o.tags[fmt::format("t{}", i)] = {.pos = {static_cast<float>(i), 0, -8}, .team = i % 2};
    o.status = modos::Status{"Segure a zona", true, 0.5f};
    o.banner = {"ZONA B CAPTURADA", 1e9f};
    const glm::mat4 vp = glm::perspective(glm::radians(70.0f), 1280.0f / 720, 0.1f, 500.0f) *
                         glm::lookAt(glm::vec3(0, 1.6f, 0), glm::vec3(0, 1.6f, -1), {0, 1, 0});
    ui::Ui u = ui::Ui::novo(fonte, 1280, 720);
    modos::Malha m;
    double total = 0;
    float t = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        u.quads.clear();
        u.texts.clear();
        m.clear();
        o.draw(u, {.vp = vp, .pos = {0, 0, 0}, .team = 1, .t = t});
        modos::marcadores(m, o, 1, t);
        benchmark::DoNotOptimize(m.data());
        benchmark::DoNotOptimize(u.texts.data());
        total += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        t += 1.0f / 60;
    }
    const double ns = total / static_cast<double>(state.iterations());
    const double ref = bench::memcpy_ns(m.size() * sizeof(float), 2000);
    state.counters["quadro_pct"] = 100 * ns / kQuadroNs;
    state.counters["x_memcpy"] = ns / ref;
    state.counters["triangulos"] = static_cast<double>(m.size() / 27);
    state.counters["glifos"] = static_cast<double>(u.texts.size());
}
BENCHMARK(BM_ModosDominacao);

} // namespace
