// The collision grid's ray casts against the column walk it replaced, kept here as the reference:
// every triangle listed in each column the ray crosses is tested, whatever its height. Seeded
// rays of every kind the game casts (shots, the mover's floor, wall, column and head probes
// swept along paths) over the fixture map "teste" and the large generated map of several
// storeys, before and after triangles are rewritten in place; every answer must be the same
// bit for bit (triangle, distance, point, normal) or both must miss. Then whole bodies: seeded
// movers walk, jump and crouch over both maps once on the grid and once on the reference, and
// every step must leave both in the same state bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "net/dominios.h"
#include "scene/load.h"
#include "sim/physics/mover_grade.h"
#include "sim/physics/trigrid.h"
#include "store/asset.h"
#include "support/geometria.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;
using physics::Mover;
using physics::RayHit;
using physics::TriGrid;

namespace {

// The column walk as it was, over the grid's public cell lists and vertices, with stamps of its
// own.
class Referencia {
  public:
    explicit Referencia(const TriGrid& g) : g_(g) {}

    std::optional<RayHit> raycast(glm::vec3 o, glm::vec3 d, float max_dist) const {
        constexpr float kEps = 1e-9f;
        const auto finito = [](glm::vec3 v) {
            return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
        };
        if (!finito(o) || !finito(d) || !std::isfinite(max_dist)) return std::nullopt;
        ++stamp_;
        stamps_.resize(g_.tri_count() + 1, 0);
        if (g_.vazio()) return std::nullopt;
        const float cell = g_.cell_size();
        constexpr float inf = std::numeric_limits<float>::infinity();
        int64_t cx = g_.cell_of(o.x), cz = g_.cell_of(o.z);
        int sx = -1, sz = -1;
        float nx = inf, nz = inf, dx = inf, dz = inf;
        if (std::fabs(d.x) > kEps) {
            sx = d.x > 0 ? 1 : -1;
            nx = d.x > 0 ? (cell * static_cast<float>(cx + 1) - o.x) / std::fabs(d.x)
                         : (o.x - cell * static_cast<float>(cx)) / std::fabs(d.x);
            dx = cell / std::fabs(d.x);
        }
        if (std::fabs(d.z) > kEps) {
            sz = d.z > 0 ? 1 : -1;
            nz = d.z > 0 ? (cell * static_cast<float>(cz + 1) - o.z) / std::fabs(d.z)
                         : (o.z - cell * static_cast<float>(cz)) / std::fabs(d.z);
            dz = cell / std::fabs(d.z);
        }
        float best = max_dist;
        std::optional<uint32_t> hit;
        const auto vs = g_.verts();
        constexpr int64_t lo = std::numeric_limits<int32_t>::min();
        constexpr int64_t hi = std::numeric_limits<int32_t>::max();
        for (int n = 0; n < 4096; ++n) {
            if (const auto* l = g_.cell(static_cast<int32_t>(cx), static_cast<int32_t>(cz)))
                for (uint32_t off : *l) {
                    if (stamps_[off / 9] == stamp_) continue;
                    stamps_[off / 9] = stamp_;
                    const float* t = vs.data() + off;
                    const glm::vec3 a(t[0], t[1], t[2]), b(t[3], t[4], t[5]), c(t[6], t[7], t[8]);
                    const glm::vec3 e1 = b - a, e2 = c - a;
                    const glm::vec3 p = glm::cross(d, e2);
                    const float det = glm::dot(e1, p);
                    if (!(std::fabs(det) >= kEps)) continue;
                    const float inv = 1.0f / det;
                    const glm::vec3 s = o - a;
                    const float u = inv * glm::dot(s, p);
                    if (!(u >= 0.0f && u <= 1.0f)) continue;
                    const glm::vec3 qv = glm::cross(s, e1);
                    const float v = inv * glm::dot(d, qv);
                    if (!(v >= 0.0f && u + v <= 1.0f)) continue;
                    const float tt = inv * glm::dot(e2, qv);
                    if (tt >= 0.0f && tt <= best) {
                        best = tt;
                        hit = off;
                    }
                }
            if (hit && best <= std::min(nx, nz)) break;
            float cruzada;
            if (nx < nz) {
                cruzada = nx;
                nx += dx;
                cx += sx;
            } else {
                cruzada = nz;
                nz += dz;
                cz += sz;
            }
            if (cruzada > max_dist) break;
            if (cx < lo || cx > hi || cz < lo || cz > hi) break;
        }
        if (!hit) return std::nullopt;
        RayHit r;
        r.tri = *hit;
        r.dist = best;
        r.point = o + d * best;
        const float* t = vs.data() + *hit;
        const glm::vec3 a(t[0], t[1], t[2]), b(t[3], t[4], t[5]), c(t[6], t[7], t[8]);
        const glm::vec3 n = glm::cross(b - a, c - a);
        const float len = glm::length(n);
        if (std::isfinite(len) && len > 0.0f) {
            r.normal = n / len;
            if (!finito(r.normal)) r.normal = glm::vec3(0.0f);
        }
        return r;
    }

