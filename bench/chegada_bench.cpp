// State frames into the remote players' buffers: one timed frame's intake with both timing
// windows full (90 samples), as a ratio to std::nth_element over copies of the same windows
// (the three order statistics the delay estimate needs) in the same iterations
// ("ratio_to_ref"); and the frames of 32 senders at 20 Hz as a share of the 16.7 ms frame
// ("frame_share").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "online/online.h"
#include "xorshift.h"

using namespace qz;

namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr int kSenders = 32;

struct Cronometro {
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    double segundos() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

// A session of `n` remote players, each sender's windows filled by 100 frames at 20 Hz with
// jitter; `t` continues each sender's stamps.
struct Cena {
    net::Net net;
    online::Online s = online::Online::novo("", {}, std::move(net));
    std::vector<std::string> ids;
    std::vector<double> t;
    bench::Xorshift rng{7};

    explicit Cena(int n) {
        for (int i = 0; i < n; ++i) {
            ids.push_back(fmt::format("p{}", i));
            s.remotes[ids.back()].id = ids.back();
            t.push_back(s.wall_ms0);
        }
        for (int k = 0; k < 100; ++k)
            for (int i = 0; i < n; ++i)
                quadro(i);
    }
    net::St st(int i) {
        t[size_t(i)] += 50 + (rng.f01() * 30 - 15);
        net::StEnt e;
        e.id = ids[size_t(i)];
        e.x = rng.f01();
        return net::St{.from = ids[size_t(i)],
                       .ents = {e},
                       .t = t[size_t(i)],
                       .recv_ms = t[size_t(i)] + 40 + rng.f01() * 20};
    }
    void quadro(int i) { online::recebe_st(s, st(i)); }
};

void BM_intake_90(benchmark::State& st) {
    Cena c(1);
    const online::SenderClock& clk = c.s.clocks.at("p0");
    std::array<double, 90> a{}, b{};
    double jogo = 0, ref = 0;
    for (auto _ : st) {
        net::St f = c.st(0);
        Cronometro x;
        online::recebe_st(c.s, std::move(f));
        jogo += x.segundos();
        Cronometro y;
        const auto lag = clk.lag.dados();
        const auto gaps = clk.gaps.dados();
        std::copy(lag.begin(), lag.end(), a.begin());
        std::nth_element(a.begin(), a.begin(), a.begin() + long(lag.size()));
        std::nth_element(a.begin(), a.begin() + 67, a.begin() + long(lag.size()));
        std::copy(gaps.begin(), gaps.end(), b.begin());
        std::nth_element(b.begin(), b.begin() + 81, b.begin() + long(gaps.size()));
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        ref += y.segundos();
    }
    if (ref > 0) st.counters["ratio_to_ref"] = jogo / ref;
    st.counters["delay_s"] = clk.delay;
}
BENCHMARK(BM_intake_90);

// One display frame's share of 32 senders at 20 Hz: 32 * 20 / 60 frames.
void BM_senders_32(benchmark::State& st) {
    Cena c(kSenders);
    std::vector<net::St> fila;
    double total = 0;
    size_t n = 0;
    for (auto _ : st) {
        st.PauseTiming();
        fila.clear();
        for (int i = 0; i < kSenders; ++i)
            fila.push_back(c.st(i));
        st.ResumeTiming();
        Cronometro x;
        for (net::St& f : fila)
            online::recebe_st(c.s, std::move(f));
        total += x.segundos();
        n += fila.size();
    }
    if (n > 0) {
        const double por_quadro = total / double(n) * (kSenders * 20.0 / 60.0);
        st.counters["frame_share"] = por_quadro / kFrame;
    }
}
BENCHMARK(BM_senders_32);

} // namespace
