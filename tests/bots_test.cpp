#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "base/clock.h"
#include "content/anim.h"
#include "sim/bots/bot.h"
#include "sim/physics/trigrid.h"

using namespace qz;
using namespace qz::bots;

namespace {

constexpr float kDt = 0.05f;

// A 40 m square floor at y = 0, optionally with a 3 m high wall across x at z = wall_z.
physics::TriGrid arena(std::optional<float> wall_z = std::nullopt) {
    physics::TriGrid g(4.f, 400);
    std::vector<float> t = {-20, 0, -20, 20, 0, -20, 20, 0, 20, -20, 0, -20, 20, 0, 20, -20, 0, 20};
    if (wall_z) {
        const float z = *wall_z;
        const float w[] = {-20, 0, z, 20, 0, z, 20, 3, z, -20, 0, z, 20, 3, z, -20, 3, z};
        t.insert(t.end(), std::begin(w), std::end(w));
    }
    g.add_tris(t);
    return g;
}

anim::ClipRef clip(const char* name) {
    auto c = std::make_shared<anim::Clip>();
    c->name = name;
    anim::Track tr;
    tr.bone = "Root";
    tr.times = {0.f, 1.f};
    tr.t = {glm::vec3(0.f), glm::vec3(0.f)};
    c->tracks = {tr};
    c->duration = 1.f;
    return c;
}

Clips clip_set() {
    Clips c;
    for (const char* n : {"Low_Stand_Idle.q8a", "Low_Stand_MoveFront.q8a", "Low_JumpStart.q8a",
                          "Low_Sit_WalkLeft.q8a"})
        c.low.push_back(clip(n));
    for (const char* n :
         {"assultrifle/Common/Up_AttackIdle.q8a", "assultrifle/Common/Up_Move_AttackIdle.q8a",
          "assultrifle/Common/Up_Attack.q8a", "assultrifle/Common/Up_Reload.q8a"})
        c.up.push_back(clip(n));
    c.death.push_back(clip("Stand_DeathFrontA.q8a"));
    return c;
}

// Root, Pelvis, Spine3, Neck, Head with a right-hand anchor on Spine3.
anim::Skeleton body_skeleton() {
    anim::Skeleton s;
    int32_t p = -1;
    for (const char* n : {"Root", "Pelvis", "Spine3", "Neck"})
        p = s.add(n, p, glm::translate(glm::mat4(1.f), {0, 0, 0.4f}), glm::mat4(1.f)).value();
    s.anchors["WeaponPointDummyRight"] = {2, glm::translate(glm::mat4(1.f), {0.1f, 0, 0})};
    return s;
}

// A bot that stood long enough on the arena floor to have landed and may jump.
Bot settled(const physics::TriGrid& g, const Clips& c, const anim::Skeleton& s, glm::vec3 at) {
    Bot b(at);
    b.stand_still = true;
    for (int i = 0; i < 10; ++i)
        b.update(g, {}, c, s, true, kDt, 1.f);
    b.stand_still = false;
    EXPECT_TRUE(b.mover.on_ground);
    return b;
}

float r_of(uint32_t s) {
    return static_cast<float>(s % 10000u) / 10000.f;
}

} // namespace

TEST(BotWander, SameSeedSameWalk) {
    const auto g = arena();
    const Clips c = clip_set();
    const anim::Skeleton s = body_skeleton();
    auto run = [&](uint64_t seed) {
        clock::seed(seed);
        Bot b({0, 0, 0});
        std::vector<float> trace;
        for (int i = 0; i < 200; ++i) {
            b.update(g, {}, c, s, true, kDt, 1.f);
            trace.insert(trace.end(),
                         {b.heading, b.walk_time, b.mover.pos.x, b.mover.pos.z, b.mover.pos.y});
        }
        return trace;
    };
    const auto a = run(42), b = run(42), other = run(43);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, other);
}

TEST(BotWander, NewHeadingFromThreeDraws) {
    const auto g = arena();
    const Clips c = clip_set();
    const anim::Skeleton s = body_skeleton();
    Bot b = settled(g, c, s, {0, 0, 0});
    b.rng = 12345u;
    b.walk_time = 0.f;
    b.heading = 1.f;
    // The three draws of the xorshift32 sequence, worked out independently.
    uint32_t x = 12345u, d[3];
    for (uint32_t& v : d) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = x;
    }
    b.update(g, {}, c, s, true, kDt, 1.f);
    EXPECT_EQ(b.rng, d[2]);
    EXPECT_FLOAT_EQ(b.heading, 1.f + (r_of(d[1]) - 0.5f) * 3.f);
    // The heading lasts 1 + 2·r(s1) seconds (the bot walked this frame, in the open).
    EXPECT_FLOAT_EQ(b.walk_time, 1.f + 2.f * r_of(d[0]));
    // A zero state would repeat forever; it is replaced.
    b.rng = 0;
    EXPECT_NE(b.draw(), b.draw());
}

