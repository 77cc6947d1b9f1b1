/*
 * Serves time and random numbers from state shared behind one mutex. Each clock asks its
 * replacement function first and reads the system's clock, outside the lock, when none is set.
 */
#include "base/clock.h"

#include <chrono>
#include <mutex>
#include <random>

namespace qz::clock {
namespace {

std::mutex mu;
std::function<double()> mono_fn;
std::function<double()> wall_fn;
std::mt19937_64 gen{std::random_device{}()};

} // namespace

double mono() {
    {
        std::lock_guard lk(mu);
        // The replacement runs with the mutex held, so it must not call back into this namespace.
        if (mono_fn) return mono_fn();
    }
    using namespace std::chrono;
    static const auto t0 = steady_clock::now();
    return duration<double>(steady_clock::now() - t0).count();
}

double wall() {
    {
        std::lock_guard lk(mu);
        if (wall_fn) return wall_fn();
    }
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void set_mono(std::function<double()> f) {
    std::lock_guard lk(mu);
    mono_fn = std::move(f);
}

void set_wall(std::function<double()> f) {
    std::lock_guard lk(mu);
    wall_fn = std::move(f);
}

uint64_t rand_u64() {
    std::lock_guard lk(mu);
    return gen();
}

double rand01() {
    // Keeps the top 53 bits, what a double holds exactly; the largest result is 1 - 2^-53, below
    // 1.
    return static_cast<double>(rand_u64() >> 11) * 0x1.0p-53;
}

float rand_range(float lo, float hi) {
    return lo + static_cast<float>(rand01()) * (hi - lo);
}

void seed(uint64_t s) {
    std::lock_guard lk(mu);
    gen.seed(s);
}

} // namespace qz::clock
