/*
 * Checks an online session from its small parts up to the whole: value helpers first, then the
 * buffer that turns a remote player's states into a pose, then a session driven by server
 * messages. The session tests own the far ends of its two channels and hand JSON straight to the
 * handler, so results are read from the session's fields, the returned outcome or the texts sent.
 * Time comes from replaceable clocks and switches from the environment, both shared by the whole
 * process. A session reads some of them while it is built, so a test that depends on this sets
 * them first, and the defaults are put back at the test's end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>

#include "base/chan.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "net/dominios.h"
#include "online/online.h"
#include "sim/physics/trigrid.h"
#include "support/tmpdir.h"

using namespace qz;

// Text becomes an id without its JSON quotes, null becomes an empty id, and other values give
// their compact JSON text. A float keeps its fraction, so 3.0 gives "3.0" and would not match the
// integer id "3".
TEST(Online, IdOf) {
    const std::pair<Json, std::string> casos[] = {
        {Json(3.0), "3.0"}, {Json(), ""},         {Json("abc"), "abc"},
        {Json(12), "12"},   {Json(true), "true"}, {Json::parse(R"([1,"b"])"), R"([1,"b"])"}};
    for (const auto& [v, esperado] : casos)
        EXPECT_EQ(online::id_of(v), esperado) << v.dump();
}

TEST(Online, KitSlots) {
    using K = std::array<std::string, 4>;
    // Each slot has its own default, and anything that is not an array gives all four.
    const K padrao = {"k5", "m7", "k400", "508001"};
    EXPECT_EQ(online::kit_slots(Json("a")), padrao);
    EXPECT_EQ(online::kit_slots(Json()), padrao);
    // Null and empty text leave a slot at its default without shifting the later ones: "b" stays
    // in the fourth slot.
    EXPECT_EQ(online::kit_slots(Json::parse(R"(["a",null,"","b"])")), (K{"a", "m7", "k400", "b"}));
    // The word "null" as text also counts as an empty slot.
    EXPECT_EQ(online::kit_slots(Json::parse(R"(["null"])")), padrao);
    // Numbers turn into id texts, and entries past the fourth are ignored.
    EXPECT_EQ(online::kit_slots(Json::parse(R"([7,"x",3,4,5,6])")), (K{"7", "x", "3", "4"}));
}

TEST(Online, Percentile) {
    // Deliberately out of order: the function sorts for itself, giving 1, 3, 5.
    const std::vector<double> s = {5, 1, 3};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The answer is one of the samples, not a blend: 0.75 gives 5, where interpolating between 3
    // and 5 would give 4. Fractions outside 0 to 1 are clamped, and a NaN fraction reads as 0.
    const std::pair<double, double> casos[] = {{0, 1},  {0.75, 5}, {1, 0},  {0.5, 3},
                                               {-2, 1}, {2, 0},    {nan, 1}};
    for (auto [q, esperado] : casos)
        EXPECT_EQ(online::pct(s, q), esperado) << q;
    // With no samples there is nothing to index, so the result is 0.
    EXPECT_EQ(online::pct({}, 0.5), 0);
    // A bad sample sorts last instead of breaking the order.
    EXPECT_EQ(online::pct({nan, 2, 1}, 0), 1);
    // Sorted, the samples are 1, 2, NaN, and 0.34 of the way falls on the second.
    EXPECT_EQ(online::pct({nan, 2, 1}, 0.34), 2);
}

TEST(Online, WallClockMilliseconds) {
    // The fraction is 123.9 ms, so the expected 123 shows that milliseconds are truncated, not
    // rounded.
    clock::set_wall([] { return 1700000000.1239; });
    EXPECT_EQ(online::ts_ms(), 1700000000123u);
    // The result is unsigned: a time before the epoch has to be clamped to 0, or it would wrap to
    // a huge number.
    clock::set_wall([] { return -5.0; });
    EXPECT_EQ(online::ts_ms(), 0u);
    // An empty function brings the real clock back. The check after it then needs a machine whose
    // date is later than the fixed time used above.
    clock::set_wall({});
    EXPECT_GT(online::ts_ms(), 1700000000000u);
}

TEST(Online, BalanceFactor) {
    struct Caso {
        const char* classe;
        float v, esperado;
    };
    // Class names match without regard to case, and an unknown or empty name leaves the factor at
    // 1. Two spellings of the assault rifle share 0.75; the one ending in 3 has it too, but the
    // one ending in 2 does not. For the sniper the second argument matters: 200 gives 110/240,
    // about 0.458, while 50, 0 and -3 give 1.
    const Caso casos[] = {
        {"Sniper", 200, 110.0f / 240.0f},
        {"sniper", 50, 1},
        {"SniperRifle", 0, 1},
        {"sniper", -3, 1},
        {"AssaultRifle", 0, 0.75f},
        {"assultrifle", 0, 0.75f},
        {"ASSULTRIFLE3", 0, 0.75f},
        {"assultrifle2", 0, 1},
        {"rifle", 1, 1},
        {"MG", 0, 0.7f},
        {"dualsmg", 0, 0.8f},
        {"DualShotgun", 0, 0.6f},
        {"cic", 0, 0.75f},
        {"", 0, 1},
    };
    for (const Caso& c : casos)
        EXPECT_FLOAT_EQ(online::bal_mul(c.classe, c.v), c.esperado) << c.classe << " " << c.v;
}

TEST(Online, RayTestOverTheGrid) {
    physics::TriGrid g(4.0f, 400);
    // A floor square at y = 0 from -10 to 10.
    const float chao[] = {-10, 0, -10, 10, 0, -10, 10, 0, 10, -10, 0, -10, 10, 0, 10, -10, 0, 10};
    // Two triangles of nine floats each, sharing the diagonal x = z. The rays at x = 1, z = 1 fall
    // exactly on that diagonal, so a hit on a shared edge has to count.
    g.add_tris(chao);
    online::RayTest t = online::ray_test(g);
    // Starting 5 m above the floor and pointing straight down, the ray must report 5, the distance
    // along it.
    auto d = t({1, 5, 1}, {0, -1, 0}, 100);
    ASSERT_TRUE(d);
    EXPECT_FLOAT_EQ(*d, 5);
    EXPECT_FALSE(t({1, 5, 1}, {0, -1, 0}, 4)); // beyond the maximum
    // The same start pointing up finds nothing, so surfaces behind the ray do not count. The next
    // ray points down but starts outside the square.
    EXPECT_FALSE(t({1, 5, 1}, {0, 1, 0}, 100));
    EXPECT_FALSE(t({50, 5, 1}, {0, -1, 0}, 100));
}

// ---- Remote players: the snapshot buffer and the pose ----

namespace {

// Builds a player state with a fixed id and weapon, so that two states differ just in what the
// case passes. `chao` false puts the player in the air, which changes how the height is
// extrapolated.
net::StEnt ent(float x, float y = 0, float z = 0, float yaw = 0, float pitch = 0,
               bool chao = true) {
    return net::StEnt{.id = "r",
                      .weapon = "k5",
                      .x = x,
                      .y = y,
                      .z = z,
                      .yaw = yaw,
                      .pitch = pitch,
                      .on_ground = chao};
}

// A wall test with one wall `d` metres ahead in every direction (none: open ground); keeps the
// last question.
struct Parede {
    std::optional<float> d;
    glm::vec3 origem{0.0f}, dir{0.0f};
    float max = 0;
    // The returned function holds a pointer to this object, so the object must outlive it. The
    // question is stored before the answer is worked out, which lets a test inspect it even when
    // no wall is hit.
    online::RayTest teste() {
        return [this](glm::vec3 o, glm::vec3 v, float m) -> std::optional<float> {
            origem = o;
            dir = v;
            max = m;
            // A wall past the asked range is not reported, the same contract as the test over the
            // grid.
            if (d && *d <= m) return d;
            return std::nullopt;
        };
    }
};

} // namespace

// Times are multiples of 1/64 s so that the ties and midpoints below are exact in floats.
TEST(Remote, PoseFromTheSnapshots) {
    // The pose is drawn for the time `now` minus the delay, so the cases add `atraso` to the
    // instant they want shown. One metre in the 0.125 s between a and b is a speed of 8 m/s.
    constexpr float a = 1.0f, b = 1.125f, atraso = 0.125f;
    // About 0.221: the share of the remaining distance covered in one frame. Smoothing from x = 1
    // towards x = 2 therefore shows about 1.221.
    const float alfa = 1.0f - std::exp(-15.0f / 60.0f); // smoothing over one 60 Hz frame
    struct Caso {
        const char* nome;
        std::vector<std::pair<float, net::StEnt>> snaps;
        std::optional<glm::vec3> mostrada; // a pose already shown; none: the first frame
        float now;
        std::optional<float> parede;
        glm::vec3 pos;
        float yaw;
        size_t escolhido; // index of the returned snapshot
        bool atrasado;    // the render time lies past the newest snapshot
    };
    const float meio = a + (b - a) / 2 + atraso; // render time midway between a and b
    // Between two close snapshots, and shortly past the newest, the pose is set directly. With one
    // snapshot, before the oldest, across a wide gap or long past the newest, it smooths towards a
    // snapshot, or jumps if that is too far: 5 m jumps, 3 m smooths. A wall 1 m ahead stops the
    // step 0.475 m short of it, at 1 + 0.525 = 1.525; one at 0.3 m leaves no room, so the player
    // stays at 1. On the ground, height rises at 0.5 / 0.125 = 4 m/s, giving 0.5 + 0.4 = 0.9. Yaw
    // takes the short way, about 0.083 rad.
    const Caso casos[] = {
        {"first frame: the newest",
         {{a, ent(0)}, {b, ent(1)}},
         {},
         meio,
         {},
         {1, 0, 0},
         0,
         1,
         false},
        {"one snapshot, first frame", {{a, ent(2)}}, {}, 5, {}, {2, 0, 0}, 0, 0, true},
        {"one snapshot smooths",
         {{a, ent(2)}},
         glm::vec3(1, 0, 0),
         5,
         {},
         {1 + alfa, 0, 0},
         0,
         0,
         true},
        {"midway: the later one",
         {{a, ent(0)}, {b, ent(1)}},
         glm::vec3(0),
         meio,
         {},
         {0.5f, 0, 0},
         0,
         1,
         false},
        {"a quarter: the earlier one",
         {{a, ent(0)}, {b, ent(1)}},
         glm::vec3(0),
         a + 0.03125f + atraso,
         {},
         {0.25f, 0, 0},
         0,
         0,
         false},
        {"before the oldest: the oldest",
         {{a, ent(0)}, {b, ent(1)}},
         glm::vec3(0.5f, 0, 0),
         0.5f,
         {},
         {0.5f + 0.5f * alfa, 0, 0},
         0,
         0,
         false},
        {"4 m apart: no lerp, snaps from afar",
         {{a, ent(0)}, {b, ent(5)}},
         glm::vec3(0),
         meio,
         {},
         {5, 0, 0},
         0,
         1,
         false},
        {"4 m apart: smooths from near",
         {{a, ent(0)}, {b, ent(5)}},
         glm::vec3(2, 0, 0),
         meio,
         {},
         {2 + 3 * alfa, 0, 0},
         0,
         1,
         false},
        // 8 m/s: 0.1 s past the newest is a 0.8 m step.
        {"extrapolated, open",
         {{a, ent(0)}, {b, ent(1)}},
         glm::vec3(0),
         b + 0.1f + atraso,
         {},
         {1.8f, 0, 0},
         0,
         1,
         true},
        {"extrapolated, wall 1 m ahead",
         {{a, ent(0)}, {b, ent(1)}},
         glm::vec3(0),
         b + 0.1f + atraso,
         1.0f,
         {1.525f, 0, 0},
         0,
         1,
         true},
        {"extrapolated, wall 0.3 m ahead",
         {{a, ent(0)}, {b, ent(1)}},
         glm::vec3(0),
         b + 0.1f + atraso,
         0.3f,
         {1, 0, 0},
         0,
         1,
         true},
        {"extrapolated in the air keeps the height",
         {{a, ent(0, 0)}, {b, ent(1, 0.5f, 0, 0, 0, false)}},
         glm::vec3(0),
         b + 0.1f + atraso,
         {},
         {1.8f, 0.5f, 0},
         0,
         1,
         true},
        {"extrapolated on the ground follows the slope",
         {{a, ent(0, 0)}, {b, ent(1, 0.5f)}},
         glm::vec3(0),
         b + 0.1f + atraso,
         {},
         {1.8f, 0.9f, 0},
         0,
         1,
         true},
        {"0.2 s past the newest: smoothing",
         {{a, ent(0)}, {b, ent(1)}},
         glm::vec3(0.5f, 0, 0),
         b + 0.25f + atraso,
         {},
         {0.5f + 0.5f * alfa, 0, 0},
         0,
         1,
         true},
        {"yaw across +-pi",
         {{a, ent(0, 0, 0, 3.1f)}, {b, ent(0, 0, 0, -3.1f)}},
         glm::vec3(0),
         meio,
         {},
         {0, 0, 0},
         3.1f + (6.2831855f - 6.2f) / 2,
         1,
         false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        online::Remote r;
        for (const auto& [t, s] : c.snaps)
            r.push(t, s, atraso);
        // The first call to interp places the pose with no smoothing, so a case about smoothing
        // must spend that first frame here. Only then can the position be overwritten with the one
        // to start from.
        if (c.mostrada) {
            r.interp(c.snaps.back().first + atraso, 0, {}); // shows the newest
            r.pos = *c.mostrada;
        }
        // Lives until the end of the iteration, because the function passed to interp writes into
        // it.
        Parede p{c.parede};
        const net::StEnt e = r.interp(c.now, 1.0f / 60.0f, p.teste());
        EXPECT_NEAR(r.pos.x, c.pos.x, 1e-4);
        EXPECT_NEAR(r.pos.y, c.pos.y, 1e-4);
        EXPECT_NEAR(r.pos.z, c.pos.z, 1e-4);
        EXPECT_NEAR(r.yaw, c.yaw, 1e-4);
        // The returned state is the chosen snapshot itself, not a blend: midway it is the later
        // one, a quarter of the way the earlier one. Just the pose fields of the buffer are
        // interpolated.
        EXPECT_EQ(e, c.snaps.at(c.escolhido).second);
        EXPECT_TRUE(r.pose_ready);
        EXPECT_EQ(r.late_frames, c.atrasado ? 1u : 0u); // the frame that showed the newest is not
        if (c.parede) {
            // Asked from chest height, along the step, as far as the step and the margin.
            EXPECT_NEAR(p.origem.y, c.snaps.back().second.y + 0.9f, 1e-5);
            EXPECT_NEAR(p.dir.x, 1, 1e-5);
            // The step is 8 m/s for 0.1 s, or 0.8 m. A wall farther than that plus the 0.475 m
            // margin could not shorten it, so the question goes no farther.
            EXPECT_NEAR(p.max, 0.8f + 0.475f, 1e-4);
        }
    }
}

// A refusal has two forms. A state refused for a death or for a number that is not finite leaves
// the buffer's delay at 0.3, while one refused just for its time still hands over the new delay of
// 0.1. Late or repeated states thus keep the delay current without disturbing the time order of
// the snapshots.
TEST(Remote, WhatABufferTakes) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Caso {
        const char* nome;
        bool dead;
        uint32_t predicted;
        float t;
        net::StEnt s;
        bool aceito;
        float delay; // the buffer's delay afterwards (it was 0.3)
    };
    // The buffer holds one snapshot at t = 1 before each case.
    const Caso casos[] = {
        {"later", false, 0, 2, ent(1), true, 0.1f},
        {"same time: dropped, delay taken", false, 0, 1, ent(1), false, 0.1f},
        {"earlier: dropped", false, 0, 0.5f, ent(1), false, 0.1f},
        {"dead by the server's word", true, 0, 2, ent(1), false, 0.3f},
        {"dead by a local prediction", true, 1, 2, ent(1), true, 0.1f},
        {"NaN position", false, 0, 2, ent(nan), false, 0.3f},
        {"infinite height", false, 0, 2, ent(0, inf), false, 0.3f},
        {"NaN yaw", false, 0, 2, ent(0, 0, 0, nan), false, 0.3f},
        {"infinite pitch", false, 0, 2, ent(0, 0, 0, 0, -inf), false, 0.3f},
        {"NaN time", false, 0, nan, ent(1), false, 0.3f},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        online::Remote r;
        r.push(1, ent(0), 0.3f);
        // Shows the first snapshot, at render time 1.3 - 0.3 = 1, so that the pose is already in
        // place before the push under test.
        r.interp(1.3f, 0, {});
        r.dead = c.dead;
        // A nonzero value marks the death as a local guess, and the buffer goes on taking states;
        // with 0 the same `dead` flag refuses them.
        r.kill_predicted = c.predicted;
        r.push(c.t, c.s, 0.1f);
        EXPECT_EQ(r.snaps.size(), c.aceito ? 2u : 1u);
        EXPECT_FLOAT_EQ(r.delay, c.delay);
        EXPECT_TRUE(r.pose_ready); // already fed: no jump
        // Far past both snapshot times, so the pose draws on whatever the buffer kept. A NaN or
        // infinity that had slipped in would show up in the fields checked next.
        r.interp(10, 0.1f, {});
        EXPECT_TRUE(std::isfinite(r.pos.x) && std::isfinite(r.pos.y) && std::isfinite(r.yaw) &&
                    std::isfinite(r.pitch));
    }
}

TEST(Remote, FullBufferAndClear) {
    online::Remote r;
    // One more than the 32 snapshots the buffer holds, so the one at time 0 is pushed out.
    for (int i = 0; i < 33; ++i)
        r.push(static_cast<float>(i), ent(static_cast<float>(i)), 0.1f);
    ASSERT_EQ(r.snaps.size(), 32u);
    EXPECT_EQ(r.snaps[0].t, 1);
    EXPECT_EQ(r.snaps.back().t, 32);
    // This is the first frame, so the pose lands on the newest snapshot at once, although its time
    // is 8 s old.
    r.interp(40, 0, {});
    EXPECT_EQ(r.pos.x, 32);
    r.clear();
    EXPECT_TRUE(r.snaps.empty());
    EXPECT_FALSE(r.fed);
    // The first snapshot after a clear places the player without smoothing.
    r.push(50, ent(-7), 0.1f);
    // Pushing only fills the buffer; the pose counts as ready after the next interp.
    EXPECT_FALSE(r.pose_ready);
    r.interp(50.1f, 0.001f, {});
    EXPECT_EQ(r.pos.x, -7);
}

// A player running at 5 m/s along x, its states arriving at 20 Hz and drawn at 60 Hz: the pose
// follows x(now - 0.1) within a centimetre.
TEST(Remote, FollowsAMovingPlayerAt20Hz) {
    online::Remote r;
    int enviado = 0;
    double pior = 0;
    for (int f = 0; f < 600; ++f) {
        // Starting at 1 s lets the first frame push the states from 0 to 1 s, so there is already
        // history on both sides of the render time.
        const float now = 1.0f + static_cast<float>(f) / 60.0f;
        // States sent up to now.
        while (static_cast<float>(enviado) * 0.05f <= now) {
            const float t = static_cast<float>(enviado) * 0.05f;
            // Each state is stamped with its own sending time, and x is exactly 5t, so
            // interpolating between neighbours loses nothing but float rounding.
            r.push(t, ent(5 * t), 0.1f);
            ++enviado;
        }
        r.interp(now, 1.0f / 60.0f, {});
        // On that frame the pose is at x = 5 while the delayed position is 4.5, an expected gap of
        // 0.5 m that would hide the real error.
        if (f == 0) continue; // the first frame places the player on the newest state
        const double esperado = 5.0 * (static_cast<double>(now) - 0.1);
        pior = std::max(pior, std::abs(static_cast<double>(r.pos.x) - esperado));
    }
    // Ignoring the delay would be off by 0.5 m, so a limit of 1 cm also catches a pose drawn for
    // the wrong time.
    EXPECT_LT(pior, 0.01);
    // The delay spans two sending intervals and the newest state is less than one interval old, so
    // the render time stays behind it in each frame.
    EXPECT_EQ(r.late_frames, 0u);
}

TEST(Remote, AngleDifference) {
    // The result is the signed turn from the first angle to the second by the shorter way. From
    // 3.1 to -3.1 that is about +0.083, through pi, instead of -6.2; from 0 to 7 a full turn is
    // taken off, leaving about 0.717.
    const std::tuple<float, float, float> casos[] = {
        {3.1f, -3.1f, 6.2831855f - 6.2f},
        {-3.1f, 3.1f, 6.2f - 6.2831855f},
        {0, 1, 1},
        {0, 7, 7 - 6.2831855f},
        {0.5f, 0.25f, -0.25f},
    };
    for (auto [a, b, d] : casos)
        EXPECT_NEAR(online::wrap_diff(a, b), d, 1e-5) << a << " " << b;
}

// Angles from the wire are any finite float: two huge ones of opposite sign overflow their plain
// difference, which must not turn the pose into NaN or infinity.
TEST(Remote, HugeOppositeAnglesKeepThePoseFinite) {
    // Each angle fits in a float, whose limit is about 3.403e38, but second minus first is about
    // -3.568e38 and becomes minus infinity. Reducing an infinity to one turn gives NaN, so the
    // overflow has to be avoided before the reduction.
    const float d = online::wrap_diff(3.25e38f, -3.18e37f);
    EXPECT_TRUE(std::isfinite(d));
    EXPECT_LE(std::abs(d), 3.1415927f);

    online::Remote r;
    net::StEnt a, b;
    a.yaw = 3.25e38f;
    a.pitch = 3e38f;
    b.yaw = -3.18e37f;
    b.pitch = -3e38f;
    r.push(1.0f, a, 0.1f);
    r.push(1.1f, b, 0.1f);
    // With the delay of 0.1 these draw times 1.0, 1.05, 1.1 and 1.4. The first call places the
    // pose on the newest state, the second falls halfway between the two, and the last is 0.3 s
    // past the newest, where the pose smooths. The angles take a different path in these cases.
    for (const float now : {1.1f, 1.15f, 1.2f, 1.5f}) {
        r.interp(now, 1.0f / 60, {});
        EXPECT_TRUE(std::isfinite(r.yaw) && std::isfinite(r.pitch)) << now;
    }
}

// ---- The session without a server: a connection whose other end is the test ----

namespace {

// Holds a session together with the channel ends a network thread would own. Members are built in
// this order and destroyed in reverse, so the directory exists before the session is given its
// path and outlives it.
struct Local {
    test::TmpDir dir;
    Receiver<net::Out> enviados;
    Sender<net::In> chegadas;
    online::Online s;

    // Delegates to the private constructor because each channel is created as a pair whose halves
    // go to different owners; as parameters, both halves can be moved from separately.
    explicit Local(conta::Account a = {.nick = "ana", .tok = "T1", .dev = "d1"})
        : Local(chan<net::Out>(), chan<net::In>(), std::move(a)) {}

    // What the session sent since the last call, as compact texts.
    std::vector<std::string> textos() {
        std::vector<std::string> v;
        // try_recv gives an empty result once the queue is drained, which ends the loop without
        // waiting. Items that are not text are taken out too, but left out of the result.
        while (auto o = enviados.try_recv())
            if (auto* t = std::get_if<net::Out::Text>(&o->v)) v.push_back(t->s);
        return v;
    }
    // Calls the handler directly instead of going through the incoming channel, so its effects are
    // complete when this returns. The text must be valid JSON, as the parser throws otherwise.
    online::MsgOutcome msg(std::string_view j) { return s.on_msg0(Json::parse(j)); }

  private:
    // The session gets the sending half of the outgoing channel and the receiving half of the
    // incoming one; the test keeps the opposite halves.
    Local(std::pair<Sender<net::Out>, Receiver<net::Out>> o,
          std::pair<Sender<net::In>, Receiver<net::In>> i, conta::Account a)
        : enviados(std::move(o.second)), chegadas(std::move(i.first)),
          s(online::Online::novo(dir.path(), std::move(a),
                                 net::Net{std::move(o.first), std::move(i.second)})) {}
};

using P = online::SessionPhase;

} // namespace

TEST(Sessao, LenientReaders) {
    // One message with a field of each awkward kind. The readers do not throw on a missing field
    // or a wrong type: they give the caller's default or, when none is passed, an empty or zero
    // value.
    const Json m = Json::parse(R"({"s":"x","n":12,"neg":-3,"f":1.5,"grande":18446744073709551615,
        "alem":1e39,"b":true,"nulo":null,"v":[1,"a",2.5],"v2":[1,2],"vinf":[1,1e39,0],
        "obj":{"a":1}})");
    EXPECT_EQ(online::ler::id(m, "s"), "x");
    EXPECT_EQ(online::ler::id(m, "n"), "12");
    EXPECT_EQ(online::ler::id(m, "nulo"), "");
    EXPECT_EQ(online::ler::id(m, "falta"), "");
    EXPECT_EQ(online::ler::id(m, "obj"), R"({"a":1})");
    EXPECT_EQ(online::ler::texto(m, "s"), "x");
    EXPECT_EQ(online::ler::texto(m, "n", "d"), "d");
    EXPECT_EQ(online::ler::inteiro(m, "neg"), -3);
    // A fraction is not cut to 1: the value is not an integer, so it counts as missing.
    EXPECT_EQ(online::ler::inteiro(m, "f"), 0);
    EXPECT_EQ(online::ler::inteiro(m, "grande"), 0); // does not fit
    EXPECT_EQ(online::ler::inteiro(m, "s", 7), 7);
    EXPECT_EQ(online::ler::natural(m, "n"), 12u);
    // A negative number is refused rather than wrapped into a large unsigned one.
    EXPECT_EQ(online::ler::natural(m, "neg"), 0u);
    EXPECT_EQ(online::ler::natural(m, "grande"), 18446744073709551615u);
    EXPECT_EQ(online::ler::numero(m, "f"), 1.5f);
    EXPECT_EQ(online::ler::numero(m, "n"), 12.0f);
    EXPECT_EQ(online::ler::numero(m, "alem", 4), 4.0f); // infinite as a float: missing
    EXPECT_EQ(online::ler::numero(m, "s", 4), 4.0f);
    EXPECT_TRUE(online::ler::flag(m, "b"));
    // Just a JSON boolean counts; a nonzero number is not taken as true.
    EXPECT_FALSE(online::ler::flag(m, "n"));
    // A component that is not a number reads as 0, but a short array or a component that is
    // infinite as a float refuses the whole vector.
    EXPECT_EQ(online::ler::vec3(m, "v"), glm::vec3(1, 0, 2.5f));
    EXPECT_FALSE(online::ler::vec3(m, "v2"));
    EXPECT_FALSE(online::ler::vec3(m, "vinf"));
    EXPECT_FALSE(online::ler::vec3(m, "s"));
    // The message itself may be something other than an object, where looking up a key would
    // normally throw.
    EXPECT_FALSE(online::ler::vec3(Json("x"), "v"));
}

TEST(Sessao, Chat) {
    const std::string audio = "mensagem de áudio (ouça no lobby)";
    struct Caso {
        P::Kind fase;
        const char* msg;
        std::string ultima;                 // last_chat afterwards
        std::optional<hud::ChatLine> linha; // the line added
    };
    // `tm` is the sender's team and `team` the flag for a team-only line. The last chat is updated
    // in each of these phases, but a line is added just while playing and not for whispers. An
    // audio message swaps its text for the notice in the line, not in the last chat. For `tm`,
    // 1e12 is a float and reads as 0, whereas 99999999999 is an integer and is clamped to the
    // largest 32-bit value.
    const Caso casos[] = {
        {P::Playing, R"({"t":"chat","nick":"ana","text":"oi","tm":1,"team":true})", "ana: oi",
         hud::ChatLine{"ana", "oi", 0, 1, true}},
        {P::Playing, R"({"t":"chat","nick":"ana","text":"oi","audio":true})", "ana: oi",
         hud::ChatLine{"ana", audio, 0, 0, false}},
        {P::Playing, R"({"t":"chat","nick":"ana","text":"oi","whisper":true})", "ana: oi", {}},
        {P::Playing, R"({"t":"chat","nick":"ana","text":"oi","tm":-3})", "ana: oi",
         hud::ChatLine{"ana", "oi", 0, -3, false}},
        {P::Playing, R"({"t":"chat","nick":5,"tm":1e12,"team":1})", ": ",
         hud::ChatLine{"", "", 0, 0, false}},
        {P::Playing, R"({"t":"chat","tm":99999999999})", ": ",
         hud::ChatLine{"", "", 0, 2147483647, false}},
        {P::Lobby, R"({"t":"chat","nick":"ana","text":"oi"})", "ana: oi", {}},
        {P::Room, R"({"t":"chat","nick":"ana","text":"oi","whisper":true})", "ana: oi", {}},
    };
    // Set before the session starts, so session time would read 0. The 50 expected on the line
    // shows that it carries the raw clock instead.
    clock::set_mono([] { return 50.0; });
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.msg);
        Local l;
        l.s.phase.kind = c.fase;
        l.msg(c.msg);
        EXPECT_EQ(l.s.last_chat, c.ultima);
        // Fatal on purpose: front() on an empty list would be undefined behaviour.
        ASSERT_EQ(l.s.chat.size(), c.linha ? 1u : 0u);
        if (c.linha) {
            const hud::ChatLine& x = l.s.chat.front();
            EXPECT_EQ(x.nick, c.linha->nick);
            EXPECT_EQ(x.text, c.linha->text);
            EXPECT_EQ(x.at, 50.0);
            EXPECT_EQ(x.team, c.linha->team);
            EXPECT_EQ(x.team_only, c.linha->team_only);
        }
    }
    clock::set_mono({});
}

TEST(Sessao, NinthChatLinePushesTheFirstOut) {
    Local l;
    l.s.phase.kind = P::Playing;
    for (int i = 1; i <= 9; ++i)
        l.s.on_msg0({{"t", "chat"}, {"nick", "n"}, {"text", std::to_string(i)}});
    // Eight lines are kept, so after nine the list runs from "2" to "9".
    ASSERT_EQ(l.s.chat.size(), 8u);
    EXPECT_EQ(l.s.chat.front().text, "2");
    EXPECT_EQ(l.s.chat.back().text, "9");
}

TEST(Sessao, ServerError) {
    struct Caso {
        P::Kind fase;
        const char* msg;
        std::string texto;
        bool linha;
    } casos[] = {
        {P::Playing, R"({"t":"error","text":"sala cheia"})", "sala cheia", true},
        {P::Playing, R"({"t":"error","text":""})", "", false},
        {P::Playing, R"({"t":"error","text":3})", "", false},
        {P::Room, R"({"t":"error","text":"sala cheia"})", "sala cheia", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.msg);
        Local l;
        l.s.phase.kind = c.fase;
        l.msg(c.msg);
        EXPECT_EQ(l.s.error_text, c.texto);
        ASSERT_EQ(l.s.chat.size(), c.linha ? 1u : 0u);
        if (c.linha) {
            EXPECT_EQ(l.s.chat[0].nick, "");
            EXPECT_EQ(l.s.chat[0].text, c.texto);
            // With an empty nick and team -1 the line belongs to no player and no team.
            EXPECT_EQ(l.s.chat[0].team, -1);
            EXPECT_FALSE(l.s.chat[0].team_only);
        }
        EXPECT_EQ(l.s.phase.kind, c.fase);
    }
}

TEST(Sessao, Pings) {
    Local l;
    // The last value is 2 to the 63rd, one more than a signed 64-bit integer holds. It is left out
    // along with the fraction and the text, without spoiling the valid entries.
    l.msg(R"({"t":"pings","l":{"a":12,"b":-3,"c":1.5,"d":"x","e":9223372036854775808}})");
    EXPECT_EQ(l.s.pings, (std::unordered_map<std::string, int64_t>{{"a", 12}, {"b", -3}}));
    // Each message replaces the whole map, so a list of the wrong shape leaves it empty instead of
    // keeping old values.
    l.msg(R"({"t":"pings","l":[1,2]})");
    EXPECT_TRUE(l.s.pings.empty());
}

TEST(Sessao, LobbyCopiesAndRooms) {
    Local l;
    l.msg(R"({"t":"acct","coins":3})");
    l.msg(R"({"t":"rooms","list":[{"id":1},{"id":2}]})");
    // Both kinds are queued whole for the lobby, in order of arrival; the room message also fills
    // the session's own list.
    ASSERT_EQ(l.s.lobby_queue.size(), 2u);
    EXPECT_EQ(l.s.lobby_queue[0], Json::parse(R"({"t":"acct","coins":3})"));
    EXPECT_EQ(l.s.lobby_queue[1]["t"], "rooms");
    EXPECT_EQ(l.s.room_list.size(), 2u);
    // A list of the wrong type clears the rooms, so stale ones are not shown.
    l.msg(R"({"t":"rooms","list":"x"})");
    EXPECT_TRUE(l.s.room_list.empty());
    // Nobody took the copies: the oldest go, the newest stay.
    for (int i = 0; i < 100; ++i)
        l.s.on_msg0({{"t", "acct"}, {"n", i}});
    EXPECT_EQ(l.s.lobby_queue.size(), settings::lobby_fila_max);
    EXPECT_EQ(l.s.lobby_queue.back()["n"], 99);
    // No text kind, or none at all: nothing.
    for (const char* m : {R"({"t":5})", R"({"x":"rooms"})", R"([1])", R"("rooms")"})
        EXPECT_TRUE(std::holds_alternative<online::MsgOutcome::Nothing>(l.msg(m).v)) << m;
    EXPECT_EQ(l.s.lobby_queue.size(), settings::lobby_fila_max);
    EXPECT_TRUE(l.textos().empty());
}

// The room is stored as it came, whatever its type. The phase moves to Room from the lobby, but a
// room message during a match or a resume leaves it alone, so the update does not pull the player
// out.
TEST(Sessao, RoomMessage) {
    struct Caso {
        P::Kind antes;
        const char* msg;
        P::Kind depois;
        Json sala;
    } casos[] = {
        {P::Lobby, R"({"t":"room","room":{"id":4}})", P::Room, Json::parse(R"({"id":4})")},
        {P::Lobby, R"({"t":"room","room":null})", P::Room, Json()},
        {P::Lobby, R"({"t":"room"})", P::Room, Json()},
        {P::Playing, R"({"t":"room","room":[1]})", P::Playing, Json::parse("[1]")},
        {P::Resuming, R"({"t":"room","room":"x"})", P::Resuming, Json("x")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.msg);
        Local l;
        l.s.phase.kind = c.antes;
        l.msg(c.msg);
        EXPECT_EQ(l.s.phase.kind, c.depois);
        // A room that is null or missing from the message is stored as a JSON null, which is
        // different from holding no room at all.
        ASSERT_TRUE(l.s.room);
        EXPECT_EQ(*l.s.room, c.sala);
    }
}

TEST(Sessao, FeedKeepsSixLines) {
    Local l;
    double t = 10;
    // The clock reads `t` through a reference, so advancing the variable advances time. It must be
    // reset before `t` goes out of scope, or a later reading would use a dead variable.
    clock::set_mono([&] { return t; });
    for (int i = 1; i <= 7; ++i) {
        t += 1;
        l.s.say(std::to_string(i));
    }
    clock::set_mono({});
    ASSERT_EQ(l.s.feed.size(), 6u);
    // Line i is added at time 10 + i and stamped with the raw clock. With six kept of seven, the
    // oldest left is "2" at 12.
    EXPECT_EQ(l.s.feed.front(), (std::pair<std::string, double>{"2", 12}));
    EXPECT_EQ(l.s.feed.back(), (std::pair<std::string, double>{"7", 17}));
}

// Texts from the server are cut when they arrive, by whole characters: nicks to 32, chat texts
// to 200, feed lines to 256.
TEST(Sessao, ServerTextsCutOnIntake) {
    // The letter takes two bytes in UTF-8, so a limit counted in bytes would keep half as many: 32
    // characters are 64 bytes here.
    auto muitos = [](size_t n) {
        std::string r;
        for (size_t i = 0; i < n; ++i)
            r += "é";
        return r;
    };
    Local l;
    l.s.phase.kind = P::Playing;
    l.s.on_msg0({{"t", "chat"}, {"nick", muitos(40)}, {"text", muitos(250) + "x"}});
    ASSERT_EQ(l.s.chat.size(), 1u);
    EXPECT_EQ(l.s.chat.back().nick, muitos(32));
    EXPECT_EQ(l.s.chat.back().text, muitos(200));
    l.s.say(muitos(300));
    EXPECT_EQ(l.s.feed.back().first, muitos(256));
    l.s.phase.kind = P::Lobby;
    l.s.on_msg0({{"t", "welcome"}, {"sid", "S"}, {"tok", "T"}, {"nick", muitos(33)}});
    EXPECT_EQ(l.s.account.nick, muitos(32));
    // A cut through the middle of a character would leave invalid UTF-8.
    EXPECT_TRUE(utf8_ok(l.s.account.nick));
}

TEST(Sessao, LocallySimulatedPlayers) {
    double t = 100;
    clock::set_mono([&] { return t; });
    // Built while the clock reads 100, which becomes the session's start; at 105 the session time
    // is 5.
    Local l;
    l.s.remotes["bot1"].id = "bot1";
    l.s.remotes["morto"].dead = true;
    t = 105;
    auto e = [](const char* id, float x) {
        net::StEnt s = ent(x);
        s.id = id;
        return s;
    };
    // Feeding an unknown id must not create a player, as plain indexing into the map would.
    l.s.feed_local(e("ninguem", 1)); // no such player
    EXPECT_FALSE(l.s.remotes.contains("ninguem"));
    l.s.feed_local(e("morto", 1));
    EXPECT_TRUE(l.s.remotes["morto"].snaps.empty());
    online::Remote& b = l.s.remotes["bot1"];
    l.s.feed_local(e("bot1", 1));
    ASSERT_EQ(b.snaps.size(), 1u);
    // Local states are stamped 0.12 s before the session time: 5 - 0.12 = 4.88.
    EXPECT_FLOAT_EQ(b.snaps[0].t, 5 - 0.12f);
    EXPECT_TRUE(b.fed);
    // No time order: the same instant twice is kept.
    l.s.feed_local(e("bot1", 2));
    // Feeding locally differs here from push, which drops a state that is not later than the
    // newest.
    EXPECT_EQ(b.snaps.size(), 2u);
    l.s.feed_local(e("bot1", std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(b.snaps.size(), 2u);
    for (int i = 0; i < 40; ++i)
        l.s.feed_local(e("bot1", static_cast<float>(10 + i)));
    ASSERT_EQ(b.snaps.size(), 32u);
    // 42 states went in and 32 are kept, so ten are gone: the first two and those at x = 10 to 17.
    EXPECT_EQ(b.snaps[0].s.x, 18);
    // Before the session's start the clock reads 0.
    t = 50;
    l.s.feed_local(e("bot1", 99));
    // Session time is clamped at 0, so the stamp goes back below the earlier ones, and the state
    // is still taken.
    EXPECT_FLOAT_EQ(b.snaps.back().t, -0.12f);

    t = 107.5;
    l.s.local_shot("bot1", "m4", {1, 2, 3}, {0, 0, 1});
    ASSERT_EQ(l.s.remote_fx.size(), 1u);
    const auto& shot = std::get<online::RemoteFx::Shot>(l.s.remote_fx[0].v);
    // A shot carries the plain session time, without the 0.12 s taken from states.
    EXPECT_FLOAT_EQ(shot.at, 7.5f);
    EXPECT_EQ(shot.id, "bot1");
    EXPECT_EQ(shot.weapon, "m4");
    EXPECT_EQ(shot.origin, glm::vec3(1, 2, 3));
    EXPECT_EQ(shot.dir, glm::vec3(0, 0, 1));
    clock::set_mono({});
}

TEST(Sessao, EffectWait) {
    double t = 100;
    clock::set_mono([&] { return t; });
    clock::set_wall([] { return 1000.0; });
    Local l;
    // The wall clock at the start, in milliseconds. Wall time then advances with the monotonic
    // clock, which is why the fixed wall clock can stay at 1000 s for the rest of the test.
    EXPECT_EQ(l.s.wall_ms0, 1e6);
    t = 100.5; // local wall time: 1 000 500 ms
    // The offset is in milliseconds and the delay in seconds. An effect plays at its t_ms + 30 +
    // 120, so one sent at 1000550 plays at 1000700, which is 0.2 s from now. The helper after this
    // inverts that sum.
    l.s.clocks["a"] = online::SenderClock{.offset = 30, .delay = 0.12};
    // t_ms whose playing time lies `w` seconds ahead.
    auto em = [](double w) { return 1000500.0 + w * 1000.0 - 30.0 - 120.0; };
    // A wait under 5 ms is not worth holding the effect for, while exactly 5 ms is kept. At the
    // other end, 0.4 s is too long to be believed, so the effect plays at once.
    EXPECT_EQ(l.s.fx_wait("a", em(0.004)), 0);
    EXPECT_EQ(l.s.fx_wait("a", em(0.4)), 0);
    EXPECT_FLOAT_EQ(l.s.fx_wait("a", em(0.2)), 0.2f);
    EXPECT_FLOAT_EQ(l.s.fx_wait("a", em(0.005)), 0.005f);
    EXPECT_EQ(l.s.fx_wait("a", em(-0.1)), 0);
    EXPECT_EQ(l.s.fx_wait("a", em(30)), 0);
    EXPECT_EQ(l.s.fx_wait("b", em(0.2)), 0); // unknown sender
    EXPECT_EQ(l.s.fx_wait("a", 0), 0);
    EXPECT_EQ(l.s.fx_wait("a", std::numeric_limits<double>::quiet_NaN()), 0);
    // An infinite delay makes the sum infinite, which must also end as no wait.
    l.s.clocks["a"].delay = std::numeric_limits<double>::infinity();
    EXPECT_EQ(l.s.fx_wait("a", em(0.2)), 0);
    clock::set_mono({});
    clock::set_wall({});
}

TEST(Sessao, ModeSwitch) {
    const std::pair<const char*, const char*> casos[] = {{"zombie", "zombie"}, {"x", "dm"},
                                                         {"", "dm"},           {"royale", "royale"},
                                                         {"\xff", "dm"},       {nullptr, "dm"}};
    for (auto [v, esperado] : casos) {
        // The mode is taken from the environment when the session is built, so the variable is set
        // or removed before each new one. Names that are not known, including bytes that are not
        // UTF-8, fall back to "dm".
        if (v)
            ::setenv("QZ_MODE", v, 1);
        else
            ::unsetenv("QZ_MODE");
        Local l;
        EXPECT_EQ(l.s.mode, esperado) << (v ? v : "(unset)");
    }
    ::unsetenv("QZ_MODE");
}

// Each flag is read once per process (and every test runs in a process of its own).
TEST(Sessao, E2EFlagIsReadOnce) {
    ::setenv("QZ_E2E", "", 1);
    // An empty value still counts as set: the variable's presence decides.
    EXPECT_TRUE(online::E2E());
    ::unsetenv("QZ_E2E");
    // The first call fixed the answer, so removing the variable changes nothing.
    EXPECT_TRUE(online::E2E());
}

TEST(Sessao, NetstatFlagIsReadOnce) {
    ::unsetenv("QZ_NETSTAT");
    EXPECT_FALSE(online::NETSTAT());
    ::setenv("QZ_NETSTAT", "0", 1);
    // The first call happened while the variable was unset, and that answer stands for the rest of
    // the process.
    EXPECT_FALSE(online::NETSTAT());
    ::unsetenv("QZ_NETSTAT");
}

TEST(Sessao, NewSessionStartsClean) {
    double t = 7;
    clock::set_mono([&] { return t; });
    Local l;
    EXPECT_EQ(l.s.phase.kind, P::Connecting);
    // The start is stored as the raw clock reading, and session time is measured from it: 9.5 - 7
    // = 2.5.
    EXPECT_EQ(l.s.t0, 7);
    EXPECT_EQ(l.s.now(), 0);
    t = 9.5;
    EXPECT_EQ(l.s.now(), 2.5f);
    t = 1; // a clock that went back
    // A clock behind the start reads as 0 rather than a negative time.
    EXPECT_EQ(l.s.now(), 0);
    // Infinity lies after any finite time, so a new session has no end yet.
    EXPECT_TRUE(std::isinf(l.s.ends_at));
    EXPECT_EQ(l.s.report_next, 60);
    EXPECT_EQ(l.s.hp, 100);
    clock::set_mono({});
}

// Server-chosen addresses: followed only in the game server's form, on a listed domain.
TEST(Sessao, BattleAndStartAddresses) {
    // The list and QZ_SERVER fix the allowed domain and the default address, so the outcome does
    // not depend on the machine's settings.
    dominios::Lista lista;
    lista.d = {"qz.test"};
    dominios::instala(lista, "qz.test");
    ::setenv("QZ_SERVER", "wss://principal.qz.test/ws", 1);
    using O = online::MsgOutcome;
    struct Caso {
        const char* nome;
        P::Kind fase;
        bool teste_ws; // QZ_TESTE_WS=1
        const char* msg;
        std::optional<O::Connect> saida; // none: Nothing
    };
    // A battle message counts while resuming or rejoining and needs both an accepted address and a
    // text key, though the key may be empty. A start message always yields a connection in these
    // cases: a refused address is replaced by the default and its key is dropped, so the key does
    // not go to a server it was not meant for. Hosts are compared without regard to case, but the
    // address is returned as written.
    const Caso casos[] = {
        {"battle while resuming", P::Resuming, false,
         R"({"t":"battle","battle":{"u":"wss://b1.qz.test/b","k":"K"}})",
         O::Connect{"wss://b1.qz.test/b", "K"}},
        {"battle while rejoining, numbered path", P::Rejoining, false,
         R"({"t":"battle","battle":{"u":"wss://B1.QZ.test/b7","k":""}})",
         O::Connect{"wss://B1.QZ.test/b7", ""}},
        {"battle in the lobby",
         P::Lobby,
         false,
         R"({"t":"battle","battle":{"u":"wss://b1.qz.test/b","k":"K"}})",
         {}},
        {"battle while playing",
         P::Playing,
         false,
         R"({"t":"battle","battle":{"u":"wss://b1.qz.test/b","k":"K"}})",
         {}},
        {"battle to an unlisted host",
         P::Resuming,
         false,
         R"({"t":"battle","battle":{"u":"wss://outro.example/b","k":"K"}})",
         {}},
        {"battle to a look-alike host",
         P::Resuming,
         false,
         R"({"t":"battle","battle":{"u":"wss://qz.test.outro.example/b","k":"K"}})",
         {}},
        {"battle over ws://",
         P::Resuming,
         false,
         R"({"t":"battle","battle":{"u":"ws://b1.qz.test/b","k":"K"}})",
         {}},
        {"battle over ws:// under the test switch", P::Resuming, true,
         R"({"t":"battle","battle":{"u":"ws://b1.qz.test:8080/b","k":"K"}})",
         O::Connect{"ws://b1.qz.test:8080/b", "K"}},
        {"battle to the main path",
         P::Resuming,
         false,
         R"({"t":"battle","battle":{"u":"wss://b1.qz.test/ws","k":"K"}})",
         {}},
        {"battle with a query",
         P::Resuming,
         false,
         R"({"t":"battle","battle":{"u":"wss://b1.qz.test/b?x=1","k":"K"}})",
         {}},
        {"battle with user information",
         P::Resuming,
         false,
         R"({"t":"battle","battle":{"u":"wss://eu@b1.qz.test/b","k":"K"}})",
         {}},
        {"battle without a text key",
         P::Resuming,
         false,
         R"({"t":"battle","battle":{"u":"wss://b1.qz.test/b","k":5}})",
         {}},
        {"battle not an object", P::Resuming, false, R"({"t":"battle","battle":"x"})", {}},
        {"start without battle", P::Lobby, false, R"({"t":"start"})",
         O::Connect{"wss://principal.qz.test/ws", std::nullopt}},
        {"start to a battle server", P::Room, false,
         R"({"t":"start","battle":{"u":"wss://b2.qz.test/b","k":"K2"}})",
         O::Connect{"wss://b2.qz.test/b", "K2"}},
        {"start to a main server", P::Failed, false,
         R"({"t":"start","battle":{"u":"wss://m.qz.test/ws"}})",
         O::Connect{"wss://m.qz.test/ws", std::nullopt}},
        {"start to an unlisted host: the default, without the key", P::Room, false,
         R"({"t":"start","battle":{"u":"wss://outro.example/b","k":"K2"}})",
         O::Connect{"wss://principal.qz.test/ws", std::nullopt}},
        {"start without an address keeps the key", P::Room, false,
         R"({"t":"start","battle":{"k":"K2"}})", O::Connect{"wss://principal.qz.test/ws", "K2"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Set or removed for each case, since a value left by the previous one would change which
        // addresses are accepted.
        if (c.teste_ws)
            ::setenv("QZ_TESTE_WS", "1", 1);
        else
            ::unsetenv("QZ_TESTE_WS");
        Local l;
        l.s.phase.kind = c.fase;
        const O o = l.msg(c.msg);
        if (!c.saida) {
            EXPECT_TRUE(std::holds_alternative<O::Nothing>(o.v));
            // A refused message does not count as a hop either.
            EXPECT_EQ(l.s.hops, 0u);
            continue;
        }
        const auto* k = std::get_if<O::Connect>(&o.v);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->url, c.saida->url);
        // A missing key and an empty one are different results: the comparison tells nullopt from
        // "".
        EXPECT_EQ(k->key, c.saida->key);
        // The handler just returns where to go. It neither changes the phase nor sends anything,
        // which leaves the connecting to its caller.
        EXPECT_EQ(l.s.phase.kind, c.fase);
        EXPECT_TRUE(l.textos().empty());
    }
    ::unsetenv("QZ_TESTE_WS");
    ::unsetenv("QZ_SERVER");
    // The list is shared by the process, so it is removed again for whatever runs next.
    dominios::reset_para_teste();
}

// A token that would push the account file past its cap would lose the account at the next
// start (the file would read as none): it is not taken.
TEST(Sessao, WelcomeKeepsAnAccountThatFits) {
    Local l;
    // The token alone is as long as the whole file may be, so with the other fields around it the
    // account cannot fit.
    const std::string grande(settings::conta_max_bytes, 'x');
    l.s.on_msg0({{"t", "welcome"}, {"sid", "S"}, {"tok", grande}, {"nick", "n"}});
    EXPECT_EQ(l.s.account.tok, "T1");
    // The nick is refused along with the token, so the account does not end up half updated.
    EXPECT_EQ(l.s.account.nick, "ana");
    EXPECT_EQ(conta::Account::load(l.dir.path()).tok, "T1");
    EXPECT_EQ(l.s.phase.kind, P::Lobby); // the session goes on
    // A later welcome that fits is taken normally, in memory and in the file.
    l.s.on_msg0({{"t", "welcome"}, {"sid", "S"}, {"tok", "T2"}, {"nick", "n"}});
    const conta::Account a = conta::Account::load(l.dir.path());
    EXPECT_EQ(a.tok, "T2");
    EXPECT_EQ(a.nick, "n");
    // The message carries no `dev`, so saving must keep the one the account already had.
    EXPECT_EQ(a.dev, "d1");
}

// Room titles and members' nicks are cut when they arrive (64 and 32 characters), in the room
// list and in the room; other values stay as they came.
TEST(Sessao, RoomTextsCutOnArrival) {
    std::string titulo, nick;
    for (int i = 0; i < 70; ++i)
        titulo += "\u00e7"; // two bytes each
    for (int i = 0; i < 40; ++i)
        nick += "n";
    // The members cover a nick to cut, a nick that is not text and an entry that is not an object;
    // the cut has to step over the last two without failing.
    const Json sala{{"id", 1},
                    {"title", titulo},
                    {"members", {{{"nick", nick}, {"team", 0}}, {{"nick", 5}}, "x"}}};
    auto confere = [&](const Json& r) {
        // substr counts bytes: 64 characters of two bytes each are 128, while the nick's letters
        // take one byte, so 32 is both counts.
        EXPECT_EQ(r["title"].get<std::string>(), titulo.substr(0, 128));
        EXPECT_EQ(r["members"][0]["nick"].get<std::string>(), nick.substr(0, 32));
        EXPECT_EQ(r["members"][0]["team"], 0);
        EXPECT_EQ(r["members"][1]["nick"], 5);
        EXPECT_EQ(r["members"][2], "x");
    };
    Local l;
    // The second room has a numeric title and no members, so neither may be assumed to be present
    // as text or as a list.
    l.s.on_msg0(Json{{"t", "rooms"}, {"list", {sala, {{"title", 7}}}}});
    ASSERT_EQ(l.s.room_list.size(), 2u);
    confere(l.s.room_list[0]);
    EXPECT_EQ(l.s.room_list[1]["title"], 7);
    l.s.phase.kind = P::Lobby;
    // The single room takes a different path from the list, so the same checks run on it again.
    l.s.on_msg0(Json{{"t", "room"}, {"room", sala}});
    ASSERT_TRUE(l.s.room);
    confere(*l.s.room);
}