TEST(BotWander, StandsStillForTheLastPartOfAHeading) {
    const auto g = arena();
    const Clips c = clip_set();
    const anim::Skeleton s = body_skeleton();
    Bot b = settled(g, c, s, {0, 0, 0});
    b.walk_time = 1.0f;
    b.heading = 0.f;
    glm::vec3 at = b.mover.pos;
    int walked = 0, stood = 0;
    float speed = 1e9f;
    for (int i = 0; i < 19; ++i) { // ends with walk_time at 0.05, before any new draw
        const float before = b.walk_time;
        b.update(g, {}, c, s, true, kDt, 1.f);
        const glm::vec3 now = b.mover.pos;
        const float moved = glm::length(now - at);
        at = now;
        if (before - kDt > 0.4f + 1e-4f) {
            EXPECT_GT(moved, 0.02f) << i;
            ++walked;
        } else if (before - kDt <= 0.4f - 1e-4f) {
            // No more push: the mover only runs down what is left of its ramp.
            const float v = glm::length(b.mover.vel);
            EXPECT_LE(v, speed) << i;
            speed = v;
            ++stood;
        }
    }
    EXPECT_EQ(walked, 11);
    EXPECT_EQ(stood, 7);
    EXPECT_EQ(glm::length(b.mover.vel), 0.f);
}

TEST(BotWander, FrozenBotNeverWalksButFalls) {
    const auto g = arena();
    const Clips c = clip_set();
    const anim::Skeleton s = body_skeleton();
    clock::seed(3);
    Bot b({2, 3, 1});
    b.frozen = true;
    b.goal_on = true;
    b.goal = {10, 0, 10};
    for (int i = 0; i < 60; ++i) {
        b.update(g, {}, c, s, true, kDt, 1.f);
        EXPECT_FLOAT_EQ(b.walk_time, 0.2f);
    }
    EXPECT_FLOAT_EQ(b.mover.pos.x, 2.f);
    EXPECT_FLOAT_EQ(b.mover.pos.z, 1.f);
    EXPECT_NEAR(b.mover.pos.y, 0.f, 1e-4f);
    EXPECT_TRUE(b.mover.on_ground);
}

TEST(BotWander, BlockedByAWallPicksANewHeading) {
    const auto g = arena(-2.f);
    const Clips c = clip_set();
    const anim::Skeleton s = body_skeleton();
    // A fixed seed: some draws turn the new heading only slightly, so the bot is stopped by
    // the wall again at once and the check below would see a fresh stop instead of the walk.
    clock::seed(11);
    Bot b = settled(g, c, s, {0, 0, 0});
    b.heading = 0.f; // toward -z, into the wall
    b.walk_time = 3.f;
    int frame = 0;
    while (b.walk_time > 0.f && frame < 100) {
        b.update(g, {}, c, s, true, kDt, 1.f);
        ++frame;
    }
    ASSERT_EQ(b.walk_time, 0.f) << "never stopped by the wall";
    EXPECT_GT(b.mover.pos.z, -2.f);
    EXPECT_LT(b.mover.pos.z, -1.f);
    const uint32_t rng = b.rng;
    b.update(g, {}, c, s, true, kDt, 1.f);
    EXPECT_NE(b.rng, rng); // drew a new heading at once
    EXPECT_GT(b.walk_time, 0.9f);
}

TEST(BotChase, TurnsTowardGoalAndJumpsWhenBlocked) {
    const auto g = arena(-2.f);
    const Clips c = clip_set();
    const anim::Skeleton s = body_skeleton();
    Bot b = settled(g, c, s, {0, 0, 0});
    b.goal_on = true;
    b.goal = {0, 0, -10}; // behind the wall
    b.retarget = 0.f;
    b.mover.ground_t = 1.f;
    b.update(g, {}, c, s, true, kDt, 1.f);
    EXPECT_NEAR(b.heading, 0.f, 1e-6f);
    EXPECT_FLOAT_EQ(b.walk_time, 1.f);
    int frame = 0;
    while (b.retarget <= 0.f && frame < 100) {
        b.update(g, {}, c, s, true, kDt, 1.f);
        ++frame;
    }
    ASSERT_GT(b.retarget, 0.f) << "never blocked";
    EXPECT_FLOAT_EQ(b.retarget, 1.f);
    EXPECT_GE(b.mover.jump_t, 0.f); // tried a jump, and the mover was allowed one
    EXPECT_LT(b.mover.pos.z, -1.f);

    // A goal to the side: atan2(-(dx), -(dz)).
    Bot side = settled(g, c, s, {0, 0, 0});
    side.goal_on = true;
    side.goal = {5, 0, 0};
    side.retarget = 0.f;
    side.update(g, {}, c, s, true, kDt, 1.f);
    EXPECT_NEAR(side.heading, std::atan2(-5.f, -0.f), 1e-6f);
    // A still bot does not turn toward its goal.
    Bot still = settled(g, c, s, {0, 0, 0});
    still.goal_on = true;
    still.goal = {5, 0, 0};
    still.stand_still = true;
    still.heading = 0.3f;
    still.walk_time = 2.f;
    still.update(g, {}, c, s, true, kDt, 1.f);
    EXPECT_EQ(still.heading, 0.3f);
}

