// The kill-cam recorder and the observer list.
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "online/espectador.h"

using namespace qz;
using espectador::Cand;
using espectador::Kc;
using espectador::Obs;

// The loop records 101 samples for "a", one over the limit, so sample 0 drops out and the oldest
// left is the one at time 1. The limit counts per player: "b" keeps its own sample.
TEST(Kc, KeepsTheLast100SamplesOfEachPlayer) {
    Kc kc;
    for (int i = 0; i <= 100; ++i)
        kc.rec("a", {float(i), 0, 0}, 0, false, float(i), 0, 0);
    kc.rec("b", {7, 0, 0}, 0, false, 0, 0, 0);
    ASSERT_EQ(kc.samples.at("a").size(), 100u);
    EXPECT_EQ(kc.samples.at("a")[0][0], 1.f);
    EXPECT_EQ(kc.samples.at("a").back()[0], 100.f);
    EXPECT_FALSE(kc.pose("a", 0.5f)); // before the oldest kept sample
    EXPECT_EQ(kc.pose("b", 0)->x, 7.f);
    EXPECT_FALSE(kc.pose("c", 0));
    // Samples that are not numbers are not kept.
    kc.rec("a", {NAN, 0, 0}, 0, false, 101, 0, 0);
    // Here the time is infinite while the position is good; either one alone is enough for the
    // sample to be refused.
    kc.rec("a", {0, 0, 0}, 0, false, INFINITY, 0, 0);
    EXPECT_EQ(kc.samples.at("a").back()[0], 100.f);
    EXPECT_FALSE(kc.pose("a", NAN));
}

TEST(Kc, PoseBetweenAndAfterSamples) {
    Kc kc;
    kc.rec("a", {0, 0, 0}, 0, false, 1.0f, 3.0f, 0.1f);
    // The speed counts x and z only: hypot(0.5, 1) = 1.118 m in 0.25 s gives 4.47 m/s, and the 1 m
    // rise is left out.
    kc.rec("a", {0.5f, 1, -1}, 1, false, 1.25f, -3.0f, 0.3f); // 4.47 m/s, crossing yaw ±pi
    struct Caso {
        float t;
        bool ha;
        float x, y, z;
    };
    // A pose exists from the first sample's time on. After the last sample it is held for a while:
    // 0.15 s later it is still there, 0.21 s later it is gone.
    const Caso casos[] = {
        {0.99f, false, 0, 0, 0},    {1.0f, true, 0, 0, 0},      {1.125f, true, 0.25f, 0.5f, -0.5f},
        {1.25f, true, 0.5f, 1, -1}, {1.40f, true, 0.5f, 1, -1}, {1.46f, false, 0, 0, 0},
    };
    for (const Caso& c : casos) {
        const auto f = kc.pose("a", c.t);
        ASSERT_EQ(f.has_value(), c.ha) << c.t;
        if (!f) continue;
        EXPECT_NEAR(f->x, c.x, 1e-5) << c.t;
        EXPECT_NEAR(f->y, c.y, 1e-5) << c.t;
        EXPECT_NEAR(f->z, c.z, 1e-5) << c.t;
    }
    // Half-way: the yaw went the short way round, the eye sank half-way to a crouch, and the body
    // runs along its movement.
    const auto m = *kc.pose("a", 1.125f);
    // From 3.0 to -3.0 the short way is 0.283 rad across pi, so half-way is 3.1416; a plain
    // average would give 0. The sign at pi may be either, hence the absolute value.
    EXPECT_NEAR(std::abs(m.yaw), 3.1416f, 1e-3);
    EXPECT_NEAR(m.pitch, 0.2f, 1e-6);
    EXPECT_NEAR(m.eye, (1.648f + 1.101f) / 2, 1e-5);
    EXPECT_FALSE(m.crouched); // from the earlier sample
    EXPECT_FALSE(m.dead);
    EXPECT_TRUE(m.running);
    EXPECT_NEAR(std::hypot(m.move_x, m.move_z), 1.f, 1e-5);

    // 0.15 s after the last: that sample, standing still.
    const auto f = *kc.pose("a", 1.40f);
    EXPECT_EQ(f.yaw, -3.0f);
    EXPECT_EQ(f.pitch, 0.3f);
    EXPECT_EQ(f.eye, 1.101f);
    EXPECT_TRUE(f.crouched);
    EXPECT_EQ(f.move_x, 0.f);
    EXPECT_EQ(f.move_z, 0.f);
    EXPECT_FALSE(f.running);
}

TEST(Kc, MovementInputsFollowTheHeading) {
    // Moving along +x at 2 m/s; the inputs are the velocity turned into the body's frame.
    struct Caso {
        float yaw, mx, mz;
    };
    const float hp = 1.5707964f;
    // The inputs carry direction, not speed: 2 m/s still gives length 1. A quarter turn of the
    // body moves the same motion from move_x wholly into move_z, its sign following the turn.
    for (const Caso c : {Caso{0, 1, 0}, Caso{hp, 0, 1}, Caso{-hp, 0, -1}}) {
        Kc kc;
        kc.rec("a", {0, 0, 0}, 0, false, 0, c.yaw, 0);
        kc.rec("a", {0.2f, 0, 0}, 0, false, 0.1f, c.yaw, 0);
        const auto f = *kc.pose("a", 0.05f);
        EXPECT_NEAR(f.move_x, c.mx, 1e-5) << c.yaw;
        EXPECT_NEAR(f.move_z, c.mz, 1e-5) << c.yaw;
        EXPECT_FALSE(f.running); // 2 m/s walks
    }
    // Below 0.4 m/s the body stands.
    Kc kc;
    kc.rec("a", {0, 0, 0}, 0, false, 0, 0, 0);
    // 0.03 m in 0.1 s is 0.3 m/s.
    kc.rec("a", {0.03f, 0, 0}, 0, false, 0.1f, 0, 0);
    EXPECT_EQ(kc.pose("a", 0.05f)->move_x, 0.f);
}

