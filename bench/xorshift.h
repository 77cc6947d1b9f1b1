// A tiny repeatable generator for benchmark inputs (rays, positions): the same numbers every
// run, independent of the core's clock seams.
#pragma once
#include <cstdint>

namespace qz::bench {

struct Xorshift {
    uint32_t s;
    uint32_t operator()() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    float f01() { return float((*this)() >> 8) / float(1u << 24); }
};

} // namespace qz::bench
