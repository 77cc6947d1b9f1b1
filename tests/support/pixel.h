// What a pixel drawn by the renderer's programs must hold, worked out on the CPU for the render
// tests: the colour grade, the sky-and-sun light of a normal, 8-bit conversions, the picture's
// clear colour, a comparison within a few levels, and an image of one colour. Any thread.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <glm/common.hpp>
#include <glm/exponential.hpp>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "content/img.h"

namespace qz::test {

// The colour grade the programs end with: saturation up, contrast around the middle.
inline glm::vec3 viva(glm::vec3 c) {
    const float L = glm::dot(c, glm::vec3(0.299f, 0.587f, 0.114f));
    const glm::vec3 s = L + 1.35f * (c - L);
    return glm::clamp((s - 0.5f) * 1.08f + 0.5f, 0.0f, 1.0f);
}

// The light on a surface of normal `n`: sky from below to above, plus the sun.
inline glm::vec3 luz(glm::vec3 n) {
    const float h = 0.5f * n.y + 0.5f;
    const glm::vec3 l = glm::mix(glm::vec3(0.080f, 0.080f, 0.102f), glm::vec3(1.0f), h) +
                        0.6f * std::max(glm::dot(n, glm::vec3(0.43f, 0.86f, 0.29f)), 0.0f);
    return glm::pow(l, glm::vec3(0.4545f));
}

inline std::array<int, 4> rgb8(glm::vec3 c, int a = 255) {
    return {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255)),
            a};
}

inline glm::vec3 de8(int r, int g, int b) {
    return glm::vec3(r, g, b) / 255.0f;
}

// The world pass's clear colour.
inline const glm::vec3 limpa(0.45f, 0.55f, 0.65f);

// Whether `a`'s colour channels are each within `tol` levels of `b`'s.
inline bool perto(std::array<uint8_t, 4> a, std::array<int, 4> b, int tol = 3) {
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - b[i]) > tol) return false;
    return true;
}

inline scene::Img solida(uint32_t w, uint32_t h, std::array<uint8_t, 4> c) {
    scene::Img i{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
    for (size_t k = 0; k < i.px.size(); ++k)
        i.px[k] = c[k % 4];
    return i;
}

} // namespace qz::test
