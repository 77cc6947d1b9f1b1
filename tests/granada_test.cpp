// Grenades without the renderer: the delayed release of a throw and its announcement, other
// players' announced grenades, the flight with its bounces against the collision grid, the
// fuse, medkits, flash blindness and the damage of explosions in training and online.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/figuras.h"
#include "base/json.h"
#include "gfx/gpu.h"
#include "support/sessao_falsa.h"
#include "support/treino.h"

using namespace qz;

namespace {

// One frame at 60 Hz, about 16.7 ms. Several set-ups below depend on its size: the 0.001 s fuse in
// `prestes` and the 0.01 s throw countdown both run out within one such step.
constexpr float kDt = 1.0f / 60.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Two triangles of the square with corners `a`, `a + u`, `a + u + v`, `a + v`.
std::vector<float> quad(glm::vec3 a, glm::vec3 u, glm::vec3 v) {
    // Both triangles share the diagonal a-c and list their corners in the same turning sense, nine
    // floats per triangle. For the floor, `u` x `v` points down, yet the flight test expects a
    // bounce upward, so callers here need not order the corners to face the grenade.
    const glm::vec3 b = a + u, c = a + u + v, d = a + v;
    return {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z,
            a.x, a.y, a.z, c.x, c.y, c.z, d.x, d.y, d.z};
}

// A world whose collision grid holds a 40 m floor at y = 0 and, when asked, a wall at z = -2
// (x -10..10, y 0..10).
std::unique_ptr<world::Loaded> mundo(bool parede = false) {
    auto w = std::make_unique<world::Loaded>();
    w->charas.resize(2);
    w->primary_weapon = test::arma("m4a1", 1, 30, 90);
    w->scene.hero.add_tris(quad({-20, 0, -20}, {40, 0, 0}, {0, 0, 40}));
    if (parede) w->scene.hero.add_tris(quad({-10, 0, -2}, {20, 0, 0}, {0, 10, 0}));
    return w;
}

// Starts from the K-400's values and replaces just the kind, so a "medkit" or "flash" made here
// still has the K-400's damage, range and fuse time until the test overrides them. `pos` and
// `arc_origin` must begin equal, because flight is measured from the arc's origin. The grenade
// counts as the local player's; tests about other throwers set `mine` to 0.
app::Nade granada(glm::vec3 p, std::string kind = "frag") {
    app::Nade n;
    n.g = app::k400_gr();
    n.g.kind = std::move(kind);
    n.pos = n.arc_origin = p;
    n.fuse = n.g.time;
    n.mine = 1;
    return n;
}

// A grenade lying at `p` that goes off in the next update.
app::Nade prestes(glm::vec3 p, std::string kind = "frag") {
    // `armed` marks it as already at rest with its fuse running, and 0.001 s is less than a frame,
    // so a single `update_nades(kDt)` sets it off at exactly `p`.
    app::Nade n = granada(p, std::move(kind));
    n.armed = 1;
    n.fuse = 0.001f;
    return n;
}

// Offline fixture with the player's feet at the origin. `d` has to stay declared before `a`: the
// app is built from `d.cache`, and the reverse order of destruction then ends the app before the
// data it was given.
struct Treino {
    test::Dados d;
    std::unique_ptr<app::App> a = app::App::novo(d.cache, "m");
    explicit Treino(bool parede = false) {
        a->front = app::Frente::Treino;
        a->match.loaded = mundo(parede);
        a->player.emplace(glm::vec3(0.0f));
    }
};

// Online fixture on top of the fake session, whose outgoing messages the tests read back. The
// local player is "eu" on team 0, so a remote made with team 0 is a mate and one with team 1 an
// enemy.
struct Online : test::SessaoFalsa {
    Online() {
        app->front = app::Frente::Online;
        app->match.loaded = mundo();
        s().my_id = "eu";
        s().team = 0;
        app->player.emplace(glm::vec3(0, 0, 30)); // out of every blast
    }
    // Adds a remote player, or rewrites the one already stored under that id. Health and the dead
    // flag keep their defaults, so tests that need other values change them through the returned
    // reference.
    online::Remote& remoto(const std::string& id, glm::vec3 pe, int32_t time) {
        online::Remote& r = s().remotes[id];
        r.id = id;
        r.team = time;
        r.pos = pe;
        r.fed = true;
        return r;
    }
    // Picks out the sent messages of one type, in sending order. Other types are dropped silently,
    // so a test that must prove nothing else went out counts `enviados()` itself.
    std::vector<Json> de(std::string_view t) {
        std::vector<Json> r;
        for (const std::string& m : enviados()) {
            Json j = Json::parse(m);
            if (j["t"] == t) r.push_back(std::move(j));
        }
        return r;
    }
};

// Returns the keys in the order the object holds them. The expected lists are not alphabetical, so
// comparing with them pins the field order of a message as well as its set of fields.
std::vector<std::string> chaves(const Json& j) {
    std::vector<std::string> r;
    for (const auto& [k, v] : j.items())
        r.push_back(k);
    return r;
}

// ---- Throws ----

TEST(Arremesso, ReleaseWhileDeadLosesTheThrow) {
    Treino t;
    app::App& a = *t.a;
    a.hp = 0;
    a.mira.throw_countdown = 0.1f;
    a.mira.pending_throw = test::granada();
    // The 0.2 s step runs past the 0.1 s countdown while health is 0. The second tick, with health
    // restored, shows that the throw was dropped for good and not merely put off until the player
    // lives again.
    a.throw_tick(0.2f);
    a.hp = 100;
    a.throw_tick(0.2f);
    EXPECT_TRUE(a.nades.empty());
    EXPECT_LT(a.mira.throw_countdown, 0);
    EXPECT_FALSE(a.mira.pending_throw);
}

TEST(Arremesso, ReleaseAnnouncesTheGrenadeOnline) {
    struct Caso {
        int64_t item;
        const char* kind;
        int64_t wi, sl, med;
    } casos[] = {
        {0, "frag", 407001, 4, 0},        // no item id: the K-400's, the record keeps 0
        {407002, "smoke", 407002, 4, 0},  // slot class 4
        {501001, "medkit", 501001, 5, 1}, // slot class 5
        {601001, "frag", 601001, 4, 0},   // slot class 6 goes as 4
        {301001, "flash", 301001, 4, 0},  // slot class 3 goes as 4
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.item);
        Online o;
        app::App& a = *o.app;
        weapon::WStats g = test::granada();
        g.item = c.item;
        g.explosion->kind = c.kind;
        // The look direction has length 1 (0.36 + 0.64), so a speed of 10 gives the announced
        // velocity (0, 6, -8). The camera position goes out rounded to two decimals, while the
        // local record keeps the full values.
        g.explosion->throw_speed = 10;
        a.camera_pos = {1.234f, 1.648f, -2.005f};
        a.look_dir = {0, 0.6f, -0.8f};
        a.mira.throw_countdown = 0.1f;
        a.mira.pending_throw = g;
        // The first tick leaves 0.05 s of the countdown, so nothing may happen yet. The second
        // takes it to -0.01 s and releases the throw.
        a.throw_tick(0.05f);
        EXPECT_TRUE(a.nades.empty()); // not yet
        a.throw_tick(0.06f);
        const std::vector<Json> m = o.de("fx");
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(chaves(m[0]),
                  (std::vector<std::string>{"t", "k", "id", "p", "v", "wi", "sl", "med"}));
        EXPECT_EQ(m[0]["k"], "nade");
        EXPECT_EQ(m[0]["id"], "eu");
        EXPECT_EQ(m[0]["p"].dump(), "[1.23,1.65,-2.01]");
        EXPECT_EQ(m[0]["v"].dump(), "[0.0,6.0,-8.0]");
        EXPECT_EQ(m[0]["wi"], c.wi);
        EXPECT_EQ(m[0]["sl"], c.sl);
        EXPECT_EQ(m[0]["med"], c.med);
        ASSERT_EQ(a.nades.size(), 1u);
        const app::Nade& n = a.nades[0];
        EXPECT_EQ(n.item_id, c.item);
        EXPECT_EQ(n.slot, c.sl);
        EXPECT_EQ(n.mine, 1);
        EXPECT_FLOAT_EQ(n.speed, 10);
        EXPECT_EQ(n.pos, a.camera_pos);
        EXPECT_EQ(n.arc_origin, a.camera_pos);
        // The releasing tick takes its whole 0.06 s off the fresh 0.8 s, not just the 0.01 s by
        // which the countdown overshot, which leaves 0.74 s.
        EXPECT_FLOAT_EQ(a.after_throw, 0.8f - 0.06f); // set at the release, then counted down
    }
}

