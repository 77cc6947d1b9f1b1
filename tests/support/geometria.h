// Small generated collision geometry for tests and benchmarks: triangles as 9 floats each,
// the layout the collision grid takes.
#pragma once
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

} // namespace qz::test
