// Time and randomness of the core. Everything that reads a clock or draws a random number
// goes through here so that tests can set both. Any thread.
#pragma once
#include <cstdint>
#include <functional>

namespace qz::clock {

// Monotonic seconds since an arbitrary start (steady clock unless a test set it).
double mono();
// Wall-clock seconds since the Unix epoch (system clock unless a test set it).
double wall();

// Test seams: replace a clock with a function; an empty function restores the real one.
void set_mono(std::function<double()> f);
void set_wall(std::function<double()> f);

// Pseudo-random numbers from one process-wide generator (thread-safe).
uint64_t rand_u64();
// Uniform in [0, 1).
double rand01();
// Uniform in [lo, hi).
float rand_range(float lo, float hi);
// Reseeds the generator; tests call it for a repeatable sequence.
void seed(uint64_t s);

} // namespace qz::clock
