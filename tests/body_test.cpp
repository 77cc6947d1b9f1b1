#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "content/anim.h"
#include "sim/bots/body.h"

using namespace qz;
using namespace qz::bots;

namespace {

// A clip with one key moving the Root bone, so clips are told apart in poses too.
anim::ClipRef clip(std::string name, float duration = 1.f) {
    auto c = std::make_shared<anim::Clip>();
    c->name = std::move(name);
    anim::Track t;
    t.bone = "Root";
    t.times = {0.f, duration};
    t.t = {glm::vec3(0.f), glm::vec3(0.f)};
    c->tracks.push_back(t);
    c->duration = duration;
    return c;
}

std::vector<anim::ClipRef> clips(std::initializer_list<const char*> names) {
    std::vector<anim::ClipRef> out;
    for (const char* n : names)
        out.push_back(clip(n));
    return out;
}

anim::Skeleton skeleton(std::initializer_list<const char*> names) {
    anim::Skeleton s;
    int32_t parent = -1;
    for (const char* n : names) {
        parent =
            s.add(n, parent, glm::translate(glm::mat4(1.f), {0, 0, 0.3f}), glm::mat4(1.f)).value();
    }
    return s;
}

Clips full_set() {
    Clips c;
    c.low = clips({"Low_Stand_Idle.q8a", "Low_Sit_Idle.q8a", "Low_Stand_MoveFrontRight.q8a",
                   "Low_Stand_WalkFront.q8a", "Low_Stand_MoveBack.q8a", "Low_Sit_WalkLeft.q8a",
                   "Low_JumpStart.q8a", "Low_JumpEnd.q8a"});
    c.up = clips({"assultrifle/Common/Up_AttackIdle.q8a",
                  "assultrifle/Common/Up_Move_AttackIdle.q8a", "rifle/Common/Up_ReloadA.q8a",
                  "rifle/Common/Up_Attack.q8a", "knife/Common/Up_Attack_Stab.q8a"});
    return c;
}

std::string low_name(const Body& b) {
    return b.lower.current ? b.lower.current->name : "";
}
std::string up_name(const Body& b) {
    return b.upper.current ? b.upper.current->name : "";
}

} // namespace

TEST(BodyClips, FindBySuffixIgnoringCase) {
    const auto list = clips({"a/Up_Idle.q8a", "b/UP_IDLE.q8a"});
    EXPECT_EQ(Clips::find(list, "up_idle.Q8A"), list[0]);
    EXPECT_EQ(Clips::find(list, "b/up_idle.q8a"), list[1]);
    EXPECT_EQ(Clips::find(list, "x/up_idle.q8a"), nullptr);
}

TEST(BodyAnimate, LowerBodyClipByStanceGaitAndDirection) {
    const anim::Skeleton sk = skeleton({"Root", "Spine1"});
    const Clips set = full_set();
    struct Row {
        float forward, strafe;
        bool running, crouching;
        const char* want;
    };
    const Row rows[] = {
        {-1.f, 0.5f, true, false, "Low_Stand_MoveFrontRight.q8a"},
        {0.2f, 0.2f, false, false, "Low_Stand_WalkFront.q8a"}, // both below 0.3: "Front"
        {1.f, 0.f, true, false, "Low_Stand_MoveBack.q8a"},
        {0.f, -1.f, false, true, "Low_Sit_WalkLeft.q8a"},
        {0.f, 0.f, true, false, "Low_Stand_Idle.q8a"},
        {0.05f, 0.05f, false, true, "Low_Sit_Idle.q8a"}, // m below 0.01 is still
    };
    for (const Row& r : rows) {
        Body b;
        b.animate(set, sk, r.running, r.crouching, true, "assultrifle", r.strafe, r.forward,
                  0.016f);
        EXPECT_EQ(low_name(b), r.want) << r.forward << " " << r.strafe;
    }
    // A clip the set lacks leaves the layer playing what it had.
    Body b;
    b.animate(set, sk, false, false, true, "assultrifle", 0, 0, 0.016f);
    b.animate(set, sk, true, false, true, "assultrifle", 0, -1, 0.016f); // MoveFront missing
    EXPECT_EQ(low_name(b), "Low_Stand_Idle.q8a");
}