TEST(Arremesso, TrainingThrowSendsNothingAndTakesNoAnnouncements) {
    Online o;
    app::App& a = *o.app;
    // The online fixture is kept and just the front is switched, so a session with a waiting
    // announcement exists. A throw that wrongly went out would show up in its messages, and a
    // wrongly accepted announcement would be a second grenade.
    a.front = app::Frente::Treino;
    o.s().nades.push_back({.id = "x", .item = 407001, .pos = {0, 5, 0}, .vel = {1, 0, 0}});
    a.mira.throw_countdown = 0.01f;
    a.mira.pending_throw = test::granada();
    a.throw_tick(kDt);
    EXPECT_TRUE(o.enviados().empty());
    ASSERT_EQ(a.nades.size(), 1u);
    EXPECT_EQ(a.nades[0].mine, 1);
}

TEST(Arremesso, AnnouncedGrenadesBecomeRecords) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Caso {
        const char* nome;
        glm::vec3 p, v;
        bool medico;
        bool feita;
        glm::vec3 dir;
        float speed;
        const char* kind;
    } casos[] = {
        {"zero velocity", {0, 5, 0}, {0, 0, 0}, false, true, {0, 0, 0}, 0, "frag"},
        {"plain", {0, 5, 0}, {0, 0, -20}, false, true, {0, 0, -1}, 20, "frag"},
        {"too fast is clamped", {0, 5, 0}, {0, 0, 300}, false, true, {0, 0, 1}, 200, "frag"},
        {"medkit", {0, 5, 0}, {3, 4, 0}, true, true, {0.6f, 0.8f, 0}, 5, "medkit"},
        {"non-finite position", {kNaN, 5, 0}, {1, 0, 0}, false, false, {}, 0, ""},
        {"non-finite velocity", {0, 5, 0}, {inf, 0, 0}, false, false, {}, 0, ""},
    };
    // Velocity is split into a unit direction and a speed: (3, 4, 0) becomes (0.6, 0.8, 0) at 5.
    // Clamping 300 to 200 leaves the direction alone, and a zero velocity must give a zero
    // direction instead of the NaN that normalising it would produce.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Online o;
        o.s().nades.push_back(
            {.id = "x", .item = 407001, .pos = c.p, .vel = c.v, .slot = 4, .medical = c.medico});
        o.app->throw_tick(kDt);
        // The queue is emptied for refused announcements too; a non-finite one left in it would
        // come back on the next tick.
        EXPECT_TRUE(o.s().nades.empty());
        ASSERT_EQ(o.app->nades.size(), c.feita ? 1u : 0u);
        if (!c.feita) continue;
        const app::Nade& n = o.app->nades[0];
        EXPECT_NEAR(glm::length(n.dir - c.dir), 0, 1e-6f);
        EXPECT_FLOAT_EQ(n.speed, c.speed);
        EXPECT_EQ(n.g.kind, c.kind);
        EXPECT_EQ(n.mine, 0);
        EXPECT_EQ(n.hostile, 1); // an owner the session does not know
        // An announced grenade gets a short 0.9 s fuse, whereas a medkit gets 10 s in which it can
        // be picked up.
        EXPECT_FLOAT_EQ(n.fuse, c.medico ? 10 : 0.9f);
    }
}

