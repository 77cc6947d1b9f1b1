#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "scene/builder.h"

using namespace qz;
using scene::Batch;
using scene::Builder;
using scene::MatKey;

namespace {

constexpr float ceu = 1e9f;

// A square of side `lado` in the x-z plane at (x, z), normals up, two triangles.
qzm::Part quadrado(float x, float z, float lado = 1.0f) {
    qzm::Part p;
    p.pos = {{x, 0, z}, {x + lado, 0, z}, {x + lado, 0, z + lado}, {x, 0, z + lado}};
    p.nrm = qzm::Vetor<glm::vec3>(4, glm::vec3(0, 1, 0));
    p.uv = qzm::Vetor<glm::vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    p.idx = {0, 1, 2, 0, 2, 3};
    p.tex = "chao.png";
    return p;
}

glm::vec3 pos(const Batch& b, size_t v) {
    return {b.verts[v * 10], b.verts[v * 10 + 1], b.verts[v * 10 + 2]};
}
glm::vec3 nrm(const Batch& b, size_t v) {
    return {b.verts[v * 10 + 3], b.verts[v * 10 + 4], b.verts[v * 10 + 5]};
}

} // namespace

TEST(MatKeyOf, ColourFlagsAndLightmap) {
    qzm::Part p = quadrado(0, 0);
    p.color = {5.0f, -1.0f, 0.25f};
    p.lux = "luz.png";
    p.blend = true; // without alpha the material is not blended
    p.cull = -1;
    MatKey k = MatKey::of(p);
    EXPECT_EQ(k.rgb, (std::array<uint16_t, 3>{4000, 0, 250}));
    EXPECT_FALSE(k.lux) << "lux needs a second uv set";
    EXPECT_FALSE(k.blend);
    EXPECT_EQ(k.cull, std::numeric_limits<uint64_t>::max());

    p.color = {std::nanf(""), 0.5f, std::numeric_limits<float>::infinity()};
    p.uv2 = qzm::Vetor<glm::vec2>{};
    p.alpha = true;
    k = MatKey::of(p);
    EXPECT_EQ(k.rgb, (std::array<uint16_t, 3>{0, 500, 4000}));
    EXPECT_EQ(k.lux, "luz.png");
    EXPECT_TRUE(k.alpha);
    EXPECT_TRUE(k.blend);
}

TEST(MatKeyEq, OptionalTextsAndHash) {
    MatKey a, b;
    EXPECT_TRUE(a.eq(b));
    a.tex = "";
    EXPECT_FALSE(a.eq(b)) << "an empty text is not an absent one";
    b.tex = "";
    EXPECT_TRUE(a.eq(b));
    EXPECT_EQ(scene::MatKeyHash{}(a), scene::MatKeyHash{}(b));
    b.pair = std::pair<std::string, std::string>{"e.png", "1,0,0,0"};
    EXPECT_FALSE(a.eq(b));
}

TEST(Builder, SquareSharesVerticesAndGoesToWorldSpace) {
    Builder b;
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(10, 2, 0)) *
                        glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 0, 1));
    b.add_g(quadrado(0, 0), m, 7, 100.0f);
    ASSERT_EQ(b.batches.size(), 1u);
    const Batch& s = b.batches[0];
    EXPECT_EQ(s.vertices(), 4u);
    EXPECT_EQ(s.idx, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(s.gate, 7u);
    // Rotation about z takes x to y, and the normal (0, 1, 0) to (-1, 0, 0).
    EXPECT_NEAR(pos(s, 1).x, 10.0f, 1e-5);
    EXPECT_NEAR(pos(s, 1).y, 3.0f, 1e-5);
    EXPECT_NEAR(nrm(s, 0).x, -1.0f, 1e-5);
    EXPECT_NEAR(nrm(s, 0).y, 0.0f, 1e-5);
    EXPECT_NEAR(s.min.y, 2.0f, 1e-5);
    EXPECT_NEAR(s.max.y, 3.0f, 1e-5);
    EXPECT_NEAR(s.max.z, 1.0f, 1e-5);
}

