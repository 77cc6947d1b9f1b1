// Reading back the output capture (48 kHz 16-bit stereo WAVE, as the capture writes it) and the
// power of one frequency over a stretch of it. Test threads only.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "support/tmpdir.h"

namespace qz::test {

// The recording's samples, both channels summed to one at half each.
inline std::vector<float> le_som(const std::filesystem::path& p) {
    const std::string b = read_file(p);
    std::vector<float> r;
    for (size_t i = 44; i + 4 <= b.size(); i += 4) {
        int16_t l = 0, d = 0;
        std::memcpy(&l, b.data() + i, 2);
        std::memcpy(&d, b.data() + i + 2, 2);
        r.push_back((static_cast<float>(l) + static_cast<float>(d)) / 65536.0f);
    }
    return r;
}

// Power of `hz` over the seconds [de, ate) of a 48 kHz stream (Goertzel), per sample squared.
inline double goertzel(const std::vector<float>& s, double de, double ate, double hz) {
    const auto a = static_cast<size_t>(std::max(de, 0.0) * 48000);
    const auto b = std::min(s.size(), static_cast<size_t>(std::max(ate, 0.0) * 48000));
    if (b <= a) return 0;
    const double k = 2 * std::cos(2 * std::numbers::pi * hz / 48000);
    double s1 = 0, s2 = 0;
    for (size_t i = a; i < b; ++i) {
        const double s0 = s[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = static_cast<double>(b - a);
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

} // namespace qz::test