TEST(Arremesso, AnnouncedGrenadesOfTeamMatesAreNotHostileOutsideFreeForAll) {
    struct Caso {
        const char* modo;
        int32_t time;
        uint8_t hostil;
    } casos[] = {{"tdm", 0, 0}, {"tdm", 1, 1}, {"ffa", 0, 1}, {"royale", 0, 1}};
    // The local player is on team 0, so "tdm" with team 0 is the one case of a friendly grenade.
    // In "ffa" and "royale" an equal team number gives no protection.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.modo);
        Online o;
        o.s().match_mode = c.modo;
        o.remoto("x", {0, 0, 0}, c.time);
        o.s().nades.push_back({.id = "x", .item = 407001, .pos = {0, 5, 0}, .vel = {1, 0, 0}});
        o.app->throw_tick(kDt);
        ASSERT_EQ(o.app->nades.size(), 1u);
        EXPECT_EQ(o.app->nades[0].hostile, c.hostil);
    }
}

TEST(Arremesso, AtMostSixtyFourInFlightAndTheOwnNeverGiveWay) {
    Online o;
    app::App& a = *o.app;
    // The own grenade goes in first and is therefore the oldest, so dropping simply from the front
    // would remove it. With 70 announced ones there are 71 for 64 places: x = 0 to 6 go, and x = 7
    // moves up to index 1.
    a.nades.push_back(granada({0, 5, 0}));
    for (int i = 0; i < 70; ++i)
        o.s().nades.push_back(
            {.id = "x", .item = 407001, .pos = {static_cast<float>(i), 5, 0}, .vel = {0, 0, 0}});
    a.throw_tick(kDt);
    ASSERT_EQ(a.nades.size(), app::nades_max);
    EXPECT_EQ(a.nades[0].mine, 1);
    EXPECT_FLOAT_EQ(a.nades[1].pos.x, 7); // the seven oldest announced ones gave way
    EXPECT_FLOAT_EQ(a.nades.back().pos.x, 69);
}

