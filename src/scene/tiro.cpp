/*
 * Follows a shot through the walls it can pierce, and swaps a breakable's triangles when its state
 * changes. The two meet in the range `a`: `brk_show` records where it added triangles to `shot`,
 * and `fire_walls` uses it to tell which breakable was hit. Pierced walls collect in `walls`; a
 * hit that ends the trace goes to `block`.
 */
#include <array>

#include "scene/load.h"

namespace qz::scene {

namespace {

constexpr float kAlcance = 200.0f;
constexpr float kPasso = 0.02f;
constexpr float kMesmaParede = 0.15f;
constexpr size_t kMaxParedes = kShotWallsMax;
constexpr int kMaxRelances = 6;

// The first breakable whose shot range holds the triangle.
std::optional<size_t> quebravel_de(const std::vector<Breakable>& brks, size_t tri) {
    for (size_t i = 0; i < brks.size(); ++i)
        if (const auto& a = brks[i].a; a && a->ini <= tri && tri < a->fim) return i;
    return std::nullopt;
}

WallHit parede(const physics::RayHit& h, float dist) {
    return {h.tri, dist, h.point, h.normal};
}

void esconde(physics::TriGrid& g, physics::Faixa f) {
    // Collapsing a triangle to one far point leaves it no area to hit, while its slot stays, so
    // other ranges keep their offsets.
    static constexpr std::array<float, 9> longe = {0, -100000, 0, 0, -100000, 0, 0, -100000, 0};
    for (uint32_t o = f.ini; o + 9 <= f.fim; o += 9)
        g.sobrescreve(o, longe);
}

} // namespace

ShotTrace SceneData::fire_walls(glm::vec3 origin, glm::vec3 dir) const {
    ShotTrace r;
    auto h = shot.raycast(origin, dir, kAlcance);
    if (!h) return r;
    WallHit cur = parede(*h, h->dist);
    // The surface kind is looked up from the cast that found the hit: from the shot's own
    // origin every later hit would take the kind of the first thin wall in front of it.
    glm::vec3 o_cur = origin;
    float t_local = h->dist;
    for (int relances = 0;;) {
        if (r.walls.size() >= kMaxParedes) break;
        bool passa;
        const auto brk = quebravel_de(brks, cur.tri);
        if (brk) {
            passa = brks[*brk].glass;
        } else if (kinds.empty()) {
            passa = false;
        } else {
            // Kind 1 blocks, so a hit that no kind grid confirms stops the shot.
            int32_t kind = 1;
            float melhor = 0;
            bool achou = false;
            for (const auto& [k, g] : kinds) {
                auto kh = g.raycast(o_cur, dir, t_local + 0.5f);
                if (kh && (!achou || kh->dist < melhor)) melhor = kh->dist, kind = k, achou = true;
            }
            passa = kind == 17 || kind == 31 || kind > 34 || (kind == 11 && cv3);
        }
        if (!passa) break;
        bool nova = true;
        if (!r.walls.empty()) {
            const WallHit& ant = r.walls.back();
            const auto b_ant = quebravel_de(brks, ant.tri);
            // The comparison is with the last recorded wall, not the last hit: after a wall at
            // 10.00, a hit at 10.10 merges into it, but one at 10.20 counts as new.
            if ((brk && b_ant && *brk == *b_ant) || cur.dist - ant.dist < kMesmaParede)
                nova = false;
        }
        if (nova) r.walls.push_back(cur);
        // Restarting just past the surface avoids hitting it again. A hit at 10 restarts at 10.02,
        // and a surface 0.08 further on is recorded at 10.10 from the shot's origin.
        const float t2 = cur.dist + kPasso;
        o_cur = origin + dir * t2;
        auto n = shot.raycast(o_cur, dir, kAlcance - t2);
        if (!n) return r;
        cur = parede(*n, t2 + n->dist);
        t_local = n->dist;
        // The hit found by the sixth recast becomes the block without a kind test.
        if (++relances >= kMaxRelances) break;
    }
    r.block = cur;
    return r;
}

void SceneData::brk_show(size_t i, size_t s) {
    if (i >= brks.size() || s >= brks[i].states.size()) return;
    Breakable& b = brks[i];
    // The old triangles are hidden while their ranges are still known; after the reset nothing
    // here could find them.
    if (b.a) esconde(shot, *b.a);
    if (b.b) esconde(hero, *b.b);
    if (b.c && hit) esconde(*hit, *b.c);
    b.a.reset(), b.b.reset(), b.c.reset();
    b.state = s;
    const BrkState& st = b.states[s];
    if (st.vis.empty()) return;
    b.a = shot.add_tris(st.vis);
    if (st.col.empty()) return;
    b.b = hero.add_tris(st.col);
    if (hit) b.c = hit->add_tris(st.col);
}

} // namespace qz::scene
