// Small generated collision geometry for tests and benchmarks: triangles as 9 floats each,
// the layout the collision grid takes.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace qz::test {

using Tris = std::vector<float>;

inline void tri(Tris& t, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    t.insert(t.end(), {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
}

inline void quad(Tris& t, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
    tri(t, a, b, c);
    tri(t, a, c, d);
}

// Horizontal floor in 4 m tiles, normals up.
inline void chao(Tris& t, float x0, float z0, float x1, float z1, float y) {
    for (float x = x0; x < x1; x += 4)
        for (float z = z0; z < z1; z += 4)
            quad(t, {x, y, z}, {x, y, z + 4}, {x + 4, y, z + 4}, {x + 4, y, z});
}

// Box between two corners; `fundo` false leaves the bottom face out.
inline void caixa(Tris& t, glm::vec3 lo, glm::vec3 hi, bool fundo = true) {
    const glm::vec3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z},
                            {lo.x, lo.y, hi.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z},
                            {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    quad(t, p[4], p[7], p[6], p[5]); // top
    if (fundo) quad(t, p[0], p[1], p[2], p[3]);
    quad(t, p[0], p[4], p[5], p[1]);
    quad(t, p[1], p[5], p[6], p[2]);
    quad(t, p[2], p[6], p[7], p[3]);
    quad(t, p[3], p[7], p[4], p[0]);
}

// A large map of several storeys, the size a real match stresses: a 300 m rolling terrain of
// 1.5 m quads (80,000 triangles), fifty buildings of four floors with walls, door gaps and a
// ramp between each pair of floors, and crates on the ground and upper floors; about 100,000
// triangles in all. Deterministic.
inline Tris mapa_grande() {
    Tris t;
    const auto altura = [](float x, float z) {
        return 0.8f * std::sin(x * 0.07f) + 0.6f * std::cos(z * 0.05f);
    };
    const float passo = 1.5f;
    for (int i = 0; i < 200; ++i)
        for (int k = 0; k < 200; ++k) {
            const float x = -150 + i * passo, z = -150 + k * passo;
            quad(t, {x, altura(x, z), z}, {x, altura(x, z + passo), z + passo},
                 {x + passo, altura(x + passo, z + passo), z + passo},
                 {x + passo, altura(x + passo, z), z});
        }
    uint64_t s = 0x9e3779b97f4a7c15ULL;
    const auto f01 = [&s] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<float>(s >> 40) / static_cast<float>(1 << 24);
    };
    for (int b = 0; b < 50; ++b) {
        const float x = -130 + 260 * f01(), z = -130 + 260 * f01();
        const float lx = 8 + 4 * std::floor(3 * f01()), lz = 8 + 4 * std::floor(3 * f01());
        const float base = -1.5f;
        for (int andar = 0; andar < 4; ++andar) {
            const float y = base + 3.0f * static_cast<float>(andar);
            if (andar > 0) chao(t, x, z, x + lx, z + lz, y);
            // Walls 0.2 m thick, the front one with a 2 m door gap.
            caixa(t, {x, y, z}, {x + lx, y + 3, z + 0.2f}, false);
            caixa(t, {x, y, z + lz - 0.2f}, {x + 3, y + 3, z + lz}, false);
            caixa(t, {x + 5, y, z + lz - 0.2f}, {x + lx, y + 3, z + lz}, false);
            caixa(t, {x, y, z}, {x + 0.2f, y + 3, z + lz}, false);
            caixa(t, {x + lx - 0.2f, y, z}, {x + lx, y + 3, z + lz}, false);
            // A ramp up to the next floor along the inside of the right wall.
            quad(t, {x + lx - 2.2f, y, z + 1}, {x + lx - 2.2f, y + 3, z + lz - 1},
                 {x + lx - 0.2f, y + 3, z + lz - 1}, {x + lx - 0.2f, y, z + 1});
            for (int c = 0; c < 3; ++c) {
                const float cx = x + 1 + (lx - 4) * f01(), cz = z + 1 + (lz - 3) * f01();
                const float h = 0.5f + f01();
                caixa(t, {cx, y, cz}, {cx + 0.8f, y + h, cz + 0.8f});
            }
        }
        chao(t, x, z, x + lx, z + lz, base + 12.0f);
    }
    for (int c = 0; c < 500; ++c) {
        const float x = -145 + 290 * f01(), z = -145 + 290 * f01();
        const glm::vec3 tam(0.5f + 2 * f01(), 0.5f + 2 * f01(), 0.5f + 2 * f01());
        caixa(t, {x, -1, z}, glm::vec3(x, -1, z) + tam);
    }
    return t;
}

} // namespace qz::test