// ---- Flight ----

TEST(Voo, StraightDownOntoTheFloorKeepsAShareOfTheSpeed) {
    Treino t;
    app::Nade n = granada({0, 1, 0});
    n.dir = {0, -1, 0};
    n.speed = 10;
    t.a->nades.push_back(n);
    // The contact height is 0.05 m, so there are 0.95 m to fall, which takes no more than 0.095 s
    // at 10 m/s. The 0.1 s step therefore contains the bounce and a remainder that the new arc has
    // to use up.
    t.a->update_nades(0.1f);
    ASSERT_EQ(t.a->nades.size(), 1u);
    const app::Nade& r = t.a->nades[0];
    // The share is taken of the arc's launch speed: 10 x 0.165 = 1.65. The contact point becomes
    // the origin of the next arc, so position and arc origin differ again after the bounce.
    EXPECT_FLOAT_EQ(r.speed, 10 * 0.165f);
    EXPECT_NEAR(glm::length(r.dir - glm::vec3(0, 1, 0)), 0, 1e-6f);
    EXPECT_NEAR(r.arc_origin.y, 0.05f, 1e-5f);
    EXPECT_GT(r.pos.y, 0.05f); // flying up again with the frame's time that was left
    EXPECT_EQ(r.armed, 0);
    // It comes to rest, then its fuse runs and it goes off.
    for (int i = 0; i < 200 && !t.a->nades.empty(); ++i)
        t.a->update_nades(kDt);
    EXPECT_TRUE(t.a->nades.empty());
    EXPECT_EQ(t.a->camera_shake.active, 1u);
}

TEST(Voo, TouchGrenadeGoesOffInTheFrameItHitsAWall) {
    Treino t(true);
    // Moved well away from the blast, since the default place at the origin is just 2 m from the
    // wall. The camera shake is the sign that an explosion took place.
    t.a->player->mover.pos = {0, 0, 20};
    app::Nade n = granada({0, 1.5f, -1.8f}, "touch");
    n.dir = {0, 0, -1};
    n.speed = 20;
    t.a->nades.push_back(n);
    // At 20 m/s a frame covers about 0.33 m and the wall is 0.2 m away, so the contact falls
    // inside this one step. A "touch" grenade ignores its remaining fuse there.
    t.a->update_nades(kDt);
    EXPECT_TRUE(t.a->nades.empty());
    EXPECT_EQ(t.a->camera_shake.active, 1u);
}

TEST(Voo, SideWallBounceUsesTheWallFactor) {
    Treino t(true);
    // Same approach to the wall as the touch grenade, but a "frag" has to survive it. At 5 m up,
    // the floor plays no part in the frame.
    app::Nade n = granada({0, 5, -1.8f});
    n.dir = {0, 0, -1};
    n.speed = 20;
    t.a->nades.push_back(n);
    t.a->update_nades(kDt);
    ASSERT_EQ(t.a->nades.size(), 1u);
    const app::Nade& r = t.a->nades[0];
    // Nearly head-on: r is almost (0, 0, 1); speed x 0.165 + speed x (1 + dir . r) x 0.11.
    EXPECT_NEAR(r.speed, 20 * 0.165f + 20 * (1 + glm::dot(glm::vec3(0, 0, -1), r.dir)) * 0.11f,
                1e-4f);
    EXPECT_GT(r.dir.z, 0.99f);
}