  private:
    const TriGrid& g_;
    mutable std::vector<uint32_t> stamps_;
    mutable uint32_t stamp_ = 0;
};

// The grid as the mover reads it, with the reference's casts: the cell lists, boxes, vertices
// and query stamps are the grid's own, only `raycast` walks the columns.
class GradeReferencia {
  public:
    explicit GradeReferencia(const TriGrid& g) : g_(g), ref_(g) {}

    std::optional<RayHit> raycast(glm::vec3 o, glm::vec3 d, float max_dist) const {
        return ref_.raycast(o, d, max_dist);
    }
    bool vazio() const { return g_.vazio(); }
    int32_t cell_of(float v) const { return g_.cell_of(v); }
    const std::vector<uint32_t>* cell(int32_t cx, int32_t cz) const { return g_.cell(cx, cz); }
    std::span<const float> boxes() const { return g_.boxes(); }
    std::span<const float> verts() const { return g_.verts(); }

    class Consulta {
      public:
        explicit Consulta(const GradeReferencia& r) : q_(r.g_) {}
        bool nova(uint32_t off) { return q_.nova(off); }

      private:
        TriGrid::Consulta q_;
    };

  private:
    const TriGrid& g_;
    Referencia ref_;
};

template <class T> bool mesmos_bits(T a, T b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

struct Xorshift {
    uint64_t s;
    float f01() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<float>(s >> 40) / static_cast<float>(1 << 24);
    }
    float entre(float a, float b) { return a + (b - a) * f01(); }
};

bool iguais(glm::vec3 a, glm::vec3 b) {
    return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
           std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
           std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

// The area to cast in: x and z from lo to hi, heights from y0 to y1.
struct Area {
    float lo, hi, y0, y1;
};

// Casts `n` seeded rays of every kind through both and counts the answers that differ (the
// first few are reported). Shots go every way with a shot's reach; the mover's probes are
// swept along straight paths: the floor probe straight down over a short reach, the wall
// probes level at knee and waist height, the column probe down and the head probe up.
// Directions along an axis, and origins on cell lines, come up on purpose.
int compara(const TriGrid& g, Area a, int n, uint64_t semente) {
    Referencia ref(g);
    Xorshift x{semente};
    int diferentes = 0, acertos = 0;
    const auto um = [&](glm::vec3 o, glm::vec3 d, float m) {
        const auto r = ref.raycast(o, d, m);
        const auto h = g.raycast(o, d, m);
        acertos += h.has_value();
        const bool ok =
            r.has_value() == h.has_value() &&
            (!r || (r->tri == h->tri &&
                    std::bit_cast<uint32_t>(r->dist) == std::bit_cast<uint32_t>(h->dist) &&
                    iguais(r->point, h->point) && iguais(r->normal, h->normal)));
        if (!ok && ++diferentes <= 5)
            ADD_FAILURE() << "o (" << o.x << ", " << o.y << ", " << o.z << ") d (" << d.x << ", "
                          << d.y << ", " << d.z << ") max " << m << ": referencia "
                          << (r ? static_cast<int64_t>(r->tri) : -1) << " grade "
                          << (h ? static_cast<int64_t>(h->tri) : -1);
    };
    const float cel = g.cell_size();
    for (int i = 0; i < n;) {
        glm::vec3 o(x.entre(a.lo, a.hi), x.entre(a.y0, a.y1), x.entre(a.lo, a.hi));
        if (x.f01() < 0.1f) o.x = cel * std::round(o.x / cel);
        if (x.f01() < 0.1f) o.z = cel * std::round(o.z / cel);
        const float tipo = x.f01();
        if (tipo < 0.4f) {
            glm::vec3 d(x.entre(-1, 1), x.entre(-1, 1), x.entre(-1, 1));
            if (x.f01() < 0.1f) d.x = 0;
            if (x.f01() < 0.1f) d.z = 0;
            if (x.f01() < 0.2f) d.y *= 0.05f;
            if (glm::length(d) < 1e-3f) d = {1, 0, 0};
            um(o, glm::normalize(d), x.f01() < 0.8f ? 200.0f : x.entre(0, 30));
            ++i;
            continue;
        }
        // A mover's sweep: sixteen steps along a path, each with its probes.
        const float ang = x.entre(0, 6.2831853f);
        const glm::vec3 passo(0.3f * std::cos(ang), 0, 0.3f * std::sin(ang));
        const glm::vec3 frente(std::cos(ang), 0, std::sin(ang));
        for (int k = 0; k < 16 && i < n; ++k, i += 6) {
            const glm::vec3 p = o + passo * static_cast<float>(k);
            um({p.x, p.y + 0.6f, p.z}, {0, -1, 0}, 3.6f);
            um({p.x + 0.3f, p.y + 0.6f, p.z - 0.3f}, {0, -1, 0}, 3.6f);
            um({p.x, p.y + 0.45f, p.z}, frente, 0.6f);
            um({p.x, p.y + 1.2f, p.z}, frente, 0.6f);
            um({p.x, p.y + 2.0f, p.z}, {0, -1, 0}, 1.6f);
            um({p.x, p.y + 1.0f, p.z}, {0, 1, 0}, 1.2f);
        }
    }
    // The sample must exercise both outcomes, or it says nothing.
    EXPECT_GT(acertos, n / 10);
    EXPECT_LT(acertos, n - n / 10);
    return diferentes;
}

// Everything a step can change in a body, compared bit for bit; the first field that differs, or
// empty.
std::string diferenca(const Mover& a, const Mover& b) {
    const auto f = [](float x, float y) { return mesmos_bits(x, y); };
    const auto v = [](glm::vec3 x, glm::vec3 y) { return iguais(x, y); };
    if (!v(a.pos, b.pos)) return "pos";
    if (!v(a.vel, b.vel)) return "vel";
    if (!v(a.last, b.last) || a.has_last != b.has_last) return "last";
    if (a.on_ground != b.on_ground || a.sliding != b.sliding) return "on_ground/sliding";
    if (a.steep != b.steep || !f(a.steep_y, b.steep_y) || !f(a.steep_nx, b.steep_nx) ||
        !f(a.steep_nz, b.steep_nz))
        return "steep";
    if (a.latch != b.latch || !f(a.latch_y, b.latch_y)) return "latch";
    if (!f(a.vy, b.vy) || !f(a.ramp, b.ramp) || !f(a.eff_speed, b.eff_speed) || !f(a.acc, b.acc))
        return "speed";
    if (!f(a.jump_t, b.jump_t) || !f(a.jump_h, b.jump_h) || !f(a.jump_dur, b.jump_dur) ||
        !f(a.jump_y0, b.jump_y0))
        return "jump";
    if (!f(a.ground_t, b.ground_t) || !f(a.fall_t, b.fall_t) || !f(a.fall_y0, b.fall_y0) ||
        !f(a.air_t, b.air_t) || !f(a.air_y0, b.air_y0) || !f(a.crouch_t, b.crouch_t))
        return "timers";
    if (a.fall_damage != b.fall_damage) return "fall_damage";
    return {};
}

// What a sweep of bodies did: bodies whose two copies parted, bodies that stood on a floor
// 2.5 m or more above the area's bottom, that jumped from the ground, that a wall held back
// while they walked.
struct Varredura {
    int diferentes = 0, no_alto = 0, saltos = 0, paredes = 0;
};

// `n` seeded bodies, every other one dropped where a floor lies 2.5 m or more above the area's
// bottom, each walking `passos` frames: a heading that turns now and then, stops, jumps,
// crouching spells, run and walk speeds, and a few long frames. One copy steps on the grid, the
// other on the reference; the first few bodies that part are reported.
Varredura compara_movers(const TriGrid& g, Area a, int n, int passos, uint64_t semente) {
    const GradeReferencia ref(g);
    Xorshift x{semente};
    Varredura v;
    for (int i = 0; i < n; ++i) {
        glm::vec3 ini(x.entre(a.lo, a.hi), x.entre(a.y0, a.y1), x.entre(a.lo, a.hi));
        for (int t = 0; i % 2 == 0 && t < 200; ++t) {
            const auto h = g.raycast({ini.x, a.y1, ini.z}, {0, -1, 0}, a.y1 - a.y0);
            if (h && h->point.y > a.y0 + 2.5f) {
                ini.y = x.entre(h->point.y, a.y1);
                break;
            }
            ini = {x.entre(a.lo, a.hi), ini.y, x.entre(a.lo, a.hi)};
        }
        Mover m(ini), r(ini);
        float rumo = x.entre(0, 6.2831853f);
        bool alto = false, saltou = false, parou = false;
        for (int k = 0; k < passos; ++k) {
            if (x.f01() < 0.05f) rumo += x.entre(-2, 2);
            const bool anda = x.f01() < 0.9f;
            const glm::vec3 wish =
                anda ? glm::vec3(std::cos(rumo), 0, std::sin(rumo)) : glm::vec3(0);
            const float vel = x.f01() < 0.3f ? 3.0f : 6.695f;
            const float dt = x.f01() < 0.02f ? 0.1f : 1.0f / 60;
            m.crouch = r.crouch = x.f01() < 0.1f;
            if (x.f01() < 0.04f) {
                const bool podia = m.on_ground && m.jump_t < 0;
                m.salta({}), r.salta({});
                saltou |= podia && m.jump_t >= 0;
            }
            const glm::vec3 antes = m.pos;
            m.step(g, {}, wish, vel, dt, 0.2f);
            r.step(ref, {}, wish, vel, dt, 0.2f);
            parou |= anda && m.on_ground && glm::length(m.vel) > 1 &&
                     glm::length(glm::vec2(m.pos.x - antes.x, m.pos.z - antes.z)) < 1e-3f;
            alto |= m.on_ground && m.pos.y > a.y0 + 2.5f;
            const std::string d = diferenca(m, r);
            m.fall_damage = r.fall_damage = 0; // taken, as the owners do
            if (!d.empty()) {
                if (++v.diferentes <= 5)
                    ADD_FAILURE() << "body " << i << " from (" << ini.x << ", " << ini.y << ", "
                                  << ini.z << "), step " << k << ": " << d << " differs, grid ("
                                  << m.pos.x << ", " << m.pos.y << ", " << m.pos.z
                                  << ") reference (" << r.pos.x << ", " << r.pos.y << ", "
                                  << r.pos.z << ")";
                break;
            }
        }
        v.no_alto += alto;
        v.saltos += saltou;
        v.paredes += parou;
    }
    return v;
}

TriGrid grade_grande() {
    TriGrid g(4.0f, 400);
    g.add_tris(test::mapa_grande());
    return g;
}

TEST(TriGridDiferencial, LargeMapOfSeveralStoreys) {
    TriGrid g = grade_grande();
    ASSERT_GT(g.tri_count(), 100000u);
    EXPECT_EQ(compara(g, {-155, 155, -2, 14}, 400000, 1), 0);
}

TEST(TriGridDiferencial, MoversOnTheLargeMap) {
    TriGrid g = grade_grande();
    const Varredura v = compara_movers(g, {-150, 150, 0, 11}, 300, 240, 11);
    EXPECT_EQ(v.diferentes, 0);
    // The sweep must climb storeys, jump and meet walls, or it says little.
    EXPECT_GT(v.no_alto, 300 / 4);
    EXPECT_GT(v.saltos, 300 / 2);
    EXPECT_GT(v.paredes, 300 / 20);
}

// Rewritten triangles keep being found through their first cells, wherever they now are:
// some hidden far below, some moved up within their cells, some moved to other cells; then
// triangles added after the grid was queried.
TEST(TriGridDiferencial, RewrittenAndAddedTriangles) {
    TriGrid g = grade_grande();
    ASSERT_TRUE(g.raycast({0, 50, 0}, {0, -1, 0}, 100).has_value());
    Xorshift x{7};
    const auto vs = g.verts();
    for (int i = 0; i < 3000; ++i) {
        const auto off = static_cast<uint32_t>(9 * static_cast<size_t>(x.f01() * g.tri_count()));
        std::array<float, 9> v;
        std::copy_n(vs.data() + off, 9, v.begin());
        const float tipo = x.f01();
        for (int k = 0; k < 3; ++k) {
            if (tipo < 0.3f) {
                v[3 * k + 1] = -100000;
            } else if (tipo < 0.7f) {
                v[3 * k + 1] += 6;
            } else {
                v[3 * k] += 9;
                v[3 * k + 2] -= 5;
            }
        }
        ASSERT_TRUE(g.sobrescreve(off, v));
    }
    EXPECT_EQ(compara(g, {-155, 155, -2, 14}, 100000, 2), 0);
    test::Tris mais;
    test::caixa(mais, {-20, 0, -20}, {20, 9, 20});
    test::chao(mais, -60, -60, 60, 60, 5);
    g.add_tris(mais);
    EXPECT_EQ(compara(g, {-80, 80, -2, 14}, 100000, 3), 0);
}

// The fixture map: its shot grid (every collision part) and its body grid (what the mover
// walks on).
TEST(TriGridDiferencial, FixtureMap) {
    test::Web web;
    test::TmpDir tmp;
    dominios::com(web.host());
    asset::Assets a(tmp / "cache");
    auto sd = scene::load(a, "teste", 1024);
    ASSERT_TRUE(sd) << sd.error();
    EXPECT_EQ(compara(sd->shot, {-12, 12, -1, 5}, 200000, 4), 0);
    EXPECT_EQ(compara(sd->hero, {-12, 12, -1, 5}, 200000, 5), 0);
    const Varredura v = compara_movers(sd->hero, {-10, 10, 0, 4}, 300, 240, 6);
    EXPECT_EQ(v.diferentes, 0);
    EXPECT_GT(v.saltos, 300 / 2);
    EXPECT_GT(v.paredes, 300 / 20);
}

} // namespace
