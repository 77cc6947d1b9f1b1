// The sound output of the platform layer: the device's 16-bit samples, and the null output that
// a process without the host's sound card gets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/som.h"

using namespace qz;

TEST(Som, SamplesForTheDevice) {
    const std::pair<float, int16_t> casos[] = {
        {0.0f, 0},          {1.0f, 32767},     {-1.0f, -32767},     {0.5f, 16383}, {-0.5f, -16383},
        {0.99999f, 32766},  {1e-5f, 0},        {-3e-5f, 0},         {1.5f, 32767}, {-1.5f, -32768},
        {std::nanf(""), 0}, {INFINITY, 32767}, {-INFINITY, -32768},
    };
    for (auto [v, s] : casos)
        EXPECT_EQ(som::para_16(v), s) << v;
}

namespace {

// Waits until the stream made `n` callbacks; the seconds that took.
struct Contador {
    std::atomic<int> n{0};
    std::atomic<size_t> tamanho{0};
    som::Chamada cb() {
        return [this](std::span<float> b) {
            tamanho = b.size();
            for (float& v : b)
                v = 1.0f; // whatever it is given to fill
            ++n;
        };
    }
};

} // namespace

TEST(Som, TheNullOutputKeepsToRealTime) {
    Contador c;
    const auto t0 = std::chrono::steady_clock::now();
    auto s = som::nula(c.cb());
    while (c.n < 11 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_GE(c.n, 11) << "it calls back";
    // Eleven callbacks are ten buffers' time apart at least: it never runs ahead of the sound.
    EXPECT_GE(dt, 10 * 1024 / 48000.0);
    EXPECT_EQ(c.tamanho, 2048u);
    s.reset();
    const int parou = c.n;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(c.n, parou) << "dropping it stops the calls";
}

TEST(Som, WithoutTheHostsSoundCardTheOutputIsTheNullOne) {
    // This program does not load SDL: opening gives the null output, not an error.
    Contador c;
    auto s = som::abre(c.cb());
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(*s);
    for (int i = 0; i < 2000 && c.n < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(c.n, 2);
}