TEST(Voo, BrokenNumbersEndTheGrenadeWithoutABlast) {
    struct Caso {
        const char* nome;
        glm::vec3 pos, dir;
        float speed, fuse, voo;
    } casos[] = {
        {"position", {kNaN, 1, 0}, {1, 0, 0}, 10, 1, 0},
        {"direction", {0, 1, 0}, {0, kNaN, 0}, 10, 1, 0},
        {"speed", {0, 1, 0}, {1, 0, 0}, std::numeric_limits<float>::infinity(), 1, 0},
        {"fuse of a lying one", {0, 1, 0}, {1, 0, 0}, 0, kNaN, 0},
        {"overflowing arc", {0, 1, 0}, {1, 0, 0}, 3e38f, 1, 100},
    };
    // The NaN fuse needs its own check, since a comparison such as "fuse <= 0" is false for NaN
    // and the grenade would lie there forever. In the last case each input is finite, but 3e38 x
    // 100 exceeds the range of a float, so the computed position has to be checked too.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Treino t;
        app::Nade n = granada(c.pos);
        n.dir = c.dir;
        n.speed = c.speed;
        n.fuse = c.fuse;
        n.flight_time = c.voo;
        t.a->nades.push_back(n);
        t.a->update_nades(kDt);
        EXPECT_TRUE(t.a->nades.empty());
        // Without this, a grenade that vanished by exploding at a broken position would pass as
        // well.
        EXPECT_EQ(t.a->camera_shake.active, 0u);
    }
}

TEST(Voo, WedgedGrenadeStopsBouncingWithinTheFrame) {
    // Two walls 0.12 m apart: every bounce meets the other wall at once.
    auto w = mundo();
    w->scene.hero.add_tris(quad({-10, 0, -0.06f}, {20, 0, 0}, {0, 10, 0}));
    w->scene.hero.add_tris(quad({-10, 0, 0.06f}, {20, 0, 0}, {0, 10, 0}));
    test::Dados d;
    auto a = app::App::novo(d.cache, "m");
    // `Treino` has no world with this narrow gap, so the app is set up by hand. No player is
    // placed, which means `update_nades` also has to manage without one.
    a->front = app::Frente::Treino;
    a->match.loaded = std::move(w);
    app::Nade n = granada({0, 5, 0});
    n.dir = {0, 0, 1};
    // With the 0.05 m contact distance on both sides, about 2 cm of free travel remain. At the top
    // speed the frame's 0.1 s would take a great many bounces to use up, so the update has to give
    // up on the remainder while keeping the grenade between the walls.
    n.speed = app::nade_vel_max;
    a->nades.push_back(n);
    a->update_nades(0.1f);
    ASSERT_EQ(a->nades.size(), 1u);
    const app::Nade& r = a->nades[0];
    EXPECT_TRUE(std::isfinite(r.pos.x) && std::isfinite(r.speed));
    EXPECT_GT(r.pos.z, -0.06f);
    EXPECT_LT(r.pos.z, 0.06f);
}

// ---- Explosions ----

TEST(Explosao, FragKillsABotNearbyAndHurtsTheThrowerByHalf) {
    Treino t;
    app::App& a = *t.a;
    bots::Bot& b = a.wander_bots.emplace_back(glm::vec3(2, 0, 0));
    b.team = 1;
    // Double health lets the damage be read off as a difference even above 100. Bot and player
    // stand 2 m to either side of the grenade, so distance cannot explain the different damage.
    b.hp = 200;
    a.player->mover.pos = {-2, 0, 0};
    a.nades.push_back(prestes({0, 0, 0}));
    a.update_nades(kDt);
    // The same blast at the same distance: the bot takes it with the body rate 1.2, the player
    // half of that.
    const float bot = 200 - a.wander_bots[0].hp;
    EXPECT_GT(bot, 100);
    EXPECT_FLOAT_EQ(100 - a.hp, bot * 0.5f);
    EXPECT_FLOAT_EQ(a.hurt_flash, 0.3f);
    EXPECT_EQ(a.wander_bots[0].death_variant, 'B');

    // QZ_FP keeps the player's health under its own grenade too.
    setenv("QZ_FP", "1", 1);
    Treino v;
    v.a->nades.push_back(prestes({0, 0, 0}));
    v.a->update_nades(kDt);
    unsetenv("QZ_FP");
    EXPECT_FLOAT_EQ(v.a->hp, 100);

    // A bot with its normal health dies, into the feed.
    Treino u;
    u.a->player->mover.pos = {0, 0, 25};
    bots::Bot& c = u.a->wander_bots.emplace_back(glm::vec3(2, 0, 0));
    c.team = 1;
    u.a->nades.push_back(prestes({0, 0, 0}));
    u.a->update_nades(kDt);
    // Accepts zero as well as a negative rest, since the blast may take more than the bot had.
    EXPECT_FALSE(u.a->wander_bots[0].hp > 0);
    EXPECT_EQ(u.a->tiros.kills, 1u);
    ASSERT_FALSE(u.a->tiros.kill_feed.empty());
    EXPECT_EQ(u.a->tiros.kill_feed.back().first, "Você  >  Bot 1  (granada)");
    EXPECT_FLOAT_EQ(u.a->hp, 100);
}

