// State frames, the hottest network path (every player, 20 times a second): decoding a
// 40-entry frame and a 16-record bundle, and encoding 40 entries, each against a memcpy of the
// same bytes measured in the same run. The counter "x_memcpy" is how many memcpys of the
// message one decode or encode costs.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "memcpy_ref.h"
#include "net/net.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<qz::net::StEnt> entradas(size_t n) {
    std::vector<qz::net::StEnt> v(n);
    for (size_t i = 0; i < n; ++i) {
        auto& e = v[i];
        e.id = fmt::format("jogador-{}", i);
        e.weapon = fmt::format("arma-{}", i % 7);
        e.x = float(i) * 1.5f;
        e.y = 0.25f;
        e.z = -float(i);
        e.yaw = 0.01f * float(i);
        e.pitch = -0.1f;
        e.move_x = 0.5f;
        e.move_z = -1;
        e.on_ground = true;
        e.running = i % 2;
    }
    return v;
}

// A server frame: the client frame with a sender id after the kind byte.
qz::Bytes quadro(const std::string& from, size_t n) {
    const qz::Bytes c = qz::net::enc_st(entradas(n), 1.7e12);
    // Sized once and filled in place: GCC 12 at -O2 took the growing inserts of a string's
    // bytes for an access out of bounds (-Warray-bounds).
    qz::Bytes b(2 + from.size() + (c.size() - 1));
    b[0] = 1;
    b[1] = static_cast<uint8_t>(from.size());
    std::copy(from.begin(), from.end(), b.begin() + 2);
    std::copy(c.begin() + 1, c.end(), b.begin() + 2 + static_cast<std::ptrdiff_t>(from.size()));
    return b;
}

qz::Bytes pacote(size_t registros, size_t n) {
    qz::Bytes b = {2, static_cast<uint8_t>(registros), 0};
    for (size_t i = 0; i < registros; ++i) {
        qz::Bytes q = quadro(fmt::format("p{}", i), n);
        b.push_back(static_cast<uint8_t>(q.size() & 0xFF));
        b.push_back(static_cast<uint8_t>(q.size() >> 8));
        b.insert(b.end(), q.begin(), q.end());
    }
    return b;
}

template <class F> void medir(benchmark::State& state, size_t bytes, F&& f) {
    const double ref = qz::bench::memcpy_ns(bytes, 20000);
    const auto t0 = Clock::now();
    for (auto _ : state)
        f();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["x_memcpy"] = ns / double(state.iterations()) / ref;
    state.counters["bytes"] = double(bytes);
}

void BM_DecFrame40(benchmark::State& state) {
    const qz::Bytes q = quadro("p1", 40);
    medir(state, q.size(), [&] {
        auto v = qz::net::dec_frame(q);
        benchmark::DoNotOptimize(v);
    });
}
BENCHMARK(BM_DecFrame40);

void BM_DecBundle16(benchmark::State& state) {
    const qz::Bytes b = pacote(16, 2);
    medir(state, b.size(), [&] {
        auto v = qz::net::dec_frame(b);
        benchmark::DoNotOptimize(v);
    });
}
BENCHMARK(BM_DecBundle16);

void BM_EncSt40(benchmark::State& state) {
    const auto ents = entradas(40);
    const size_t bytes = qz::net::enc_st(ents, 1.7e12).size();
    medir(state, bytes, [&] {
        auto b = qz::net::enc_st(ents, 1.7e12);
        benchmark::DoNotOptimize(b);
    });
}
BENCHMARK(BM_EncSt40);

} // namespace