TEST(BodyAnimate, JumpAndLanding) {
    const anim::Skeleton sk = skeleton({"Root"});
    Clips set = full_set();
    Body b;
    b.animate(set, sk, false, false, true, "assultrifle", 0, 0, 0.016f);
    b.animate(set, sk, false, false, false, "assultrifle", 0, 0, 0.016f);
    EXPECT_TRUE(b.in_air);
    EXPECT_EQ(low_name(b), "Low_JumpStart.q8a");
    b.animate(set, sk, false, false, true, "assultrifle", 0, 0, 0.02f);
    EXPECT_FALSE(b.in_air);
    EXPECT_NEAR(b.land, 0.2f, 1e-6f);
    EXPECT_EQ(low_name(b), "Low_JumpEnd.q8a");
    for (int i = 0; i < 12; ++i)
        b.animate(set, sk, false, false, true, "assultrifle", 0, 0, 0.02f);
    EXPECT_EQ(low_name(b), "Low_Stand_Idle.q8a");

    // Without a landing clip the body goes straight to idle.
    set.low = clips({"Low_Stand_Idle.q8a", "Low_JumpStart.q8a"});
    Body c;
    c.animate(set, sk, false, false, false, "assultrifle", 0, 0, 0.016f);
    c.animate(set, sk, false, false, true, "assultrifle", 0, 0, 0.016f);
    EXPECT_EQ(low_name(c), "Low_Stand_Idle.q8a");
}

TEST(BodyUpper, WeaponPoseFollowsMovementAndStandIns) {
    const anim::Skeleton sk = skeleton({"Root", "Spine1"});
    const Clips set = full_set();
    Body b;
    b.animate(set, sk, false, false, true, "assultrifle", 0, 0, 0.016f);
    EXPECT_EQ(up_name(b), "assultrifle/Common/Up_AttackIdle.q8a");
    b.animate(set, sk, true, false, true, "assultrifle", 0, -1, 0.016f);
    EXPECT_EQ(up_name(b), "assultrifle/Common/Up_Move_AttackIdle.q8a");
    // A folder without its own idle falls back to the rifle folder's, under the asked name.
    b.animate(set, sk, false, false, true, "pistola", 0, 0, 0.016f);
    EXPECT_EQ(up_name(b), "pistola/Common/Up_AttackIdle.q8a");
    EXPECT_EQ(b.upper.current->bound.clip, set.up[0]);

    // Up_Reload.q8a missing, Up_ReloadA.q8a present: played under the requested name, so the
    // next request is recognised as current and changes nothing.
    b.set_up(set, "rifle/Common/Up_Reload.q8a", true, sk);
    EXPECT_EQ(up_name(b), "rifle/Common/Up_Reload.q8a");
    EXPECT_EQ(b.upper.current->bound.clip, set.up[2]);
    EXPECT_TRUE(b.upper.current->once);
    b.upper.advance(0.5f);
    b.set_up(set, "rifle/Common/Up_Reload.q8a", false, sk);
    EXPECT_FLOAT_EQ(b.upper.current->time, 0.5f);
    // A once clip plays to its end before the idle pose comes back.
    b.animate(set, sk, false, false, true, "assultrifle", 0, 0, 0.3f);
    EXPECT_EQ(up_name(b), "rifle/Common/Up_Reload.q8a");
    b.animate(set, sk, false, false, true, "assultrifle", 0, 0, 0.3f); // now at 1.1
    EXPECT_EQ(up_name(b), "rifle/Common/Up_Reload.q8a");
    b.animate(set, sk, false, false, true, "assultrifle", 0, 0, 0.016f);
    EXPECT_EQ(up_name(b), "assultrifle/Common/Up_AttackIdle.q8a");

    b.set_up(set, "knife/Common/Up_AttackStab.q8a", true, sk);
    EXPECT_EQ(b.upper.current->bound.clip, set.up[4]);
    // Nothing found: nothing changes.
    b.set_up(set, "bow/Common/Up_Zap.q8a", true, sk);
    EXPECT_EQ(up_name(b), "knife/Common/Up_AttackStab.q8a");
}