TEST(Explosao, WallsShieldAndOnlyOwnGrenadesHurt) {
    struct Caso {
        const char* nome;
        bool parede, minha;
        float z;
    } casos[] = {
        {"behind the wall", true, true, -3},
        {"thrown by another", false, false, 1},
        {"out of reach", false, true, 9},
    };
    // In each case one reason alone spares the bot: the wall at z = -2 stands between, the thrower
    // is someone else at just 1 m, or 9 m is too far. The player waits 25 m away.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Treino t(c.parede);
        t.a->player->mover.pos = {0, 0, 25};
        bots::Bot& b = t.a->wander_bots.emplace_back(glm::vec3(0, 0, c.z));
        b.team = 1;
        app::Nade n = prestes({0, 0, 0});
        n.mine = c.minha ? 1 : 0;
        t.a->nades.push_back(n);
        t.a->update_nades(kDt);
        EXPECT_FLOAT_EQ(t.a->wander_bots[0].hp, 100);
    }
}

TEST(Explosao, FlashBlindsByHowTheViewFaces) {
    struct Caso {
        const char* nome;
        glm::vec3 onde;
        bool parede;
        float fator;
    } casos[] = {
        {"in front", {0, 1.648f, -1.5f}, false, 1.0f},
        {"behind", {0, 1.648f, 1.5f}, false, 0.4f},
        {"behind a wall", {0, 1.648f, -3}, true, 0},
        {"out of reach", {0, 1.648f, 11}, false, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Treino t(c.parede);
        app::Nade n = prestes(c.onde, "flash");
        // With range and effective time at 0 the flash falls back to its own 10 m and 5 s, so the
        // result does not depend on the K-400's values.
        n.g.range = 0; // the flash's own reach: 10 m
        n.g.effective_time = 0;
        t.a->nades.push_back(n);
        t.a->update_nades(kDt);
        // The flash hangs at eye height (1.648), so the distance is just |z|. In front at 1.5 m: 5
        // x (1 - 0.15) = 4.25 s. Behind the viewer at the same distance, 0.4 of that: 1.7 s.
        const float e = std::abs(c.onde.z);
        const float esperado = c.fator * 5 * (1 - e / 10);
        EXPECT_NEAR(t.a->flash_blind, esperado, 1e-5f);
        EXPECT_FLOAT_EQ(t.a->flash_blind_ini, t.a->flash_blind);
        EXPECT_FLOAT_EQ(t.a->hp, 100); // a flash does no damage
    }
}

TEST(Explosao, OnlineBlastReportsEnemiesAndTeamMatesOnlyInFreeForAll) {
    struct Caso {
        const char* modo;
        bool amigo;
    } casos[] = {{"tdm", false}, {"tdm", true}, {"ffa", true}, {"royale", true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.modo) + (c.amigo ? " mate" : " enemy"));
        Online o;
        o.s().match_mode = c.modo;
        o.remoto("r", {2, 0, 0}, c.amigo ? 0 : 1);
        app::Nade n = prestes({0, 0, 0});
        // Item 0 stands for the K-400 without an inventory id; the hit still has to name a weapon,
        // hence the 407001 expected in "w".
        n.item_id = 0;
        o.app->nades.push_back(n);
        o.app->update_nades(kDt);
        const std::vector<Json> hits = o.de("hit");
        // A mate is spared in "tdm" alone; the other two modes report a hit on someone with the
        // same team number.
        const bool fere = !c.amigo || std::string(c.modo) != "tdm";
        ASSERT_EQ(hits.size(), fere ? 1u : 0u);
        if (!fere) continue;
        EXPECT_EQ(chaves(hits[0]),
                  (std::vector<std::string>{"t", "target", "from", "dmg", "head", "helm", "w"}));
        EXPECT_EQ(hits[0]["target"], "r");
        EXPECT_EQ(hits[0]["from"], "eu");
        EXPECT_GT(hits[0]["dmg"].get<double>(), 100);
        EXPECT_EQ(hits[0]["head"], false);
        EXPECT_EQ(hits[0]["helm"], 0);
        EXPECT_EQ(hits[0]["w"], 407001);
    }
}

