// The mover's steps that read a collision grid, as templates over the grid's type: the mover's
// own file instantiates them for `TriGrid`, and a test can walk the same code over a grid of
// its own that answers the same questions (`raycast`, `vazio`, `cell_of`, `cell`, `boxes`,
// `verts` and a `Consulta` with `nova`). Main thread only, like the mover.
#pragma once
#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "base/settings.h"
#include "sim/physics/mover.h"

namespace qz::physics {

namespace movimento {

inline constexpr float kSubMove = 0.15f;
inline constexpr float kColunaTopo = 1.515f;
inline constexpr float kColunaLen = 1.095f;
inline constexpr float kParede1 = 0.45f, kParede2 = 1.0f;
inline constexpr float kEsferas[3] = {0.875f, 0.9575f, 1.04f};
inline constexpr float kRaio = 0.475f;
inline constexpr float kSonda = 0.285f;
inline constexpr float kSondas[5][2] = {
    {0, 0}, {kSonda, 0}, {-kSonda, 0}, {0, kSonda}, {0, -kSonda}};
inline constexpr float kAndavel = 0.70710677f;
inline constexpr float kAndavelBaixo = 0.6f;
inline constexpr float kTopo = 0.421f;
inline constexpr float kInf = std::numeric_limits<float>::infinity();

inline bool bom(float v) {
    return std::isfinite(v) && std::fabs(v) <= settings::mover_limite;
}
inline bool bom(glm::vec3 v) {
    return bom(v.x) && bom(v.y) && bom(v.z);
}

// Column probe: something between 0.42 and 1.515 above the feet at (x, z).
template <class G> bool coluna(const G& g, float x, float pe, float z) {
    return g.raycast({x, pe + kColunaTopo, z}, {0, -1, 0}, kColunaLen).has_value();
}

// Horizontal wall test at knee and chest height from a to b.
template <class G> bool livre(const G& g, glm::vec2 a, glm::vec2 b, float pe) {
    const glm::vec2 d = b - a;
    const float dist = glm::length(d);
    if (!(dist >= 1e-4f)) return true;
    const glm::vec3 dir(d.x / dist, 0.0f, d.y / dist);
    if (g.raycast({a.x, pe + kParede1, a.y}, dir, dist)) return false;
    if (g.raycast({a.x, pe + kParede2, a.y}, dir, dist)) return false;
    return true;
}

// Closest point of triangle abc to p (Voronoi regions of the vertices, edges and face).
inline glm::vec3 mais_perto(glm::vec3 p, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const glm::vec3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = glm::dot(ab, ap), d2 = glm::dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const glm::vec3 bp = p - b;
    const float d3 = glm::dot(ab, bp), d4 = glm::dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const glm::vec3 cp = p - c;
    const float d5 = glm::dot(ab, cp), d6 = glm::dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float den = 1.0f / (va + vb + vc);
    return a + ab * (vb * den) + ac * (vc * den);
}

} // namespace movimento

template <class G>
void Mover::step(const G& g, const Regras& regras, glm::vec3 wish, float speed, float dt,
                 float rt) {
    using namespace movimento;
    saneia();
    if (!std::isfinite(wish.x) || !std::isfinite(wish.z)) wish = {};
    wish.y = 0;
    if (!std::isfinite(speed)) speed = 0;
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    if (!std::isfinite(rt) || rt < 0.001f) rt = 0.001f;

    detecta_teleporte();
    velocidade_no_chao(wish, speed, dt, rt);
    conta_agachado(dt);
    if (g.vazio()) return;

    const glm::vec3 inicio = pos;
    const Horizontal h = anda(g, dt);
    desliza(g, dt);
    if (!bom(pos)) {
        pos = inicio;
        vel = {};
        ramp = 0;
    }
    const bool was = on_ground;
    const Vertical v = alvo_vertical(regras, h.teto, dt);
    const float fl =
        resolve_chao(g, regras, v, was, h.coluna_inicio, glm::vec2(inicio.x, inicio.z));
    const float ny = pousa(regras, v, fl, was, dt);
    fora_do_mundo(ny);
    last = pos;
}

template <class G>
// The full dt of horizontal movement, in sub-moves of at most 0.15 m, each kept out of the
// walls.
Mover::Horizontal Mover::anda(const G& g, float dt) {
    using namespace movimento;
    auto volta = [&](glm::vec2 p) {
        pos.x = p.x;
        pos.z = p.y;
    };
    auto xz = [&] { return glm::vec2(pos.x, pos.z); };
    Horizontal r;
    const float vh = glm::length(glm::vec2(vel.x, vel.z));
    const float nf = std::ceil(dt * vh / kSubMove);
    const int n =
        nf >= 1.0f ? static_cast<int>(std::min(nf, float(settings::mover_max_passos))) : 1;
    r.coluna_inicio = coluna(g, pos.x, pos.y, pos.z);
    for (int i = 0; i < n; ++i) {
        const glm::vec2 old = xz();
        const bool pre = coluna(g, old.x, pos.y, old.y);
        pos.x += dt * vel.x / float(n);
        pos.z += dt * vel.z / float(n);
        r.teto |= depenetrate(g);
        const glm::vec2 novo = xz();
        if (pre) {
            if (!livre(g, old, novo, pos.y)) {
                volta(old);
                depenetrate(g);
                if (!livre(g, old, xz(), pos.y)) volta(old);
            }
        } else if (coluna(g, novo.x, pos.y, novo.y) || !livre(g, old, novo, pos.y)) {
            volta(old);
            depenetrate(g);
            if (coluna(g, pos.x, pos.y, pos.z))
                volta(old);
            else if (!livre(g, old, xz(), pos.y))
                volta(old);
        }
    }
    return r;
}

template <class G>
// Sliding down a steep contact.
void Mover::desliza(const G& g, float dt) {
    using namespace movimento;
    if (!sliding || !steep) return;
    pos.x += dt * steep_nx * 1.2f;
    pos.z += dt * steep_nz * 1.2f;
    depenetrate(g);
}

template <class G>
// The floor the feet may take, after the three checks that can send the body back to where
// this step started: a steep ledge climbed by jumping at it, no headroom for a step up, a
// column at the new height.
float Mover::resolve_chao(const G& g, const Regras& regras, const Vertical& v, bool was, bool p0,
                          glm::vec2 ini) {
    using namespace movimento;
    auto volta = [&](glm::vec2 p) {
        pos.x = p.x;
        pos.z = p.y;
    };
    const float topo = v.alto + kTopo;
    float fl = floor(g, topo);
    // A: a steep ledge cannot be climbed by jumping against it again and again.
    if (cabe(v, fl, was)) {
        latch = false;
    } else if (steep && !regras.royale) {
        if (!latch || (v.saltando && v.target > latch_y)) {
            latch = true;
            latch_y = v.alto;
        }
        if (steep_y > v.alto + 0.02f && steep_y > latch_y + kTopo) {
            volta(ini);
            fl = floor(g, v.alto + kTopo);
        }
    } else {
        latch = false;
    }
    // B: headroom for a step up.
    if (cabe(v, fl, was) && fl > pos.y + 0.001f) {
        if (g.raycast({pos.x, pos.y + 1.0f, pos.z}, {0, 1, 0}, fl + 0.515f - pos.y)) {
            volta(ini);
            fl = floor(g, topo);
        }
    }
    // C: the column at the new height.
    if (cabe(v, fl, was) && !p0) {
        if (coluna(g, pos.x, fl, pos.z)) {
            volta(ini);
            fl = floor(g, topo);
        }
    }
    return fl;
}

template <class G> float Mover::floor(const G& g, float top) {
    using namespace movimento;
    steep = false;
    float best = -kInf;
    const float alcance = top - pos.y + 3.0f;
    for (const auto& o : kSondas) {
        const auto h = g.raycast({pos.x + o[0], top, pos.z + o[1]}, {0, -1, 0}, alcance);
        if (!h) continue;
        const float y = h->point.y;
        const float ny = std::fabs(h->normal.y);
        const bool andavel = ny >= kAndavel || (ny >= kAndavelBaixo && y <= pos.y + 0.02f);
        if (andavel) {
            best = std::max(best, y);
        } else if (ny > 0.05f && (!steep || y > steep_y)) {
            steep = true;
            steep_y = y;
            const float s = h->normal.y < 0 ? -1.0f : 1.0f;
            steep_nx = h->normal.x * s;
            steep_nz = h->normal.z * s;
        }
    }
    return best;
}

template <class G> bool Mover::depenetrate(const G& g) {
    using namespace movimento;
    cand.clear();
    {
        typename G::Consulta q(g);
        const int64_t x0 = g.cell_of(pos.x - 0.975f), x1 = g.cell_of(pos.x + 0.975f);
        const int64_t z0 = g.cell_of(pos.z - 0.975f), z1 = g.cell_of(pos.z + 0.975f);
        for (int64_t cx = x0; cx <= x1; ++cx)
            for (int64_t cz = z0; cz <= z1; ++cz) {
                const auto* l = g.cell(static_cast<int32_t>(cx), static_cast<int32_t>(cz));
                if (!l) continue;
                for (uint32_t off : *l)
                    if (q.nova(off)) cand.push_back(off);
            }
    }
    const auto box = g.boxes();
    std::erase_if(cand, [&](uint32_t off) {
        const float* b = box.data() + size_t{off} / 9 * 6;
        return !(b[0] <= pos.x + 0.95f && b[3] >= pos.x - 0.95f && b[2] <= pos.z + 0.95f &&
                 b[5] >= pos.z - 0.95f && b[1] <= pos.y + 1.515f && b[4] >= pos.y + 0.4f);
    });
    if (cand.empty()) return false;

    const auto vs = g.verts();
    bool teto = false;
    float total = 0;
    for (int pass = 0; pass < 4; ++pass) {
        float push = 0;
        glm::vec2 dir{};
        for (float h : kEsferas) {
            const glm::vec3 c(pos.x, pos.y + h, pos.z);
            for (uint32_t off : cand) {
                const float* t = vs.data() + off;
                const glm::vec3 cp =
                    mais_perto(c, {t[0], t[1], t[2]}, {t[3], t[4], t[5]}, {t[6], t[7], t[8]});
                const glm::vec3 dv = c - cp;
                const float d2 = glm::dot(dv, dv);
                if (!(d2 < 0.225625f) || d2 < 1e-12f) continue;
                const float d = std::sqrt(d2);
                if (h > kEsferas[0] && dv.y < -0.5f * d) {
                    teto = true;
                    continue;
                }
                const float r = std::sqrt(dv.x * dv.x + dv.z * dv.z);
                if (dv.y <= 0.7f * d && r >= 1e-6f) {
                    const float p = r * (kRaio - d) / d;
                    if (p > push) {
                        push = p;
                        dir = {dv.x / r, dv.z / r};
                    }
                }
            }
        }
        if (!(push >= 1e-4f)) break;
        const float move = std::min(push + 0.001f, kRaio - total);
        if (move <= 0) break;
        pos.x += dir.x * move;
        pos.z += dir.y * move;
        total += move;
    }
    return teto;
}

} // namespace qz::physics