TEST(BodyDie, SideAndVariant) {
    const anim::Skeleton sk = skeleton({"Root"});
    Clips set;
    set.death = clips({"3PV/Death/Stand_DeathFrontA.q8a", "x/stand_deathfronta2.q8a",
                       "stand_deathfronta12.q8a", "stand_deathfrontab.q8a", "stand_deathfronta.q8i",
                       "Stand_DeathBackA1.q8a", "Stand_DeathLeftA.q8a", "Stand_DeathRightA.q8a",
                       "Stand_DeathFrontA1.q8a"});
    struct Row {
        std::optional<glm::vec3> attacker;
        uint32_t rnd;
        size_t want;
    };
    // Facing -z from the origin (yaw 0).
    const Row rows[] = {
        {std::nullopt, 0, 0},        {std::nullopt, 1, 1},        {std::nullopt, 2, 8},
        {std::nullopt, 3, 0},        {glm::vec3(0, 0, -5), 4, 1}, // in front
        {glm::vec3(0, 0, 5), 9, 5},                               // straight behind
        {glm::vec3(5, 0, 0), 0, 6},                               // (c dx - s dz) > 0: Left
        {glm::vec3(-5, 0, 0), 0, 7},
    };
    for (const Row& r : rows) {
        Body b;
        b.upper.play("x", anim::Bound(set.death[0], sk), false, 0.f, 1.f);
        b.die(set, sk, r.attacker, 'A', r.rnd, 0, 0, 0);
        EXPECT_TRUE(b.dead);
        EXPECT_FALSE(b.upper.current);
        ASSERT_TRUE(b.lower.current);
        EXPECT_EQ(b.lower.current->name, "morte");
        EXPECT_TRUE(b.lower.current->once);
        EXPECT_EQ(b.lower.current->bound.clip, set.death[r.want]) << r.rnd;
    }
    // No candidate for the letter: the default clip, else the first of the list, else none.
    Body b;
    b.die(set, sk, std::nullopt, 'Z', 0, 0, 0, 0);
    EXPECT_EQ(b.lower.current->bound.clip, set.death[8]);
    set.death.pop_back();
    b.die(set, sk, std::nullopt, 'Z', 0, 0, 0, 0);
    EXPECT_EQ(b.lower.current->bound.clip, set.death[0]);
    b.die(Clips{}, sk, std::nullopt, 'Z', 0, 0, 0, 0);
    EXPECT_TRUE(b.dead);
    EXPECT_FALSE(b.lower.current);
    // While dead only the death clip advances.
    Body d;
    d.die(set, sk, std::nullopt, 'A', 0, 0, 0, 0);
    d.animate(set, sk, true, false, true, "assultrifle", 0, -1, 0.25f);
    EXPECT_EQ(d.lower.current->name, "morte");
    EXPECT_FLOAT_EQ(d.lower.current->time, 0.25f);
    EXPECT_FALSE(d.upper.current);
    d.revive();
    EXPECT_FALSE(d.dead);
    EXPECT_FALSE(d.lower.current);
}

TEST(BodyPose, PitchSpreadsOverTheSpineThatExists) {
    // Chain Root -> Spine2 -> Spine3 -> Head, each 0.3 up the model's z (up after the z-up turn).
    const anim::Skeleton sk = skeleton({"Root", "Spine2", "Spine3", "Head"});
    Body b;
    std::vector<glm::mat4> out;
    b.pose(sk, {1, 0, 2}, {}, out, 0.f, 0.f);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_NEAR(out[3][3].x, 1.f, 1e-5f);
    EXPECT_NEAR(out[3][3].y, 1.2f, 1e-5f);
    EXPECT_NEAR(out[3][3].z, 2.f, 1e-5f);
    // Pitch 0.4 about the axis (cos yaw, 0, -sin yaw) = +x: Spine2 and Spine3 each turn 0.2; Head
    // sits 0.3 above Spine3, which sits 0.3 above Spine2 at height 0.6.
    const float pitch = 0.4f;
    b.pose(sk, {0, 0, 0}, {}, out, 0.f, pitch);
    const glm::vec3 s3 =
        glm::vec3(0, 0.6f, 0) + 0.3f * glm::vec3(0, std::cos(0.2f), std::sin(0.2f));
    const glm::vec3 head = s3 + 0.3f * glm::vec3(0, std::cos(0.4f), std::sin(0.4f));
    EXPECT_NEAR(out[2][3].y, s3.y, 1e-5f);
    EXPECT_NEAR(out[2][3].z, s3.z, 1e-5f);
    EXPECT_NEAR(out[3][3].y, head.y, 1e-5f);
    EXPECT_NEAR(out[3][3].z, head.z, 1e-5f);
}

TEST(BodyPose, UpperClipDrivesUpperBonesAndDeathDrivesAll) {
    const anim::Skeleton sk = skeleton({"Root", "Spine1"});
    auto move = [](const char* name, const char* bone, glm::vec3 t) {
        auto c = std::make_shared<anim::Clip>();
        c->name = name;
        anim::Track tr;
        tr.bone = bone;
        tr.times = {0.f};
        tr.t = {t};
        c->tracks = {tr};
        return anim::ClipRef(c);
    };
    Clips set;
    set.low = {move("Low_Stand_Idle.q8a", "Spine1", {0, 0, 5})};
    set.up = {move("assultrifle/Common/Up_AttackIdle.q8a", "Spine1", {0, 0, 1})};
    set.death = {move("Stand_DeathFrontA.q8a", "Spine1", {0, 0, 2})};
    Body b;
    b.animate(set, sk, false, false, true, "assultrifle", 0, 0, 0.016f);
    std::vector<glm::mat4> out;
    b.pose(sk, {0, 0, 0}, {}, out, 0.f, 0.f);
    EXPECT_NEAR(out[1][3].y, 0.3f + 1.f, 1e-5f); // Spine1 is upper body: the upper clip
    b.die(set, sk, std::nullopt, 'A', 0, 0, 0, 0);
    b.pose(sk, {0, 0, 0}, {}, out, 0.f, 0.7f);
    EXPECT_NEAR(out[1][3].y, 0.3f + 2.f, 1e-5f); // dead: the death clip, no spine twist
    EXPECT_NEAR(out[1][3].z, 0.f, 1e-5f);
}
