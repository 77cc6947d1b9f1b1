#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <glm/geometric.hpp>

#include "base/settings.h"
#include "sim/physics/trigrid.h"

using namespace qz::physics;

namespace {

using Tris = std::vector<float>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void tri(Tris& t, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    t.insert(t.end(), {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
}

// Horizontal square [x0, x1] x [z0, z1] at height y, normals up, 4 m tiles.
void chao(Tris& t, float x0, float z0, float x1, float z1, float y) {
    for (float x = x0; x < x1; x += 4)
        for (float z = z0; z < z1; z += 4) {
            tri(t, {x, y, z}, {x, y, z + 4}, {x + 4, y, z + 4});
            tri(t, {x, y, z}, {x + 4, y, z + 4}, {x + 4, y, z});
        }
}

TriGrid grade(const Tris& t) {
    TriGrid g(4.0f, 400);
    g.add_tris(t);
    return g;
}

} // namespace

TEST(TriGrid, EmptyOrAllDroppedGridNeverHits) {
    TriGrid vazio(4.0f, 400);
    EXPECT_FALSE(vazio.raycast({0, 5, 0}, {0, -1, 0}, 100));
    // A strip over 401 cells with a limit of 400: dropped, so the grid stays empty.
    Tris t;
    tri(t, {0.5f, 0, 0.5f}, {4 * 401 - 0.5f, 0, 0.5f}, {0.5f, 0, 1.5f});
    TriGrid g(4.0f, 400);
    const Faixa f = g.add_tris(t);
    EXPECT_EQ(f.ini, f.fim);
    EXPECT_TRUE(g.vazio());
    for (float x : {1.0f, 100.0f, 1000.0f})
        EXPECT_FALSE(g.raycast({x, 5, 0.7f}, {0, -1, 0}, 100));
}

TEST(TriGrid, CellLimitKeepsWhatFitsAndDropsTheRest) {
    Tris t;
    tri(t, {0.5f, 0, 0.5f}, {4 * 400 - 0.5f, 0, 0.5f}, {0.5f, 0, 1.5f}); // 400 cells: kept
    tri(t, {0.5f, 0, 8.5f}, {4 * 401 - 0.5f, 0, 8.5f}, {0.5f, 0, 9.5f}); // 401 cells: dropped
    tri(t, {0, 1, 0}, {1, 1, 0}, {0, 1, 1});                             // kept after it
    TriGrid g(4.0f, 400);
    const Faixa f = g.add_tris(t);
    EXPECT_EQ(f.ini, 0u);
    EXPECT_EQ(f.fim, 18u);
    EXPECT_TRUE(g.raycast({1000, 5, 0.7f}, {0, -1, 0}, 10));
    EXPECT_FALSE(g.raycast({1000, 5, 8.7f}, {0, -1, 0}, 10));

    // The "never drop" limit of 10^9 is capped: a 10 km triangle would list millions of cells.
    TriGrid nunca(4.0f, 1'000'000'000);
    Tris grande, medio;
    tri(grande, {0, 0, 0}, {10000, 0, 0}, {0, 0, 10000});
    tri(medio, {0, 0, 0}, {1000, 0, 0}, {0, 0, 1000});
    EXPECT_EQ(nunca.add_tris(grande).fim, 0u);
    const Faixa fm = nunca.add_tris(medio);
    EXPECT_EQ(fm.fim - fm.ini, 9u);
    EXPECT_LE(250 * 250, qz::settings::trigrid_max_celulas);
}

TEST(TriGrid, NonFiniteVerticesAreRefused) {
    Tris t;
    tri(t, {0, 0, 0}, {kNaN, 0, 0}, {0, 0, 1});
    tri(t, {0, 0, 0}, {1, kInf, 0}, {0, 0, 1});
    tri(t, {0, 0, 0}, {1, 0, 0}, {0, 0, -kInf});
    tri(t, {0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    TriGrid g(4.0f, 400);
    const Faixa f = g.add_tris(t);
    EXPECT_EQ(f.fim - f.ini, 9u);
    EXPECT_EQ(g.tri_count(), 1u);
    // A trailing partial record is ignored.
    const float meio[5] = {0, 0, 0, 1, 1};
    EXPECT_EQ(g.add_tris(meio).fim, 9u);
}

TEST(TriGrid, HugeCoordinatesSaturateCellsSafely) {
    Tris t;
    tri(t, {1e30f, 0, 1e30f}, {1e30f, 0, 1.0001e30f}, {1.0001e30f, 0, 1e30f}); // one saturated cell
    tri(t, {-1e30f, 0, 0}, {1e30f, 0, 0}, {0, 0, 1});                          // 2^32 cells wide
    TriGrid g(4.0f, 1'000'000'000);
    const Faixa f = g.add_tris(t);
    EXPECT_EQ(f.fim, 9u);
    EXPECT_EQ(g.cell_of(1e30f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(g.cell_of(-1e30f), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(g.cell_of(kNaN), 0);
    // Casts starting in or walking past the saturated cells end without a fault.
    g.raycast({1e30f, 1, 1e30f}, {0, -1, 0}, 10);
    g.raycast({1e30f, 1, 1e30f}, {1, 0, 1}, 1e6f);
    g.raycast({-1e30f, 1, -1e30f}, {-1, 0, -1}, 1e6f);
    EXPECT_GT(g.stamp(), 0u);
}

// Heights near the float limit in a cell whose other triangles are an ordinary floor: the
// boxes that the cell keeps for its triangles must still let every ray reach the floor.
TEST(TriGrid, FloorBesideTrianglesNearTheFloatLimit) {
    for (const float y : {3e38f, std::numeric_limits<float>::max()}) {
        Tris t;
        chao(t, 0, 0, 4, 4, 0);
        tri(t, {1, y, 1}, {2, y, 1}, {1, y, 2});
        tri(t, {1, -y, 1}, {2, -y, 1}, {1, -y, 2});
        TriGrid g(4.0f, 64);
        g.add_tris(t);
        for (const float x : {0.5f, 1.5f, 3.5f}) {
            const auto h = g.raycast({x, 1, 2}, {0, -1, 0}, 10);
            ASSERT_TRUE(h) << y << " " << x;
            EXPECT_FLOAT_EQ(h->dist, 1);
        }
        const auto h = g.raycast({-2, 0.5f, 1}, {1, -0.25f, 0}, 10);
        ASSERT_TRUE(h) << y;
        EXPECT_FLOAT_EQ(h->dist, 2);
    }
}

TEST(TriGrid, NearestHitTable) {
    // Floor at y = 0 over [-8, 8]^2, a second floor at y = 2 over [0, 4]^2, a wall at x = 30
    // reached across several cells, and a degenerate (zero-area) triangle at y = 1.
    Tris t;
    chao(t, -8, -8, 8, 8, 0);
    tri(t, {0, 2, 0}, {0, 2, 4}, {4, 2, 4});
    tri(t, {0, 2, 0}, {4, 2, 4}, {4, 2, 0});
    tri(t, {30, -5, -5}, {30, 5, -5}, {30, 0, 5});
    tri(t, {-4, 1, -4}, {-2, 1, -2}, {0, 1, 0});
    const TriGrid g = grade(t);

    struct Case {
        const char* nome;
        glm::vec3 o, d;
        float max;
        bool hit;
        float dist;
    };
    const Case cases[] = {
        {"straight down", {-3, 5, 3}, {0, -1, 0}, 100, true, 5},
        {"upper floor is nearer", {1, 5, 1}, {0, -1, 0}, 100, true, 3},
        {"direction not unit", {-3, 5, 3}, {0, -2, 0}, 100, true, 2.5f},
        {"exactly at the maximum", {-3, 5, 3}, {0, -1, 0}, 5, true, 5},
        {"just beyond the maximum", {-3, 5, 3}, {0, -1, 0}, 4.999f, false, 0},
        {"origin on the triangle", {-3, 0, 3}, {0, -1, 0}, 1, true, 0},
        {"pointing away", {-3, 5, 3}, {0, 1, 0}, 100, false, 0},
        {"grazing along the plane", {-7, 0, -7}, {1, 0, 0}, 10, false, 0},
        {"on a shared edge", {-2, 5, -2}, {0, -1, 0}, 100, true, 5},
        {"across cells to a wall", {0.5f, 0.5f, 0.5f}, {1, 0, 0}, 100, true, 29.5f},
        {"wall beyond the maximum", {0.5f, 0.5f, 0.5f}, {1, 0, 0}, 29, false, 0},
        {"slanted", {-6, 4, -6}, {1, -1, 0}, 100, true, 4},
        {"degenerate never hit", {-3, 1, -3}, {1, 0, 1}, 0.5f, false, 0},
        {"outside everything", {100, 5, 100}, {0, -1, 0}, 100, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nome);
        const auto h = g.raycast(c.o, c.d, c.max);
        ASSERT_EQ(h.has_value(), c.hit);
        if (!h) continue;
        EXPECT_NEAR(h->dist, c.dist, 1e-5f);
        const glm::vec3 p = c.o + c.d * h->dist;
        EXPECT_NEAR(glm::length(h->point - p), 0, 1e-5f);
        EXPECT_NEAR(glm::length(h->normal), 1, 1e-5f);
    }
}

TEST(TriGrid, EqualDistanceTheLaterExaminedWins) {
    Tris t;
    tri(t, {0, 0, 0}, {0, 0, 2}, {2, 0, 0});
    tri(t, {0, 0, 0}, {2, 0, 0}, {0, 0, 2}); // same place, opposite winding, added later
    const TriGrid g = grade(t);
    const auto h = g.raycast({0.5f, 1, 0.5f}, {0, -1, 0}, 10);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->tri, 9u);
}

TEST(TriGrid, NormalIsNotTurnedTowardTheCaster) {
    // Seen from above (looking down -Y) this triangle winds clockwise: its normal points down.
    Tris t;
    tri(t, {0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    const TriGrid g = grade(t);
    const auto h = g.raycast({0.2f, 3, 0.2f}, {0, -1, 0}, 10);
    ASSERT_TRUE(h);
    EXPECT_NEAR(h->normal.y, -1, 1e-6f);
}

TEST(TriGrid, EqualBoundaryTimesStepAlongZFirst) {
    // A triangle registered only in cell (0, 1) and then rewritten in place onto the diagonal
    // inside cell (1, 1): a cast along x = z crosses the corner (4, 4) and finds it only if the
    // walk visits (0, 1), i.e. steps along Z when both boundaries are equally near.
    Tris t;
    tri(t, {1, 0, 5}, {2, 0, 6}, {1, 1, 6});
    TriGrid g(4.0f, 400);
    g.add_tris(t);
    ASSERT_TRUE(g.cell(0, 1));
    ASSERT_FALSE(g.cell(1, 1));
    const float v[9] = {5.5f, -1, 4.5f, 4.5f, -1, 5.5f, 5, 2, 5};
    ASSERT_TRUE(g.sobrescreve(0, std::span<const float, 9>(v)));
    const auto h = g.raycast({2, 0.5f, 2}, {1, 0, 1}, 10);
    ASSERT_TRUE(h);
    EXPECT_NEAR(h->point.x, 5, 1e-4f);
}

TEST(TriGrid, VerticalRayStaysInItsCell) {
    // The vertical cast stops after its own cell: a triangle registered elsewhere but rewritten
    // under the ray is not found.
    Tris t;
    tri(t, {9, 0, 9}, {10, 0, 9}, {9, 0, 10});
    TriGrid g(4.0f, 400);
    g.add_tris(t);
    const float v[9] = {0, 0, 0, 0, 0, 2, 2, 0, 0};
    ASSERT_TRUE(g.sobrescreve(0, std::span<const float, 9>(v)));
    EXPECT_FALSE(g.raycast({0.5f, 5, 0.5f}, {0, -1, 0}, 100));
    EXPECT_TRUE(g.raycast({9.5f, 5, 9.5f}, {-9, -5, -9}, 1));
}

TEST(TriGrid, HiddenTrianglesAndBadRewrites) {
    Tris t;
    chao(t, 0, 0, 4, 4, 0);
    TriGrid g = grade(t);
    const float esconde[9] = {0, -100000, 0, 0, -100000, 0, 0, -100000, 0};
    EXPECT_TRUE(g.sobrescreve(0, std::span<const float, 9>(esconde)));
    EXPECT_TRUE(g.sobrescreve(9, std::span<const float, 9>(esconde)));
    EXPECT_FALSE(g.raycast({1, 5, 1}, {0, -1, 0}, 10));
    EXPECT_FLOAT_EQ(g.boxes()[1], -100000);
    EXPECT_FALSE(g.sobrescreve(4, std::span<const float, 9>(esconde)));  // not a triangle start
    EXPECT_FALSE(g.sobrescreve(18, std::span<const float, 9>(esconde))); // past the end
    const float ruim[9] = {0, kNaN, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(g.sobrescreve(0, std::span<const float, 9>(ruim)));
}

TEST(TriGrid, RewrittenTriangleAboveEverythingElseIsStillFound) {
    // Raised 40 m over the rest of the map inside its own cell after the grid answered a cast:
    // a ray from below, which never meets the geometry as it was, must reach it.
    Tris t;
    chao(t, 0, 0, 8, 8, 0);
    TriGrid g = grade(t);
    ASSERT_TRUE(g.raycast({1, 5, 2}, {0, -1, 0}, 10));
    const float alto[9] = {0, 40, 0, 0, 40, 4, 4, 40, 4};
    ASSERT_TRUE(g.sobrescreve(0, std::span<const float, 9>(alto)));
    const auto h = g.raycast({1, 30, 2}, {0, 1, 0}, 100);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->tri, 0u);
    EXPECT_NEAR(h->point.y, 40, 1e-4f);
    EXPECT_FALSE(g.raycast({1, 41, 2}, {0, 1, 0}, 100));
}

TEST(TriGrid, NonFiniteCastsAreRefused) {
    Tris t;
    chao(t, -4, -4, 4, 4, 0);
    const TriGrid g = grade(t);
    EXPECT_FALSE(g.raycast({kNaN, 5, 0}, {0, -1, 0}, 10));
    EXPECT_FALSE(g.raycast({0, kInf, 0}, {0, -1, 0}, 10));
    EXPECT_FALSE(g.raycast({0, 5, 0}, {0, -kInf, 0}, 10));
    EXPECT_FALSE(g.raycast({0, 5, 0}, {kNaN, -1, 0}, 10));
    EXPECT_FALSE(g.raycast({0, 5, 0}, {0, -1, 0}, kNaN));
    EXPECT_FALSE(g.raycast({0, 5, 0}, {0, -1, 0}, kInf));
    EXPECT_FALSE(g.raycast({0, 5, 0}, {0, -1, 0}, -1));
    EXPECT_FALSE(g.raycast({0, 5, 0}, {0, 0, 0}, 10));
    EXPECT_TRUE(g.raycast({0.5f, 5, 0.5f}, {0, -1, 0}, 10));
}

TEST(TriGrid, StampWrapClearsOldStamps) {
    Tris t;
    chao(t, 0, 0, 4, 4, 0);
    chao(t, 40, 40, 44, 44, 0);
    const TriGrid g = grade(t);
    // The first query stamps the near floor with 1.
    ASSERT_TRUE(g.raycast({1, 5, 1}, {0, -1, 0}, 10));
    EXPECT_EQ(g.stamp(), 1u);
    g.stamp_para_teste(std::numeric_limits<uint32_t>::max() - 1);
    ASSERT_TRUE(g.raycast({41, 5, 41}, {0, -1, 0}, 10));
    EXPECT_EQ(g.stamp(), std::numeric_limits<uint32_t>::max());
    // The counter wraps to 1, never 0; the near floor's old stamp 1 must not hide it.
    ASSERT_TRUE(g.raycast({1, 5, 1}, {0, -1, 0}, 10));
    EXPECT_EQ(g.stamp(), 1u);
    ASSERT_TRUE(g.raycast({1, 5, 1}, {0, -1, 0}, 10));
    EXPECT_EQ(g.stamp(), 2u);

    // The same through a query of the mover's kind.
    g.stamp_para_teste(std::numeric_limits<uint32_t>::max());
    TriGrid::Consulta q(g);
    EXPECT_EQ(q.stamp(), 1u);
    EXPECT_TRUE(q.nova(0));
    EXPECT_FALSE(q.nova(0));
    EXPECT_TRUE(q.nova(9));
}

TEST(TriGridDeathTest, NestedQueryIsAProgrammingError) {
    Tris t;
    chao(t, 0, 0, 4, 4, 0);
    const TriGrid g = grade(t);
    EXPECT_DEATH(
        {
            TriGrid::Consulta a(g);
            g.raycast({1, 5, 1}, {0, -1, 0}, 10);
        },
        "consulta dentro de outra consulta");
}

// The grids of one map draw their cells from one memory: a triangle is charged for the cells it
// opens and for its entries (cells another triangle opened cost it nothing more than its
// entries), and one that does not fit is refused whole, leaving its grid full.
TEST(TriGrid, GridsOfOneMapShareTheirCellMemory) {
    constexpr uint64_t G = TriGrid::kBytesGrade, C = TriGrid::kBytesCelula,
                       E = TriGrid::kBytesEntrada;
    // 10 x 10 cells of 4 m, and a strip of 10 cells far from them.
    Tris quadrado, faixa;
    tri(quadrado, {0.5f, 0, 0.5f}, {39.5f, 0, 0.5f}, {0.5f, 0, 39.5f});
    tri(quadrado, {39.5f, 0, 39.5f}, {39.5f, 0, 0.5f}, {0.5f, 0, 39.5f});
    tri(faixa, {1000.5f, 0, 0.5f}, {1039.5f, 0, 0.5f}, {1000.5f, 0, 3.5f});
    const uint64_t dois_grades = (G + 100 * C + 200 * E) + (G + 10 * C + 10 * E);
    for (const uint64_t sobra : {uint64_t{0}, uint64_t{1}}) {
        SCOPED_TRACE(sobra);
        // One byte short of both grids, then exactly enough.
        auto mem = std::make_shared<Memoria>(dois_grades - 1 + sobra);
        TriGrid a(4.0f, 1 << 20, mem), b(4.0f, 1 << 20, mem);
        EXPECT_EQ(a.add_tris(quadrado).fim, 18u);
        EXPECT_EQ(mem->usada(), G + 100 * C + 200 * E) << "the second triangle opened no cell";
        const Faixa f = b.add_tris(faixa);
        EXPECT_EQ(f.fim - f.ini, sobra ? 9u : 0u);
        EXPECT_EQ(b.cheia(), !sobra);
        EXPECT_EQ(mem->estourou(), !sobra);
        EXPECT_EQ(b.raycast({1001, 5, 1}, {0, -1, 0}, 10).has_value(), bool(sobra));
        // A full grid takes nothing more, even what would fit.
        if (!sobra) {
            Tris pequeno;
            tri(pequeno, {2000.5f, 0, 0.5f}, {2001, 0, 0.5f}, {2000.5f, 0, 1});
            EXPECT_EQ(b.add_tris(pequeno).fim, 0u);
            EXPECT_TRUE(b.vazio());
        }
        EXPECT_FALSE(a.cheia());
        EXPECT_TRUE(a.raycast({20, 5, 20}, {0, -1, 0}, 10));
    }
}