TEST(Explosao, SeasonalGrenadeTagsNearEnemiesInsteadOfHurting) {
    Online o;
    o.s().natal.ativo = true;
    // Each remote tests one filter: "perto" is an enemy about 2.9 m away, "longe" is too far, and
    // "amigo" and "morto" are nearer than "perto" but are a mate and a dead enemy. Just "perto"
    // may be listed.
    o.remoto("perto", {3, 0, 0}, 1);
    o.remoto("longe", {9, 0, 0}, 1); // past 6.1 m
    o.remoto("amigo", {1, 0, 0}, 0);
    o.remoto("morto", {1, 0, 1}, 1).dead = true;
    app::Nade n = prestes({0.123f, 0, 0});
    n.item_id = 407091;
    n.g.range = 0;
    o.app->nades.push_back(n);
    o.app->update_nades(kDt);
    const std::vector<std::string> todas = o.enviados();
    // Counts messages of every type, so an ordinary damage report sent alongside the tag would
    // fail here.
    ASSERT_EQ(todas.size(), 1u); // no hit for anyone
    const std::vector<Json> m = {Json::parse(todas[0])};
    EXPECT_EQ(m[0].dump(), R"({"t":"ntf","by":"eu","ids":["perto"],"p":[0.12,0.0,0.0]})");
}

TEST(Explosao, OthersGrenadesShakeButReportNothing) {
    Online o;
    o.remoto("r", {2, 0, 0}, 1);
    o.app->player->mover.pos = {0, 0, 3};
    app::Nade n = prestes({0, 0, 0});
    // The enemy at 2 m would be reported if the grenade were the player's own. Its thrower's
    // client is the one to report, so a report from here would count the same blast twice.
    n.mine = 0;
    o.app->nades.push_back(n);
    o.app->update_nades(kDt);
    EXPECT_TRUE(o.de("hit").empty());
    EXPECT_EQ(o.app->camera_shake.active, 1u);
    EXPECT_NEAR(o.app->camera_shake.amplitude, 5 * 0.9f * 0.9f, 1e-4f);
}

// ---- Medkits ----

TEST(Medkit, PickUpReach) {
    struct Caso {
        glm::vec3 onde; // from the player's feet
        bool pega;
    } casos[] = {
        {{0.9f, 0, 0}, true},    // horizontal 0.81 < 0.85, within the body's height
        {{0.95f, 0, 0}, false},  // 0.9025
        {{0, -0.9f, 0}, true},   // below the feet: the squared distance 0.81
        {{0, -0.95f, 0}, false}, // 0.9025
        {{0.5f, 1.7f, 0}, true}, // at head height
        {{0.5f, 1.8f, 0}, false},
    };
    // The range of 0.85 is compared with a squared distance, which is why 0.9 m still reaches
    // (0.81). Along the body just the horizontal part counts. At 1.8 m up that part is still 0.25,
    // so the refusal there comes from the height alone.
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.onde.x << "," << c.onde.y);
        Treino t;
        t.a->hp = 50;
        // Feet away from the origin make sure the reach is measured from the player and not from
        // the world's zero point.
        t.a->player->mover.pos = {1, 2, 3};
        app::Nade m = granada(glm::vec3(1, 2, 3) + c.onde, "medkit");
        m.g.damage = 40;
        m.g.range = 0.85f;
        m.fuse = 10;
        // Old enough to be past the half second during which a thrower cannot take an own medkit;
        // the reach alone decides here.
        m.age = 1;
        t.a->nades.push_back(m);
        t.a->update_nades(kDt);
        EXPECT_FLOAT_EQ(t.a->hp, c.pega ? 90 : 50);
        EXPECT_EQ(t.a->nades.size(), c.pega ? 0u : 1u);
        if (c.pega) {
            ASSERT_TRUE(t.a->heal_notice);
            EXPECT_EQ(t.a->heal_notice->first, "+40 HP");
        }
    }
}

TEST(Medkit, OwnMedkitWaitsHalfASecondForTheThrower) {
    // One frame adds about 0.017 s, so the two ages stay clearly on either side of 0.5 s. The
    // medkit lies at the player's feet, where reach is no obstacle.
    for (float idade : {0.3f, 0.6f}) {
        Treino t;
        t.a->hp = 50;
        app::Nade m = granada({0, 0, 0}, "medkit");
        m.g.damage = 40;
        m.fuse = 10;
        m.age = idade;
        t.a->nades.push_back(m);
        t.a->update_nades(kDt);
        EXPECT_FLOAT_EQ(t.a->hp, idade < 0.5f ? 50 : 90) << idade;
    }
}

