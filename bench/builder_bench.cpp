// Builder::add_g merging a map-sized part (a 300 x 300 grid, 180,000 triangles, over several
// cells and past the vertex limit) against a plain copy of its vertex data measured in the
// same run: the counter "x_copia" is how many copies of the part one merge costs.
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>

#include "scene/builder.h"

namespace {

qz::qzm::Part grade(uint32_t n) {
    qz::qzm::Part p;
    p.tex = "chao.png";
    p.lux = "luz.png";
    for (uint32_t z = 0; z <= n; ++z)
        for (uint32_t x = 0; x <= n; ++x)
            p.pos.emplace_back(float(x), 0.0f, float(z));
    const size_t nv = p.pos.size();
    p.nrm = std::vector<glm::vec3>(nv, glm::vec3(0, 1, 0));
    p.uv = std::vector<glm::vec2>(nv, glm::vec2(0.5f));
    p.uv2 = std::vector<glm::vec2>(nv, glm::vec2(0.25f));
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            p.idx.insert(p.idx.end(), {a, c, b, b, c, d});
        }
    return p;
}

// A copy of every float a merged vertex holds, one per index as the merge visits them.
double copia_ns(const qz::qzm::Part& p) {
    std::vector<float> dst;
    constexpr int n = 5;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        dst.clear();
        dst.reserve(p.idx.size() * 10);
        for (uint32_t k : p.idx) {
            const glm::vec3& q = p.pos[k];
            const glm::vec3& m = (*p.nrm)[k];
            const glm::vec2& u = (*p.uv)[k];
            const glm::vec2& v = (*p.uv2)[k];
            dst.insert(dst.end(), {q.x, q.y, q.z, m.x, m.y, m.z, u.x, u.y, v.x, v.y});
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
           n;
}

void BM_BuilderAddG(benchmark::State& state) {
    const qz::qzm::Part p = grade(300);
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(-150, 2, -150));
    const double ref = copia_ns(p);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        qz::scene::Builder b;
        b.add_g(p, m, 0, 64.0f);
        benchmark::DoNotOptimize(b.batches.data());
        total +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["x_copia"] = total / double(state.iterations()) / ref;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.idx.size() / 3));
}
BENCHMARK(BM_BuilderAddG)->Unit(benchmark::kMillisecond);

} // namespace
