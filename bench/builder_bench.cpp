// Builder::add_g merging a map-sized part (a 300 x 300 grid, 180,000 triangles, in one cell and
// past the batch vertex limit) against copying what the merge wrote (its vertices and indices)
// into fresh buffers in the same iterations: the counter "razao" is copy time over merge time.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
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
    p.nrm.emplace(nv, glm::vec3(0, 1, 0));
    p.uv.emplace(nv, glm::vec2(0.5f));
    p.uv2.emplace(nv, glm::vec2(0.25f));
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            p.idx.insert(p.idx.end(), {a, c, b, b, c, d});
        }
    return p;
}

// The copy a merge cannot avoid: every vertex and index the merge wrote, into fresh buffers.
double copia_ns(const std::vector<qz::scene::Batch>& bs) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& b : bs) {
        std::unique_ptr<float[]> v(new float[b.verts.size()]);
        std::memcpy(v.get(), b.verts.data(), b.verts.size() * sizeof(float));
        std::unique_ptr<uint16_t[]> i(new uint16_t[b.idx.size()]);
        std::memcpy(i.get(), b.idx.data(), b.idx.size() * sizeof(uint16_t));
        benchmark::DoNotOptimize(v.get());
        benchmark::DoNotOptimize(i.get());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

// One 512 m cell takes the whole part, whose 90,601 vertices pass the batch vertex limit: the
// merge splits it, which the benchmark checks.
void BM_BuilderAddG(benchmark::State& state) {
    const qz::qzm::Part p = grade(300);
    // Within one cell: x and z from 10 to 310 m.
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(10, 2, 10));
    double total = 0, ref = 0;
    size_t lotes = 0, maior = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        qz::scene::Builder b;
        b.add_g(p, m, 0, 512.0f);
        benchmark::DoNotOptimize(b.batches.data());
        total +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        ref += copia_ns(b.batches);
        lotes = b.batches.size();
        maior = 0;
        for (const auto& x : b.batches)
            maior = std::max(maior, x.vertices());
    }
    if (lotes < 2 || maior < qz::scene::limite_vertices)
        state.SkipWithError("the part did not reach the batch vertex limit");
    state.counters["razao"] = ref / total;
    state.counters["lotes"] = double(lotes);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.idx.size() / 3));
}
BENCHMARK(BM_BuilderAddG)->Unit(benchmark::kMillisecond);

} // namespace