TEST(Medkit, TwoMedkitsAndOneHurtTargetUseOnlyTheFirst) {
    Treino t;
    t.a->hp = 80;
    for (float x : {0.1f, 0.2f}) {
        app::Nade m = granada({x, 0, 0}, "medkit");
        m.fuse = 10;
        m.age = 1;
        t.a->nades.push_back(m);
    }
    // The first medkit fills 80 up to the limit of 100, so by the time the second is looked at
    // nobody is hurt and it must stay. Health has to be updated between the two, not after the
    // loop.
    t.a->update_nades(kDt);
    EXPECT_FLOAT_EQ(t.a->hp, 100);
    ASSERT_EQ(t.a->nades.size(), 1u);
    EXPECT_FLOAT_EQ(t.a->nades[0].pos.x, 0.2f);
}

TEST(Medkit, OnlineHealsAHurtOwnedBotAtOnceAndOthersTakeTheirs) {
    Online o;
    online::Remote& b = o.remoto("bot1", {5, 0, 0}, 0);
    b.hp = 40;
    // Ownership makes this client responsible for the bot's healing, so it sends the "heal"
    // message itself. No age is set on the medkit: the half-second wait concerns the thrower, not
    // a bot.
    o.s().owned_bots.insert("bot1");
    o.remoto("amigo", {-5, 0, 0}, 0);
    app::Nade m = granada({5, 0, 0}, "medkit");
    m.fuse = 10;
    o.app->nades.push_back(m);
    app::Nade outro = granada({-5.5f, 0, 0}, "medkit");
    outro.fuse = 10;
    // Someone else's medkit, 0.5 m from "amigo". It disappears because of the server's notice,
    // without a message from here, and the notice is used up with it.
    outro.mine = 0;
    o.app->nades.push_back(outro);
    o.s().heals.push_back("amigo"); // the server says that player used a medkit
    o.app->update_nades(kDt);
    const std::vector<Json> h = o.de("heal");
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].dump(), R"({"t":"heal","target":"bot1"})");
    EXPECT_TRUE(o.app->nades.empty());
    EXPECT_TRUE(o.s().heals.empty());
}

// ---- Figures ----

TEST(Figuras, GrenadesAreDrawnWithTheInventorysThrowingWeapon) {
    weapon::WStats fuzil = test::arma("m4a1", 1, 30, 90);
    weapon::WStats g4 = test::granada();
    weapon::WStats g5 = test::granada();
    g5.slot = 5;
    const std::vector<weapon::WStats> inv = {fuzil, g4, g5};
    struct Caso {
        const char* nome;
        std::vector<std::optional<uint32_t>> modelos;
        uint8_t slot;
        std::optional<uint32_t> esperado;
    } casos[] = {
        {"its own slot kind", {10, 20, 30}, 5, 30},
        {"that kind without a model: the first throwing weapon", {10, 20, std::nullopt}, 5, 20},
        {"the first throwing weapon without a model: none",
         {10, std::nullopt, std::nullopt},
         5,
         std::nullopt},
        {"no weapon of that kind", {10, 20, 30}, 6, 20},
    };
    // `modelos` runs parallel to the inventory by index. The fallback goes to the first throwing
    // weapon (20) and stops there: if that has no model either, the result is empty and not the
    // rifle's 10.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(app::figuras::modelo_granada(inv, c.modelos, c.slot), c.esperado);
    }
    const std::vector<std::optional<uint32_t>> um = {10};
    EXPECT_EQ(app::figuras::modelo_granada(std::vector{fuzil}, um, 4), std::nullopt);

    // In the world pass: before the bots, at the grenade's place, unrotated; slot 0 is not drawn.
    Treino t;
    app::App& a = *t.a;
    a.camera_on = true;
    a.slots = inv;
    a.slot_models = {10, 20, 30};
    a.nades.push_back(granada({1, 2, 3}));
    app::Nade sem = granada({4, 5, 6});
    sem.slot = 0;
    a.nades.push_back(sem);
    a.figures();
    ASSERT_EQ(a.world_figs.size(), 1u);
    EXPECT_EQ(a.world_figs[0].slot, 20u);
    ASSERT_EQ(a.world_figs[0].ossos.size(), 1u);
    // glm matrices are stored by columns: column 3 holds the translation, and column 0 equal to
    // the x axis shows that no rotation or scale was applied.
    EXPECT_EQ(a.world_figs[0].ossos[0][3], glm::vec4(1, 2, 3, 1));
    EXPECT_EQ(a.world_figs[0].ossos[0][0], glm::vec4(1, 0, 0, 0));
}

} // namespace