TEST(BotAnim, FarBotsEveryOtherFrameAndUnseenNever) {
    const auto g = arena();
    const Clips c = clip_set();
    const anim::Skeleton s = body_skeleton();
    Bot far = settled(g, c, s, {0, 0, 0});
    far.stand_still = true;
    far.frames = 0;
    far.anim_time = 0.f;
    far.update(g, {}, c, s, true, kDt, 40.f); // counter 0: skipped
    EXPECT_FLOAT_EQ(far.anim_time, kDt);
    far.update(g, {}, c, s, true, kDt, 40.f); // counter 1: animated with both frames' time
    EXPECT_FLOAT_EQ(far.anim_time, 0.f);
    Bot unseen = settled(g, c, s, {0, 0, 0});
    unseen.bones.clear();
    for (int i = 0; i < 4; ++i)
        unseen.update(g, {}, c, s, false, kDt, 1.f);
    EXPECT_TRUE(unseen.bones.empty());
    EXPECT_FLOAT_EQ(unseen.anim_time, 4 * kDt);
}

TEST(BotAnim, ImposedStateDeathAndRevival) {
    const auto g = arena();
    const Clips c = clip_set();
    const anim::Skeleton s = body_skeleton();
    Bot b = settled(g, c, s, {1, 0, 1});
    const glm::vec3 at = b.mover.pos;
    b.anim = AnimState{"assultrifle/Common/Up_Reload.q8a", -0.5f, 0.f, false, true, false};
    b.update(g, {}, c, s, true, kDt, 1.f);
    EXPECT_EQ(b.body.upper.current->name, "assultrifle/Common/Up_Reload.q8a");
    EXPECT_TRUE(b.body.upper.current->once);
    EXPECT_EQ(b.body.lower.current->name, "Low_Sit_WalkLeft.q8a");
    EXPECT_EQ(b.mover.pos, at); // the mover rests

    b.anim.reset();
    b.hp = 0.f;
    b.update(g, {}, c, s, true, kDt, 1.f);
    EXPECT_TRUE(b.body.dead);
    EXPECT_EQ(b.body.lower.current->name, "morte");
    EXPECT_FLOAT_EQ(b.dead_time, kDt);
    b.hp = 100.f;
    b.stand_still = true;
    b.update(g, {}, c, s, true, kDt, 1.f);
    EXPECT_FALSE(b.body.dead);
    EXPECT_EQ(b.body.lower.current->name, "Low_Stand_Idle.q8a");

    // A changed weapon plays its attack once.
    b.weapon_changed = true;
    b.update(g, {}, c, s, true, kDt, 1.f);
    EXPECT_FALSE(b.weapon_changed);
    EXPECT_EQ(b.body.upper.current->name, "assultrifle/Common/Up_Attack.q8a");
}

TEST(BotFinish, SkinCapsulesAndAnchors) {
    const auto g = arena();
    const Clips c = clip_set();
    anim::Skeleton s = body_skeleton();
    s.inv_binds[1] = glm::translate(glm::mat4(1.f), {0, 0, -0.8f});
    Bot b = settled(g, c, s, {3, 0, 4});
    b.heading = 0.f;
    b.finish(s, {});
    ASSERT_EQ(b.bones.size(), 4u);
    ASSERT_EQ(b.skin.size(), 4u);
    EXPECT_EQ(b.skin[1], b.bones[1] * s.inv_binds[1]);
    // Pelvis to Spine3 and Spine3 to Neck are body capsules; the head row lacks its bones.
    ASSERT_EQ(b.capsules.size(), 2u);
    // The idle clip holds Root at the feet, so Pelvis sits one link (0.4) above them.
    EXPECT_NEAR(b.capsules[0].a.y, 0.4f, 1e-4f);
    EXPECT_NEAR(b.capsules[0].a.x, 3.f, 1e-4f);
    // No left anchor: the left weapon sits on the right one.
    EXPECT_EQ(b.weapon_right, b.bones[2] * s.anchors["WeaponPointDummyRight"].m);
    EXPECT_EQ(b.weapon_left, b.weapon_right);
    // An anchor on a bone outside the skeleton is ignored.
    s.anchors["WeaponPointDummyLeft"] = {99, glm::mat4(1.f)};
    b.weapon_left = glm::mat4(2.f);
    b.finish(s, {});
    EXPECT_EQ(b.weapon_left, b.weapon_right);
}