TEST(Builder, NormalsFollowTheInverseTranspose) {
    Builder b;
    qzm::Part p = quadrado(0, 0);
    p.nrm = qzm::Vetor<glm::vec3>(4, glm::normalize(glm::vec3(1, 1, 0)));
    // Stretching x by 2 tilts a 45-degree normal towards y.
    b.add_g(p, glm::scale(glm::mat4(1.0f), glm::vec3(2, 1, 1)), 0, ceu);
    const glm::vec3 n = nrm(b.batches[0], 0);
    EXPECT_NEAR(n.x, 1.0f / std::sqrt(5.0f), 1e-5);
    EXPECT_NEAR(n.y, 2.0f / std::sqrt(5.0f), 1e-5);
}

TEST(Builder, MissingAndDegenerateAttributes) {
    Builder b;
    qzm::Part p = quadrado(0, 0);
    p.nrm.reset();
    p.uv.reset();
    b.add_g(p, glm::mat4(1.0f), 0, ceu);
    EXPECT_EQ(nrm(b.batches[0], 2), glm::vec3(0, 1, 0));
    EXPECT_EQ(b.batches[0].verts[2 * 10 + 6], 0.0f);

    // A flattening transform leaves no direction for the normals; zero-length normals too.
    Builder c;
    qzm::Part q = quadrado(0, 0);
    c.add_g(q, glm::scale(glm::mat4(1.0f), glm::vec3(1, 0, 1)), 0, ceu);
    EXPECT_EQ(nrm(c.batches[0], 0), glm::vec3(0));
    Builder d;
    q.nrm = qzm::Vetor<glm::vec3>(4, glm::vec3(0));
    d.add_g(q, glm::mat4(1.0f), 0, ceu);
    EXPECT_EQ(nrm(d.batches[0], 0), glm::vec3(0));

    // Per-vertex arrays shorter than the positions: the missing entries take the defaults.
    Builder e;
    q = quadrado(0, 0);
    q.nrm->resize(1);
    q.uv->resize(2);
    e.add_g(q, glm::mat4(1.0f), 0, ceu);
    EXPECT_EQ(nrm(e.batches[0], 0), glm::vec3(0, 1, 0));
    EXPECT_EQ(nrm(e.batches[0], 2), glm::vec3(0));
    EXPECT_EQ(e.batches[0].verts[1 * 10 + 6], 1.0f);
    EXPECT_EQ(e.batches[0].verts[2 * 10 + 6], 0.0f);
}

TEST(Builder, PartWithoutTrianglesStillAddsItsMaterial) {
    Builder b;
    qzm::Part p = quadrado(0, 0);
    p.idx = {0, 1};
    b.add_g(p, glm::mat4(1.0f), 0, ceu);
    EXPECT_EQ(b.mats.size(), 1u);
    EXPECT_EQ(b.mats[0].tex, "chao.png");
    EXPECT_TRUE(b.batches.empty());
}

