/*
 * These tests drive a physics body through small hand-built triangle worlds and check the state it
 * leaves behind. Most fill a triangle list with floors, boxes or slopes, turn it into a grid, and
 * call step frame after frame with rules, a direction, a speed and a time. The body carries its
 * state from one step to the next, so the order of calls matters: tests that need a standing body
 * settle it first, while fall tests start it in the air. Bounds are loose where contact decides
 * the result and exact where a value must be set outright.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <glm/geometric.hpp>

#include "sim/physics/mover.h"
#include "sim/physics/trigrid.h"
#include "support/geometria.h"

using namespace qz::physics;

namespace {

using qz::test::caixa;
using qz::test::chao;
using qz::test::quad;
using qz::test::tri;
using qz::test::Tris;
constexpr float kDt = 1.0f / 60.0f;
constexpr Regras kNormal{};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TriGrid grade(const Tris& t) {
    TriGrid g(4.0f, 400);
    g.add_tris(t);
    return g;
}

// A body settled on the floor at p.
Mover parado(const TriGrid& g, glm::vec3 p) {
    // Thirty frames are half a second without input, enough to set on_ground and the ground timers
    // before a test moves or jumps the body.
    Mover m(p);
    for (int i = 0; i < 30; ++i)
        m.step(g, kNormal, {}, 0, kDt, 0.2f);
    return m;
}

// The fixture holds nothing, so tests share no grid or body and can run in any order.
struct Mov : testing::Test {};

} // namespace

TEST_F(Mov, FreshBodyAndReset) {
    Mover m({1, 2, 3});
    // A negative jump_t means that no jump is running; the jump rule further down tests it that
    // way.
    EXPECT_EQ(m.jump_t, -1);
    EXPECT_EQ(m.ground_t, 1.0f);
    EXPECT_EQ(m.crouch_t, 1.0f);
    EXPECT_EQ(m.fall_y0, 2);
    EXPECT_EQ(m.air_y0, 2);
    EXPECT_FALSE(m.on_ground || m.has_last || m.steep || m.latch);
    m.cand.reserve(64);
    m.vel = {1, 0, 0};
    m.reset({0, 0, 0});
    EXPECT_EQ(m.vel, glm::vec3(0));
    EXPECT_GE(m.cand.capacity(), 64u); // scratch storage survives a respawn
}

TEST_F(Mov, SubStepsRunOnlyInWholeSixtieths) {
    Tris t;
    chao(t, -40, -40, 40, 40, 0);
    const TriGrid g = grade(t);
    Mover m = parado(g, {0, 0, 0});
    ASSERT_TRUE(m.on_ground);
    // Shorter than a sub-step: no velocity yet, the time is kept.
    m.step(g, kNormal, {1, 0, 0}, 6, 0.01f, 10);
    EXPECT_EQ(m.vel, glm::vec3(0));
    EXPECT_NEAR(m.acc, 0.01f, 1e-7f);
    // The kept 0.01 s plus this 0.01 s make 0.02 s, which pays for one sub-step of about 0.0167 s,
    // so ramp grows by exactly one kDt.
    m.step(g, kNormal, {1, 0, 0}, 6, 0.01f, 10);
    EXPECT_GT(m.vel.x, 0);
    EXPECT_NEAR(m.ramp, kDt, 1e-6f);
    // A whole second runs only the 15 sub-steps of the 0.25 s accumulator.
    Mover n = parado(g, {0, 0, 0});
    // With 10 as the last argument the ramp is still growing after 0.25 s, so ramp divided by kDt
    // counts the sub-steps that ran.
    n.step(g, kNormal, {1, 0, 0}, 6, 1.0f, 10);
    EXPECT_NEAR(n.ramp, 15 * kDt, 1e-5f);
}

TEST_F(Mov, RampRisesToFullSpeedAndReversingShrinksItTwiceAsFast) {
    Tris t;
    chao(t, -40, -40, 40, 40, 0);
    const TriGrid g = grade(t);
    Mover m = parado(g, {0, 0, 0});
    // Twelve frames of 1/60 s add up to the 0.2 s given as last argument, so the body has only
    // just reached its full speed.
    for (int i = 0; i < 12; ++i)
        m.step(g, kNormal, {0, 0, -1}, 6.695f, kDt, 0.2f);
    EXPECT_NEAR(m.ramp, 0.2f, 1e-5f);
    EXPECT_NEAR(glm::length(m.vel), 6.695f, 1e-3f);
    m.step(g, kNormal, {0, 0, 1}, 6.695f, kDt, 0.2f);
    // One reversed frame costs two frames of ramp: 0.2 - 0.0333 leaves about 0.1667.
    EXPECT_NEAR(m.ramp, 0.2f - 2 * kDt, 1e-5f);
    // Letting go slows down to rest.
    for (int i = 0; i < 60; ++i)
        m.step(g, kNormal, {}, 6.695f, kDt, 0.2f);
    // Exact zero is required, so the body must come to rest and not creep on with a tiny speed.
    EXPECT_EQ(m.vel, glm::vec3(0));
    EXPECT_EQ(m.ramp, 0);
}

TEST_F(Mov, WallsStopTheBodyAtItsRadius) {
    Tris t;
    chao(t, -40, -40, 40, 40, 0);
    caixa(t, {-4, 0, -6}, {4, 3, -5}); // a wall 5 m ahead (toward -Z)
    const TriGrid g = grade(t);
    Mover m = parado(g, {0, 0, 0});
    // Two seconds at this speed would cover about 12 m, far beyond the wall, so ending 0.4 to 0.6
    // m from its face at z = -5 means it was stopped.
    for (int i = 0; i < 120; ++i)
        m.step(g, kNormal, {0, 0, -1}, 6.695f, kDt, 0.2f);
    EXPECT_GT(m.pos.z, -5.0f + 0.4f);
    EXPECT_LT(m.pos.z, -5.0f + 0.6f);
    EXPECT_NEAR(m.pos.y, 0, 1e-5f);
    // Sliding along it at an angle keeps moving sideways.
    const float x0 = m.pos.x;
    // Half a second at 6.695 m/s adds at most about 3.3 m in x, so the body stays beside the wall,
    // which ends at x = 4.
    for (int i = 0; i < 30; ++i)
        m.step(g, kNormal, {1, 0, -1}, 6.695f, kDt, 0.2f);
    EXPECT_GT(m.pos.x, x0 + 1.0f);
    EXPECT_GT(m.pos.z, -5.0f + 0.4f);
}

TEST_F(Mov, StepsDownSnapAndDropsFall) {
    // Floor at 0 for z > 0; below it, at -0.3 (left) and -0.5 (right) for z < 0.
    Tris t;
    // The arguments of chao run x0, z0, x1, z1, then the height.
    chao(t, -8, 0, 8, 8, 0);
    chao(t, -8, -8, 0, 0, -0.3f);
    chao(t, 0, -8, 8, 0, -0.5f);
    const TriGrid g = grade(t);
    struct Case {
        float x, baixo;
        bool cai;
    };
    for (const Case c : {Case{-4, -0.3f, false}, Case{4, -0.5f, true}}) {
        SCOPED_TRACE(c.baixo);
        Mover m = parado(g, {c.x, 0, 2});
        bool caiu = false;
        for (int i = 0; i < 60; ++i) {
            m.step(g, kNormal, {0, 0, -1}, 4, kDt, 0.2f);
            // One airborne frame is enough to set this for good, because the body is back on the
            // ground by the end in both cases.
            caiu |= !m.on_ground;
        }
        EXPECT_EQ(caiu, c.cai);
        EXPECT_NEAR(m.pos.y, c.baixo, 1e-4f);
        EXPECT_TRUE(m.on_ground);
    }
}

TEST_F(Mov, FallDamageAtTheSafeDropHeight) {
    Tris t;
    chao(t, -8, -8, 8, 8, 0);
    const TriGrid g = grade(t);
    struct Case {
        float altura;
        bool lua;
        float extra;
        int dano;
    };
    // Damage is five points per metre, truncated, plus 2, and nothing up to the safe drop.
    const Case cases[] = {
        {6.0f, false, 0, 32},   // trunc(30) + 2
        {5.8f, false, 0, 0},    // exactly the safe drop
        {5.9f, false, 0, 31},   // trunc(29.5) + 2
        {6.0f, false, 0.5f, 0}, // the "FallDown" extra raises the safe drop
        {20.0f, true, 0, 0},    // low gravity: no ordinary drop hurts
        {0.5f, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.altura);
        const Regras r{.lua = c.lua};
        // The body is not settled first: the drop is counted from the height it is built at.
        Mover m({1, c.altura, 1});
        m.safe_fall_extra = c.extra;
        for (int i = 0; i < 400 && !m.on_ground; ++i)
            m.step(g, r, {}, 0, kDt, 0.2f);
        ASSERT_TRUE(m.on_ground);
        EXPECT_EQ(m.pos.y, 0);
        EXPECT_EQ(m.fall_damage, c.dano);
    }
}

TEST_F(Mov, MovedByTheOwnerIsNotAFall) {
    Tris t;
    chao(t, -8, -8, 8, 8, 0);
    chao(t, -8, -8, 8, 8, 10);
    const TriGrid g = grade(t);
    Mover m = parado(g, {1, 10, 1});
    ASSERT_NEAR(m.pos.y, 10, 1e-5f);
    m.pos = {2, 8, 2}; // set below the upper floor, in the air
    // on_ground is still true from the upper floor, so without the height test the loop would end
    // before its first step.
    for (int i = 0; i < 200 && !(m.on_ground && m.pos.y < 1); ++i)
        m.step(g, kNormal, {}, 0, kDt, 0.2f);
    EXPECT_NEAR(m.pos.y, 0, 1e-5f);
    EXPECT_EQ(m.fall_damage, 42); // 8 m from where it was put (trunc(40) + 2), not 10 m
}

TEST_F(Mov, CeilingEndsTheJumpAtOnce) {
    Tris t;
    chao(t, -8, -8, 8, 8, 0);
    chao(t, -8, -8, 8, 8, 1.8f);
    const TriGrid g = grade(t);
    Mover m = parado(g, {1, 0, 1});
    m.jump(1.05f, 0.275f);
    float pico = 0;
    int quadros = 0;
    // The first pass ignores on_ground, since the body was standing when the jump was asked for.
    while (quadros < 120 && (quadros == 0 || !m.on_ground)) {
        m.step(g, kNormal, {}, 0, kDt, 0.2f);
        pico = std::max(pico, m.pos.y);
        ++quadros;
    }
    // The head (1.515 above the feet) meets the ceiling once the feet pass 0.285; the jump ends
    // within the frame after.
    EXPECT_GT(pico, 0.2f);
    // The jump asks for 1.05 m, so a peak under 0.5 shows that the ceiling cut it short.
    EXPECT_LT(pico, 0.5f);
    EXPECT_NEAR(m.pos.y, 0, 1e-5f);
    EXPECT_LT(quadros, 20);
}

TEST_F(Mov, SteepSlopeSlidesDown) {
    // A 60 degree slope (normal y 0.5) rising along +X from a floor at x = 0.
    Tris t;
    chao(t, -12, -8, 0, 8, 0);
    const float h = 4 * std::tan(60.0f * 3.14159265f / 180.0f);
    quad(t, {0, 0, -8}, {0, 0, 8}, {4, h, 8}, {4, h, -8});
    const TriGrid g = grade(t);
    // At x = 2.5 the slope is about 4.33 high, so the body starts just above it.
    Mover m({2.5f, 4.4f, 0});
    bool deslizou = false;
    float y_max = 0;
    for (int i = 0; i < 600; ++i) {
        m.step(g, kNormal, {}, 0, kDt, 0.2f);
        deslizou |= m.sliding;
        // The first frames are left out so that only the slide itself is held to the height limit.
        if (i > 10) y_max = std::max(y_max, m.pos.y);
    }
    EXPECT_TRUE(deslizou);
    EXPECT_LT(m.pos.x, 0.3f);
    EXPECT_NEAR(m.pos.y, 0, 1e-4f);
    EXPECT_FALSE(m.sliding);
    EXPECT_LT(y_max, 4.8f);
}

TEST_F(Mov, JumpingAgainstASteepSlopeCannotClimbIt) {
    Tris t;
    chao(t, -12, -8, 0, 8, 0);
    const float h = 8 * std::tan(65.0f * 3.14159265f / 180.0f);
    quad(t, {0, 0, -8}, {0, 0, 8}, {8, h, 8}, {8, h, -8});
    const TriGrid g = grade(t);
    // Returns the greatest height reached in ten seconds of pushing into the slope and jumping
    // whenever the rule allows.
    auto sobe = [&](bool royale) {
        const Regras r{.royale = royale};
        Mover m = parado(g, {-2, 0, 0});
        float y_max = 0;
        for (int i = 0; i < 600; ++i) {
            // The owner's jump rule: a sliding body jumps only in battle royale.
            if (m.on_ground && m.jump_t < 0 && m.ground_t >= 0.06f && (!m.sliding || royale))
                m.jump(1.05f, 0.275f);
            m.step(g, r, {1, 0, 0}, 6, kDt, 0.2f);
            y_max = std::max(y_max, m.pos.y);
        }
        return y_max;
    };
    const float normal = sobe(false);
    // The bound is about 1.52 m, one jump plus a margin, so repeated jumps must not add up.
    EXPECT_LT(normal, 1.05f + 0.421f + 0.05f);
    EXPECT_GT(sobe(true), normal + 1.0f); // without the latch the slope is climbed
}

TEST_F(Mov, OutOfTheWorldRestartsAtHeightFive) {
    Tris t;
    chao(t, 100, 100, 104, 104, 0); // somewhere else: the body has nothing under it
    const TriGrid g = grade(t);
    Mover m({1, 0, 1});
    m.jump_t = -1;
    bool voltou = false;
    for (int i = 0; i < 600 && !voltou; ++i) {
        const float antes = m.pos.y;
        m.step(g, kNormal, {}, 0, kDt, 0.2f);
        EXPECT_GE(m.pos.y, -60.0f);
        // A restart shows as a leap from below zero to exactly 5; x and z are kept, and the fall
        // is counted afresh from there.
        if (m.pos.y == 5.0f && antes < 0) {
            voltou = true;
            EXPECT_EQ(m.vy, 0);
            EXPECT_EQ(m.fall_t, 0);
            EXPECT_EQ(m.fall_y0, 5);
            EXPECT_EQ(m.jump_t, -1);
            EXPECT_EQ(m.pos.x, 1);
            EXPECT_EQ(m.pos.z, 1);
        }
    }
    EXPECT_TRUE(voltou);
}

// A grid without triangles differs from a hole in the world: here neither gravity nor input moves
// the body.
TEST_F(Mov, EmptyGridLeavesTheBodyWhereItIs) {
    const TriGrid g(4.0f, 400);
    Mover m({1, 2, 3});
    for (int i = 0; i < 10; ++i)
        m.step(g, kNormal, {1, 0, 0}, 6, kDt, 0.2f);
    EXPECT_EQ(m.pos, glm::vec3(1, 2, 3));
    EXPECT_EQ(m.last, glm::vec3(1, 2, 3));
}

TEST_F(Mov, NonFiniteOrLostStateIsPutBack) {
    Tris t;
    chao(t, -8, -8, 8, 8, 0);
    const TriGrid g = grade(t);
    struct Case {
        const char* nome;
        void (*estraga)(Mover&);
        // The height is only an upper bound, as a body put back at 5 may already be falling; a NaN
        // height fails the comparison too.
        glm::vec3 onde; // position right after the next step (y: before landing)
    };
    const Case cases[] = {
        {"NaN height", [](Mover& m) { m.pos.y = kNaN; }, {1, 5, 1}},
        {"infinite x", [](Mover& m) { m.pos.x = kInf; }, {1, 0, 1}},
        {"huge z", [](Mover& m) { m.pos.z = 1e20f; }, {1, 0, 1}},
        {"all NaN", [](Mover& m) { m.pos = glm::vec3(kNaN); }, {1, 5, 1}},
        {"NaN velocity",
         [](Mover& m) {
             m.vel = {kNaN, 0, 0};
         },
         {1, 0, 1}},
        {"infinite jump", [](Mover& m) { m.jump(kInf, 0.275f); }, {1, 0, 1}},
        {"NaN jump time", [](Mover& m) { m.jump(1.05f, kNaN); }, {1, 0, 1}},
        {"NaN timers", [](Mover& m) { m.fall_t = m.air_t = m.ramp = m.acc = kNaN; }, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nome);
        Mover m = parado(g, {1, 0, 1});
        c.estraga(m);
        m.step(g, kNormal, {}, 0, kDt, 0.2f);
        EXPECT_NEAR(m.pos.x, c.onde.x, 1e-5f);
        EXPECT_NEAR(m.pos.z, c.onde.z, 1e-5f);
        EXPECT_LE(m.pos.y, c.onde.y + 1e-4f);
        // And it keeps working: the body ends standing on the floor with finite numbers.
        for (int i = 0; i < 120; ++i)
            m.step(g, kNormal, {1, 0, 0}, 2, kDt, 0.2f);
        // Two seconds at speed 2 move the body at most 4 m from x = 1, so it is still over the
        // floor, which ends at x = 8.
        EXPECT_TRUE(m.on_ground);
        EXPECT_NEAR(m.pos.y, 0, 1e-5f);
        EXPECT_TRUE(std::isfinite(m.vel.x) && std::isfinite(m.pos.x));
    }
    // Hostile step arguments.
    Mover m = parado(g, {1, 0, 1});
    m.step(g, kNormal, {kNaN, 0, 1}, kInf, kNaN, -1);
    m.step(g, kNormal, {1, 0, 0}, kNaN, kDt, kNaN);
    m.step(g, kNormal, {1, 0, 0}, 1e30f, kDt, 0.2f);
    EXPECT_TRUE(std::isfinite(m.pos.x) && std::isfinite(m.pos.z));
    // A speed of 1e30 must not carry the body off the floor either, so its height is checked as
    // well as its finiteness.
    EXPECT_NEAR(m.pos.y, 0, 1e-5f);
}