TEST(Kc, DeathFromTheFlagOrAHole) {
    Kc kc;
    kc.rec("a", {0, 0, 0}, 0, false, 0.0f, 0, 0);
    kc.rec("a", {0, 0, 0}, 0, false, 0.3f, 0, 0);
    kc.rec("a", {0, 0, 0}, 0, false, 0.7f, 0, 0); // 0.4 s hole
    kc.rec("a", {0, 0, 0}, 1, true, 0.8f, 0, 0);
    EXPECT_FALSE(kc.pose("a", 0.1f)->dead); // a 0.3 s gap is no hole
    EXPECT_TRUE(kc.pose("a", 0.5f)->dead);
    // Between two samples the flag comes from the earlier one, so the death recorded at 0.8 does
    // not show yet at 0.75.
    EXPECT_FALSE(kc.pose("a", 0.75f)->dead);
    const auto f = *kc.pose("a", 0.85f);
    EXPECT_TRUE(f.dead);
    EXPECT_TRUE(f.crouched);
}

TEST(Kc, ClipEvents) {
    Kc kc;
    kc.rec_up("a", "x/Common/Up_Attack.q8a", 0.5f);
    kc.rec_up("b", "b1", 1.0f);
    kc.rec_up("a", "a1", 1.0f);
    kc.rec_up("a", "a2", 1.5f);
    kc.replaying = true;
    // Time 1.4 lies inside the window queried below, so its absence there shows that nothing is
    // recorded during a replay.
    kc.rec_up("a", "during", 1.4f);
    kc.replaying = false;
    kc.prev = 1.0f;
    kc.now = 1.5f;
    // The window leaves out prev and includes now: "a1" at 1.0 is out, "a2" at 1.5 is in.
    EXPECT_EQ(kc.ups_agora("a"), (std::vector<std::string>{"a2"}));
    kc.prev = 0.f;
    EXPECT_EQ(kc.ups_agora("a"), (std::vector<std::string>{"x/Common/Up_Attack.q8a", "a1", "a2"}));
    EXPECT_TRUE(kc.ups_agora("c").empty());

    // 6 s after the newest, the oldest goes; exactly 6 s is kept.
    kc.rec_up("b", "b2", 6.5f);
    ASSERT_EQ(kc.updates.size(), 5u);
    EXPECT_EQ(kc.updates.front().t, 0.5f);
    // The events of all players share one list, so this one from "b" also ages out those of "a":
    // 7.01 - 6 = 1.01 drops the events at 0.5 and 1.0, leaving "a2" at 1.5 in front.
    kc.rec_up("b", "b3", 7.01f);
    EXPECT_EQ(kc.updates.front().texto, "a2");
    kc.rec_up("b", "nan", NAN);
    EXPECT_EQ(kc.updates.back().texto, "b3");
}

TEST(Kc, RecordsABoundedNumberOfPlayers) {
    Kc kc;
    for (int i = 0; i < 300; ++i)
        kc.rec(fmt::format("jogador-{}", i), {0, 0, 0}, 0, false, 0, 0, 0);
    EXPECT_EQ(kc.samples.size(), 256u);
    // At the limit new ids are refused and nobody is evicted; an evicted player would come back
    // with one sample, not two.
    kc.rec("jogador-3", {1, 0, 0}, 0, false, 1, 0, 0); // known players go on
    EXPECT_EQ(kc.samples.at("jogador-3").size(), 2u);
}

TEST(Obs, Orderings) {
    using L = std::vector<std::string>;
    const std::vector<Cand> so_inimigo = {
        {"a1", true, true}, {"a2", true, true}, {"o1", false, false}};
    // With no living team mate, the living opponents are offered even when the second argument is
    // false.
    EXPECT_EQ(Obs::list(so_inimigo, false), (L{"o1"}));
    EXPECT_EQ(Obs::list(so_inimigo, true), (L{"o1"}));

    const std::vector<Cand> misto = {{"o1", false, false}, {"a1", true, false},
                                     {"o2", false, true},  {"a2", true, true},
                                     {"a3", true, false},  {"o3", false, false}};
    EXPECT_EQ(Obs::list(misto, false), (L{"a1", "a3"}));
    // Team mates come before the others although "o1" is first in the input; within each group the
    // input order stays, and the dead are left out.
    EXPECT_EQ(Obs::list(misto, true), (L{"a1", "a3", "o1", "o3"}));
    EXPECT_TRUE(Obs::list(std::vector<Cand>{{"x", false, true}}, true).empty());
    EXPECT_TRUE(Obs::list({}, true).empty());
}
