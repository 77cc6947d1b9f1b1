// One output callback of the mixer at its worst: 48 voices playing (23 of them ordinary, one short
// of the count that fades the oldest, so the budget's rule is counted on every arrival and the
// list stays full) and 16 more ordinary ones offered and refused, 64 in all, then the limiter
// over a mix loud enough to cut. Printed as a share of one core's real time
// ("pct_de_21_33ms": the callback's time over the 21.33 ms of sound it delivers; the goal is at
// most 1 %) and against a plain loop that sums the same 48 voices' samples into the same buffer
// ("x_soma", the callback's time over the loop's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "media/audio.h"

using namespace qz;

namespace {

constexpr size_t kAtivas = 48;
constexpr size_t kRecusadas = 16;
constexpr size_t kAmostras = 1 << 20; // 21.8 s: no voice ends while measured
constexpr double kTempoReal = double(audio::QUADROS) / audio::TAXA;

using Amostras = std::shared_ptr<const std::vector<float>>;

std::vector<Amostras> amostras() {
    std::vector<Amostras> r;
    for (size_t i = 0; i < kAtivas + kRecusadas; ++i) {
        std::vector<float> s(kAmostras);
        uint32_t x = 0x9e3779b9u * uint32_t(i + 1);
        for (float& v : s) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            v = float(int32_t(x)) / 2147483648.0f * 0.2f;
        }
        r.push_back(std::make_shared<const std::vector<float>>(std::move(s)));
    }
    return r;
}

const std::vector<Amostras>& sons() {
    static const std::vector<Amostras> s = amostras();
    return s;
}

double g_soma = 0; // seconds per plain summing loop, from the reference run

double segundos_por(std::chrono::steady_clock::time_point t0, const benchmark::State& st) {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return st.iterations() > 0 ? s / double(st.iterations()) : 0;
}

void BM_soma_referencia(benchmark::State& st) {
    std::vector<float> buf(size_t{audio::QUADROS} * 2);
    size_t pos = 0;
    const std::vector<Amostras>& v0 = sons(); // made before the clock starts
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : st) {
        std::fill(buf.begin(), buf.end(), 0.0f);
        for (size_t v = 0; v < kAtivas; ++v) {
            const float* s = v0[v]->data() + pos;
            for (size_t k = 0; k < audio::QUADROS; ++k) {
                buf[2 * k] += s[k] * 0.6f;
                buf[2 * k + 1] += s[k] * 0.4f;
            }
        }
        pos = (pos + audio::QUADROS) % (kAmostras - audio::QUADROS);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    g_soma = segundos_por(t0, st);
}
BENCHMARK(BM_soma_referencia);

void BM_callback_64_vozes(benchmark::State& st) {
    auto [tx, rx] = chan<audio::Voice>();
    audio::Mixer m;
    m.incoming = std::move(rx);
    std::vector<float> buf(size_t{audio::QUADROS} * 2);
    auto oferece = [&](size_t de, size_t ate) {
        for (size_t i = de; i < ate; ++i)
            tx.send(audio::Voice{.samples = sons()[i],
                                 .gain_l = 0.6f,
                                 .gain_r = 0.4f,
                                 .priority = i < kAtivas && (i % 2 == 0 || i == 1)});
    };
    // The first voices' own fade-in is past; the list is full of voices that play on.
    oferece(0, kAtivas);
    m.callback(buf);
    double total = 0;
    for (auto _ : st) {
        st.PauseTiming();
        if (m.voices.front().pos + 2 * audio::QUADROS > kAmostras)
            for (audio::Voice& v : m.voices)
                v.pos = audio::FADE_IN;
        oferece(kAtivas, kAtivas + kRecusadas);
        st.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        m.callback(buf);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(buf.data());
    }
    if (m.voices.size() != kAtivas) st.SkipWithError("the refused voices got in");
    const double por = st.iterations() > 0 ? total / double(st.iterations()) : 0;
    st.counters["us_por_callback"] = por * 1e6;
    st.counters["pct_de_21_33ms"] = 100.0 * por / kTempoReal;
    st.counters["x_soma"] = g_soma > 0 ? por / g_soma : 0;
    st.counters["cortados"] = double(m.clipped);
}
BENCHMARK(BM_callback_64_vozes);

} // namespace
