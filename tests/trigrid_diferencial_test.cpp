// The collision grid's ray casts against the column walk it replaced, kept here as the reference:
// every triangle listed in each column the ray crosses is tested, whatever its height. Seeded
// rays of every kind the game casts (shots, the mover's floor, wall, column and head probes
// swept along paths) over the fixture map "teste" and the large generated map of several
// storeys, before and after triangles are rewritten in place; every answer must be the same
// bit for bit (triangle, distance, point, normal) or both must miss.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <glm/geometric.hpp>

#include "net/dominios.h"
#include "scene/load.h"
#include "sim/physics/trigrid.h"
#include "store/asset.h"
#include "support/geometria.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;
using physics::RayHit;
using physics::TriGrid;

namespace {

// The column walk as it was, over the grid's public cell lists and vertices, with stamps of its
// own.
class Referencia {
  public:
    explicit Referencia(const TriGrid& g) : g_(g) {}

    std::optional<RayHit> raycast(glm::vec3 o, glm::vec3 d, float max_dist) {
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
    std::vector<uint32_t> stamps_;
    uint32_t stamp_ = 0;
};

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
}

} // namespace