TEST(Builder, BadTrianglesAreDroppedAndNeighboursKept) {
    Builder b;
    qzm::Part p = quadrado(0, 0);
    p.idx = {0, 1, 9, 0, 2, 3, 0, 1}; // past the positions; fine; trailing remainder
    b.add_g(p, glm::mat4(1.0f), 0, ceu);
    ASSERT_EQ(b.batches.size(), 1u);
    EXPECT_EQ(b.batches[0].idx, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(b.batches[0].vertices(), 3u);

    // Corners that are not finite cannot be drawn; huge finite ones land in a saturated cell.
    Builder c;
    const float inf = std::numeric_limits<float>::infinity();
    qzm::Part q;
    q.pos = {{0, 0, 0},   {1, 0, 0},          {0, 0, 1},          {std::nanf(""), 0, 0},
             {inf, 0, 0}, {3e38f, 0, -3e38f}, {3e38f, 0, -3e38f}, {3e38f, 0, -3e38f}};
    q.idx = {0, 1, 2, 3, 1, 2, 4, 1, 2, 5, 6, 7};
    c.add_g(q, glm::mat4(1.0f), 0, 0.001f);
    ASSERT_EQ(c.batches.size(), 2u);
    EXPECT_EQ(c.batches[0].idx.size(), 3u);
    EXPECT_EQ(c.batches[1].idx.size(), 3u);
    EXPECT_EQ(c.batches[1].min.x, 3e38f);
    // So do a transform that overflows and a cell size that is not a positive number.
    Builder d;
    d.add_g(quadrado(1e38f, 0), glm::scale(glm::mat4(1.0f), glm::vec3(1e10f)), 0, 1.0f);
    EXPECT_TRUE(d.batches.empty());
    for (float cel : {0.0f, -5.0f, std::nanf(""), inf}) {
        Builder e;
        e.add_g(quadrado(0, 0), glm::mat4(1.0f), 0, cel);
        e.add_g(quadrado(1e6f, -1e6f), glm::mat4(1.0f), 0, cel);
        EXPECT_EQ(e.batches.size(), 1u) << cel;
    }
}

TEST(Builder, CellsSeparateFarPartsAndTheSkyKeepsOne) {
    Builder mundo, sky;
    for (Builder* b : {&mundo, &sky}) {
        const float cel = b == &mundo ? 64.0f : ceu;
        b->add_g(quadrado(1, 1), glm::mat4(1.0f), 0, cel);
        b->add_g(quadrado(10, 20), glm::mat4(1.0f), 0, cel);    // same cell
        b->add_g(quadrado(500, 1), glm::mat4(1.0f), 0, cel);    // another cell in x
        b->add_g(quadrado(-30, -900), glm::mat4(1.0f), 0, cel); // negative cells floor down
    }
    EXPECT_EQ(mundo.mats.size(), 1u);
    ASSERT_EQ(mundo.batches.size(), 3u);
    EXPECT_EQ(mundo.batches[0].vertices(), 8u) << "two parts in one cell share a batch";
    EXPECT_EQ(mundo.batches[0].idx[6], 4u) << "but not vertices";
    EXPECT_EQ(mundo.batches[1].min.x, 500.0f);
    EXPECT_EQ(mundo.batches[2].min.z, -900.0f);
    // The sky's huge cell holds every part on one side of each axis; cells floor, so the
    // negative side is cell -1.
    ASSERT_EQ(sky.batches.size(), 2u);
    EXPECT_EQ(sky.batches[0].vertices(), 12u);
}

TEST(Builder, KeyFieldsSplitBatches) {
    Builder b;
    qzm::Part p = quadrado(0, 0);
    b.add_g(p, glm::mat4(1.0f), 0, ceu);
    p.cd = 50.0f;
    b.add_g(p, glm::mat4(1.0f), 0, ceu); // differs only in cd
    b.add_g(p, glm::mat4(1.0f), 1, ceu); // and in gate
    p.lux = "luz.png";                   // no second uv: same material
    b.add_g(p, glm::mat4(1.0f), 1, ceu);
    p.tex = "outro.png";
    b.add_g(p, glm::mat4(1.0f), 1, ceu);
    EXPECT_EQ(b.mats.size(), 2u);
    ASSERT_EQ(b.batches.size(), 4u);
    EXPECT_EQ(b.batches[1].cd, 50.0f);
    EXPECT_EQ(b.batches[2].gate, 1u);
    EXPECT_EQ(b.batches[2].vertices(), 8u);
    EXPECT_EQ(b.batches[3].mat, 1u);
}

TEST(Builder, VertexLimitStartsASecondBatch) {
    // 70,000 distinct vertices of one material in one cell.
    qzm::Part p;
    p.tex = "t.png";
    const uint32_t n = 70002;
    p.pos.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
        p.pos.emplace_back(float(i % 300) * 0.01f, 0.0f, float(i / 300) * 0.01f);
    for (uint32_t i = 0; i < n; ++i)
        p.idx.push_back(i);
    Builder b;
    b.add_g(p, glm::mat4(1.0f), 0, 1000.0f);
    ASSERT_EQ(b.batches.size(), 2u);
    const size_t v0 = b.batches[0].vertices();
    EXPECT_GE(v0, 65533u);
    EXPECT_LE(v0, 65535u);
    EXPECT_EQ(v0 + b.batches[1].vertices(), n);
    EXPECT_EQ(b.batches[1].mat, 0u);
    EXPECT_EQ(b.batches[1].cd, b.batches[0].cd);
    for (const Batch& s : b.batches)
        for (uint16_t i : s.idx)
            ASSERT_LT(i, s.vertices());
    // The cell goes on filling the newer batch.
    qzm::Part q = quadrado(0, 0);
    q.tex = "t.png";
    b.add_g(q, glm::mat4(1.0f), 0, 1000.0f);
    EXPECT_EQ(b.batches.size(), 2u);
    EXPECT_EQ(b.batches[1].vertices(), n - v0 + 4);
}
