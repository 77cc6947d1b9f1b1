// Firing and what it hits, as the frame runs it without the renderer: the crosshair and recoil
// of the weapon in hand, the rays of a shot from their seeds, shots through the fixture map's
// thin wall at training bots, the hit reports and the helmet rule online, melee strikes, and
// breakable objects with their stages and explosions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/clock.h"
#include "base/json.h"
#include "content/itens.h"
#include "gfx/gpu.h"
#include "scene/load.h"
#include "support/pasta.h"
#include "support/sessao_falsa.h"
#include "support/treino.h"

using namespace qz;

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kGrau = std::numbers::pi_v<float> / 180.0f;

// One step of the 32-bit xorshift generator (shifts 13, 17, 5): it changes the state in place and
// also returns it. The tests replay the game's draws with it, so they must draw in the same order
// and number. Zero maps to zero, so a seed has to be nonzero.
uint32_t xs(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// The damage expected in the tests below comes from these numbers: damage 30 over range 100 with
// dpd 0.3 gives 30 x (1 - distance / 100 x 0.3), rounded to a whole number before the body or head
// factor.
weapon::WStats rifle() {
    weapon::WStats w = test::arma("k2", 1, 30, 90, 103004);
    w.class_ = "assultrifle";
    w.damage = 30;
    w.range = 100;
    w.dpd = 0.3f;
    return w;
}

// The weapon `w` in hand of a player standing at the origin, with its first-person view.
void na_mao(app::App& a, const weapon::WStats& w) {
    // slots, slot_models and ammo run in parallel and are indexed by `slot`, so they get one entry
    // together and slot 0 selects it.
    a.slots = {w};
    a.slot_models = {std::nullopt};
    a.ammo = {{30, 90}};
    a.slot = 0;
    a.fp = fp::Fp::novo(w);
    a.player.emplace(glm::vec3(0.0f));
    // An empty map has no floor to land on, and a player in the air gets the jump term in the
    // crosshair, so the ground contact is set by hand.
    a.player->mover.on_ground = true;
}

// A training match over world `w` (an empty map when none).
struct Treino {
    // The app is built from d.cache, so `d` must stay declared before `a`: members are initialised
    // in this order and destroyed in reverse, which ends the app first.
    test::Dados d;
    std::unique_ptr<app::App> a = app::App::novo(d.cache, "m");
    explicit Treino(std::unique_ptr<world::Loaded> w = nullptr,
                    const weapon::WStats& arma = rifle()) {
        a->front = app::Frente::Treino;
        a->match.loaded = w ? std::move(w) : std::make_unique<world::Loaded>();
        a->match.loaded->charas.resize(2);
        na_mao(*a, arma);
    }
    // Bots are numbered from 1 in the order they are added here, so wander_bots[0] is "Bot 1" in
    // the kill feed.
    bots::Bot& bot(glm::vec3 pe) {
        bots::Bot& b = a->wander_bots.emplace_back(pe);
        b.team = 1;
        return b;
    }
};

// A session playing online with the weapon in hand; the local player is "eu" of team 0.
struct Online : test::SessaoFalsa {
    explicit Online(const weapon::WStats& arma = rifle()) {
        app->front = app::Frente::Online;
        app->match.loaded = std::make_unique<world::Loaded>();
        s().my_id = "eu";
        s().team = 0;
        na_mao(*app, arma);
    }
    // Creates the player on the first call with an id and re-places the same one on a later call.
    // Team 1 makes it an enemy of the local player.
    online::Remote& remoto(const std::string& id, glm::vec3 pe) {
        online::Remote& r = s().remotes[id];
        r.id = id;
        r.team = 1;
        r.pos = pe;
        r.skin.resize(1); // posed once: a body that can be hit
        return r;
    }
    // The messages of kind `t` sent since the last call, parsed.
    std::vector<Json> de(std::string_view t) {
        // enviados() hands over what was sent since it was last called, so messages of other kinds
        // read here are dropped and a later call will not find them.
        std::vector<Json> r;
        for (const std::string& m : enviados()) {
            Json j = Json::parse(m);
            if (j["t"] == t) r.push_back(std::move(j));
        }
        return r;
    }
};

// The target is the base (0.5 plus accuracy, at least 0.01) times 1 + Size_Stand, plus the base
// times the moving or jumping size. Standing gives 0.5 x 1.6 = 0.8, walking adds 0.5 x 1.1 = 0.55,
// and being in the air adds 0.5 x 6 = 3 in place of the walking term. Crouching drops the
// Size_Stand part, leaving 0.5. Accuracy -0.2 gives 0.3 x 1.6 = 0.48.
TEST(Mira, CrosshairTargetFollowsTheBody) {
    struct Caso {
        const char* nome;
        float precisao; // the item effect "WeaponAccuracy"
        bool agachado, no_chao;
        glm::vec3 vel;
        float alvo;
    } casos[] = {
        // Min 0.5; Size_Stand 0.6, Size_Move 1.1, Size_MoveSit 0.55, Size_Jump 6.
        {"standing still", 0, false, true, {0, 0, 0}, 0.8f},
        {"crouched still", 0, true, true, {0, 0, 0}, 0.5f},
        {"walking", 0, false, true, {0.3f, 0, 0}, 0.8f + 0.55f},
        {"crouched walking", 0, true, true, {0.3f, 0, 0}, 0.5f + 0.275f},
        {"in the air", 0, false, false, {0.3f, 0, 0}, 0.8f + 3.0f},
        {"accuracy narrows the base", -0.2f, false, true, {0, 0, 0}, 0.3f * 1.6f},
        {"a base at or below 0 is 0.01", -1.0f, false, true, {0, 0, 0}, 0.01f * 1.6f},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        itens::grava_tfx({{"WeaponAccuracy", c.precisao}});
        Treino t;
        t.a->player->mover.crouch = c.agachado;
        t.a->player->mover.on_ground = c.no_chao;
        t.a->player->mover.vel = c.vel;
        t.a->fire_tick(kDt);
        EXPECT_FLOAT_EQ(t.a->mira.cross_target, c.alvo);
        // Growing takes no time (ExpandTime 0).
        EXPECT_FLOAT_EQ(t.a->mira.cross_size, c.alvo);
    }
    // The item effects live outside the app, so they outlast the last case; left at -1 they would
    // shrink the crosshair of later tests in the same process.
    itens::reset_para_teste();
}

// With a count of 2, shots one and two leave h_state alone and the third sets it to 1; with
// one_hand set, the second shot already does.
TEST(Mira, HorizontalRecoilStartsAfterTheCountOneShotEarlierWithOneDirection) {
    for (bool um_lado : {false, true}) {
        SCOPED_TRACE(um_lado);
        weapon::WStats w = rifle();
        w.rec_h_count = 2;
        w.one_hand = um_lado;
        Treino t(nullptr, w);
        t.a->cmd.fire = true;
        uint32_t primeiro = 0;
        // Stops at the first shot that starts the sideways recoil. If none of the four does,
        // primeiro stays 0 and matches neither expected value.
        for (uint32_t tiro = 1; tiro <= 4 && primeiro == 0; ++tiro) {
            t.a->mira.ataque = true;
            t.a->fire_tick(kDt);
            if (t.a->mira.h_state == 1) primeiro = tiro;
        }
        EXPECT_EQ(primeiro, um_lado ? 2u : 3u);
    }
}

// The same seed is used with a wide limit and with a limit of 0. Seed 12345 draws u = 0.9493, so
// the step is 0.9493 x rec_h: kept under the limit of 100, but applied with the opposite sign when
// the limit is 0.
TEST(Mira, HorizontalStepPastTheLimitIsReversed) {
    for (float h_max : {100.0f, 0.0f}) {
        SCOPED_TRACE(h_max);
        weapon::WStats w = rifle();
        w.rec_h_max = h_max;
        Treino t(nullptr, w);
        t.a->mira.aim_rng = 12345;
        uint32_t x = 12345;
        // The remainder runs from 0 to 20000, so u covers -1 to 1 with both ends included.
        const float u = static_cast<float>(xs(x) % 20001) / 10000.0f - 1.0f;
        const float passo = u * w.rec_h;
        // A zero step would equal its own reverse, and the sign check below would then prove
        // nothing.
        ASSERT_NE(passo, 0);
        t.a->ataque();
        EXPECT_FLOAT_EQ(t.a->mira.h_offset, h_max > 0 ? passo : -passo);
        EXPECT_FLOAT_EQ(t.a->mira.h_anchor_yaw, 0);
        // The speed is a magnitude without sign, chosen so that the step is covered within one
        // weapon delay.
        EXPECT_FLOAT_EQ(t.a->mira.h_speed, std::abs(passo) / w.delay);
    }
}

// One attack leaves a kick of 1.9 lasting log10(1.9 / v_rt). For v_rt 10 that is log10(0.19),
// about -0.72: a negative duration, so the next frame clears the kick. For v_rt 1 it is about
// 0.28, so some kick is left after one frame of 1/60 s.
TEST(Mira, KickBelowItsReturnRateIsClearedTheNextFrame) {
    struct Caso {
        float v_rt;
        bool fica;
    } casos[] = {{10.0f, false}, {1.0f, true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.v_rt);
        weapon::WStats w = rifle();
        w.v_rt = c.v_rt;
        Treino t(nullptr, w);
        t.a->ataque();
        EXPECT_FLOAT_EQ(t.a->mira.kick, 1.9f);
        EXPECT_FLOAT_EQ(t.a->mira.kick_duration, std::log10(1.9f / c.v_rt));
        t.a->fire_tick(kDt);
        EXPECT_EQ(t.a->mira.kick > 0, c.fica) << t.a->mira.kick;
    }
}

TEST(Tiro, ShotgunPelletsFollowTheirSeeds) {
    weapon::WStats w = rifle();
    w.id = "sg";
    w.pellets = 8;
    w.rec_h_count = 1000; // no horizontal recoil draws in between
    Online o(w);
    app::App& a = *o.app;
    // Two shots fall due in one attack, so the 8 pellets are fired twice and 16 announcements are
    // expected.
    a.fp->shots = 2;
    a.seed_counter = 77;
    a.mira.aim_rng = 4242;
    a.mira.cross_size = 4;
    a.mira.kick = 1;
    a.player->yaw = 0.3f;
    a.player->pitch = 0.1f;
    a.camera_pos = {0.125f, 1.5f, -2.345f};
    a.ataque();
    const std::vector<Json> tiros = o.de("fx");
    ASSERT_EQ(tiros.size(), 16u);

    // The directions as the rules give them: the first from the aim's state, the others from
    // the frame counter's generator.
    const float s = 4 * 0.25f * kGrau;
    // The kick counts in degrees and is added to the pitch of all 16 rays. The spread `s` is 4 x
    // 0.25 = 1 degree to either side.
    const float pitch = 0.1f + 1 * kGrau;
    // Yaw 0 and pitch 0 look along -z; a positive yaw turns toward -x and a positive pitch looks
    // up.
    auto dir = [](float y, float p) {
        return glm::vec3(-std::sin(y) * std::cos(p), std::sin(p), -std::cos(y) * std::cos(p));
    };
    std::vector<glm::vec3> esperado;
    // Only the first ray draws from the aim's state, yaw before pitch. The draws are separate
    // statements because C++ leaves the evaluation order of function arguments open, and swapping
    // them would exchange the two offsets.
    uint32_t x = 4242;
    const float u1 = static_cast<float>(xs(x) % 20001) / 10000.0f - 1;
    const float u2 = static_cast<float>(xs(x) % 20001) / 10000.0f - 1;
    esperado.push_back(dir(0.3f + s * u1, pitch + s * u2));
    // The product wraps at 32 bits; setting the lowest bit guarantees a nonzero state, since
    // xorshift would stay at zero forever.
    uint32_t g = (77u * 2654435761u) | 1u;
    // The generator is seeded once for both shots, so the second shot's pellets continue the first
    // one's sequence and are not a repeat of it.
    for (int i = 1; i < 16; ++i) {
        // Unlike the aim's draw, this one takes a remainder below 10000, so the factor runs from
        // -1 to 0.9998 and does not reach 1.
        const float dy = s * (2 * static_cast<float>(xs(g) % 10000) / 10000.0f - 1);
        const float dp = s * (2 * static_cast<float>(xs(g) % 10000) / 10000.0f - 1);
        esperado.push_back(dir(0.3f + dy, pitch + dp));
    }
    for (size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const Json& d = tiros[i]["d"];
        // Rounding to three decimals shifts a component by up to 0.0005; the tolerance leaves a
        // little more for float error.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(d[k].get<double>(), esperado[i][k], 0.0006);
    }
    // The announcement: its keys in order, the origin to 0.01 and the direction to 0.001,
    // halves away from zero.
    std::vector<std::string> chaves;
    // This check needs a Json type that keeps the order of the text; one that sorts its keys would
    // not give this list.
    for (const auto& [k, v] : tiros[0].items())
        chaves.push_back(k);
    EXPECT_EQ(chaves, (std::vector<std::string>{"t", "k", "id", "ts", "o", "d", "w"}));
    EXPECT_EQ(tiros[0]["k"], "shot");
    EXPECT_EQ(tiros[0]["id"], "eu");
    EXPECT_EQ(tiros[0]["w"], "sg");
    EXPECT_DOUBLE_EQ(tiros[0]["ts"].get<double>(), 1.7e12);
    // The x of 0.125 is an exact half in binary, so it tells the rounding rules apart: away from
    // zero gives 0.13, to even would give 0.12.
    EXPECT_EQ(tiros[0]["o"].dump(), "[0.13,1.5,-2.35]");
    for (const Json& t : tiros)
        for (const Json& c : t["d"]) {
            const double m = c.get<double>() * 1000;
            EXPECT_NEAR(m, std::round(m), 1e-6);
        }
}

// The fixture map "teste": its thin wooden wall (z = -5, x -4..4) lets shots through.
std::unique_ptr<world::Loaded> mapa_teste() {
    // Null means that the generated content folder is empty or the map did not load. Callers must
    // check for it before using the world.
    const test::Pasta pasta("content");
    if (pasta.vazia()) return nullptr;
    auto r = scene::load(pasta.fontes(), "teste", 64);
    if (!r) return nullptr;
    auto w = std::make_unique<world::Loaded>();
    w->scene = std::move(*r);
    return w;
}

// The two bots stand in line, so the second keeping its 100 shows that a shot ends at the first
// body, although it went through the wall. The body case leaves 100 - 29 x 1.2 x 0.9 = 68.68. The
// head case takes 174, and health is allowed to go below zero.
TEST(Acerto, ShotThroughTheThinWallAtTheNearestBot) {
    struct Caso {
        const char* nome;
        float altura; // of the shot above the floor
        float dano;   // the weapon's
        float vida;   // the first bot's health after the shot
        const char* feed;
    } casos[] = {
        // 9.62 m to the body: 30 x (1 - 0.0962 x 0.3) = 29.13, rounded 29; body 1.2; one wall 0.9.
        {"body", 1.2f, 30, 100 - 29 * 1.2f * 0.9f, nullptr},
        // The head's rate, and no wall factor: 29 x 6.
        {"head", 1.7f, 30, 100 - 29 * 6.0f, "Você  >  Bot 1  (HS)"},
        {"a damage that is no number", 1.2f, std::nanf(""), 100, nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto mundo = mapa_teste();
        ASSERT_TRUE(mundo) << "no generated fixture map (run under CTest after a build)";
        const glm::vec3 o(0, c.altura, 2), v(0, 0, -1);
        // The expected damage counts one wall factor of 0.9, so the ray must cross exactly one
        // wall of the fixture.
        ASSERT_EQ(mundo->scene.fire_walls(o, v).walls.size(), 1u);
        Treino t(std::move(mundo));
        t.bot({0, 0, -8});
        t.bot({0, 0, -9.5f}); // right behind the first
        weapon::WStats w = rifle();
        w.damage = c.dano;
        t.a->resolve_tiro(o, v, w);
        EXPECT_NEAR(t.a->wander_bots[0].hp, c.vida, 1e-3);
        EXPECT_EQ(t.a->wander_bots[1].hp, 100);
        if (c.feed) {
            EXPECT_EQ(t.a->tiros.kills, 1u);
            ASSERT_EQ(t.a->tiros.kill_feed.size(), 1u);
            EXPECT_EQ(t.a->tiros.kill_feed[0].first, c.feed);
            EXPECT_EQ(t.a->wander_bots[0].death_variant, 'H');
        } else {
            EXPECT_EQ(t.a->tiros.kills, 0u);
        }
        // The marker answers to the hit and not to the damage: it is expected even in the case
        // where the damage is not a number and no health is lost.
        EXPECT_FLOAT_EQ(t.a->tiros.hit_marker, 0.12f);
        EXPECT_FLOAT_EQ(t.a->hud.hit, 26.0f) << "the HUD's marker starts from full";
    }
}

TEST(Acerto, KillFeedKeepsTheLastSixLines) {
    app::Tiros t;
    for (int i = 1; i <= 7; ++i)
        t.abate(fmt::format("linha {}", i), i);
    ASSERT_EQ(t.kill_feed.size(), 6u);
    EXPECT_EQ(t.kill_feed.front().first, "linha 2");
    EXPECT_EQ(t.kill_feed.back().first, "linha 7");
}

// A catalog where character 9 wears one helmet of protection `p` for 2 s.
chara::Catalog capacete(float p) {
    return {Json::parse(fmt::format(R"({{"charas":[{{"id":9,"parts":{{"Head":200}}}}],)"
                                    R"("parts":{{"200":{{"id":200,"protect":{},"protTime":2}}}}}})",
                                    p))};
}

TEST(Acerto, OnlineHitReportsWithTheHelmetRule) {
    struct Tiro {
        float altura;
        // Counted from the previous shot and not from the start of the case, because the clock
        // keeps its time between shots.
        double anda; // seconds before it
        double dmg;
        bool head;
        int helm;
    };
    struct Caso {
        const char* nome;
        float protecao;
        std::vector<Tiro> tiros;
    } casos[] = {
        // A helmet that cannot be pierced stops the first headshot, and every one for 2 s.
        {"stopping helmet",
         1e6f,
         {{1.7f, 0, 0, true, 1}, {1.7f, 1, 0, true, 0}, {1.7f, 1.5, 180, true, 0}}},
        // A helmet the weapon pierces takes part once.
        {"pierced helmet", 0.25f, {{1.7f, 0, 180, true, 1}, {1.7f, 0, 180, true, 0}}},
        {"body", 1e6f, {{1.2f, 0, 36, false, 0}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Online o;
        o.app->match.loaded->chara_catalog = capacete(c.protecao);
        // The character name "9" ties this player to the catalog entry with id 9, and through it
        // to the helmet.
        o.remoto("r1", {0, 0, -5}).chara = "9";
        for (const Tiro& t : c.tiros) {
            o.relogio.anda(t.anda);
            o.app->resolve_tiro({0, t.altura, 0}, {0, 0, -1}, rifle());
            // A headshot that the helmet stops is still reported, with damage 0, so one message is
            // expected per shot.
            const std::vector<Json> hits = o.de("hit");
            ASSERT_EQ(hits.size(), 1u);
            const Json& h = hits[0];
            std::vector<std::string> chaves;
            for (const auto& [k, v] : h.items())
                chaves.push_back(k);
            EXPECT_EQ(chaves, (std::vector<std::string>{"t", "target", "from", "dmg", "head",
                                                        "helm", "w"}));
            EXPECT_EQ(h["target"], "r1");
            EXPECT_EQ(h["from"], "eu");
            EXPECT_NEAR(h["dmg"].get<double>(), t.dmg, 1e-4);
            EXPECT_EQ(h["head"], t.head);
            EXPECT_EQ(h["helm"], t.helm);
            EXPECT_EQ(h["w"], 103004);
        }
    }
}

// The same body shot is fired in all cases; `prepara` changes just the target or the match mode
// first. A target that may not be hit gives neither a report nor a hit marker.
TEST(Acerto, NoHitOnDeadProtectedOrTeammates) {
    struct Caso {
        const char* nome;
        void (*prepara)(online::Remote&, online::Online&);
        size_t hits;
    } casos[] = {
        {"a living enemy", [](online::Remote&, online::Online&) {}, 1},
        {"dead", [](online::Remote& r, online::Online&) { r.dead = true; }, 0},
        {"spawn-protected",
         [](online::Remote& r, online::Online& s) { r.shield_until = s.now() + 1; }, 0},
        {"a teammate", [](online::Remote& r, online::Online&) { r.team = 0; }, 0},
        {"a teammate in free-for-all",
         [](online::Remote& r, online::Online& s) {
             r.team = 0;
             s.match_mode = "ffa";
         },
         1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Online o;
        c.prepara(o.remoto("r1", {0, 0, -5}), o.s());
        o.app->resolve_tiro({0, 1.2f, 0}, {0, 0, -1}, rifle());
        EXPECT_EQ(o.de("hit").size(), c.hits);
        EXPECT_FLOAT_EQ(o.app->tiros.hit_marker, c.hits ? 0.12f : 0.0f);
    }
}

weapon::WStats faca() {
    weapon::WStats w = test::arma("faca", 3, 0, 0, 301001);
    w.class_ = "knife";
    w.melee = true;
    w.damage = 50;
    w.range = 0; // the default reach, 1.5 m
    return w;
}

// At 1.2 m the edge of the cone lies between 30 and 40 degrees. A bot 0.5 m behind is still
// struck, so at that distance the angle does not count. The far case stands at 1.9 m, beyond the
// reach of 1.5 m even with the 0.38 m body radius of the shot test added.
TEST(Golpe, TrainingStrikeReachesTheConeInFront) {
    // A foot position `d` metres away, turned `graus` degrees from straight ahead (-z) toward +x:
    // em(30, 1.2) is about (0.6, 0, -1.04).
    auto em = [](float graus, float d) {
        return glm::vec3(std::sin(graus * kGrau) * d, 0, -std::cos(graus * kGrau) * d);
    };
    struct Caso {
        const char* nome;
        glm::vec3 pe;
        bool acerta;
    } casos[] = {
        {"0.5 m behind", {0, 0, 0.5f}, true},
        {"30 degrees off at 1.2 m", em(30, 1.2f), true},
        {"40 degrees off at 1.2 m", em(40, 1.2f), false},
        {"straight ahead beyond the reach", em(0, 1.9f), false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Treino t(nullptr, faca());
        t.bot(c.pe);
        t.a->golpe(faca(), {0, 1.648f, 0}, {0, 0, -1});
        EXPECT_FLOAT_EQ(t.a->wander_bots[0].hp, c.acerta ? 50.0f : 100.0f);
        EXPECT_FLOAT_EQ(t.a->tiros.hit_marker, c.acerta ? 0.12f : 0.0f);
        EXPECT_FLOAT_EQ(t.a->hud.hit, c.acerta ? 26.0f : 0.0f);
    }
}

// Melee damage takes no body factor: the knife's 50 arrives as 50, not 60. A Raptor's body takes
// 0.9 x 50 = 45, and against creature kind 3 nothing is sent.
TEST(Golpe, OnlineStrikeDamage) {
    struct Caso {
        const char* nome;
        bool sem_faca;                   // the melee weapon was given away
        std::optional<uint8_t> criatura; // the target's creature kind
        float olho;                      // eye height: 1.648 meets the head
        std::optional<double> dmg;       // none: no report
        bool head;
    } casos[] = {
        {"bare hand on the body", true, std::nullopt, 1.0f, 15, false},
        {"bare hand on the head", true, std::nullopt, 1.648f, 20, true},
        {"knife on the body", false, std::nullopt, 1.0f, 50, false},
        {"Raptor's body", false, 0, 1.0f, 0.9 * 50, false},
        {"T-Rex", false, 3, 1.0f, std::nullopt, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Online o(faca());
        // golpe is handed the knife in the bare-hand cases too. This flag is what lowers the
        // damage to 15 or 20, while the report still carries the knife's item id.
        o.app->tiros.melee_dropped = c.sem_faca;
        online::Remote& r = o.remoto("r1", {0, 0, -1});
        r.dino_kind = c.criatura;
        o.app->golpe(faca(), {0, c.olho, 0}, {0, 0, -1});
        const std::vector<Json> hits = o.de("hit");
        ASSERT_EQ(hits.size(), c.dmg ? 1u : 0u);
        // With no report expected, hits is empty here and must not be indexed below.
        if (!c.dmg) continue;
        EXPECT_NEAR(hits[0]["dmg"].get<double>(), *c.dmg, 1e-4);
        EXPECT_EQ(hits[0]["head"], c.head);
        EXPECT_EQ(hits[0]["w"], 301001);
    }
}

// The first tick has length 0, so it starts the timer without using any of it up. The next one
// stops 0.01 s short of the strike and the last passes it by 0.01 s. A heavy strike waits longer
// and doubles the knife's 50 to 100.
TEST(Golpe, AttackSchedulesTheStrikeAfterItsDelay) {
    struct Caso {
        const char* nome;
        bool pesado;
        float atraso, dano;
    } casos[] = {{"normal", false, 0.18f, 50}, {"heavy", true, 0.31f, 100}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Treino t(nullptr, faca());
        t.bot({0, 0, -1});
        t.a->camera_pos = {0, 1.648f, 0};
        t.a->fp->heavy_melee = c.pesado;
        t.a->mira.ataque = true;
        t.a->fire_tick(0);
        EXPECT_FLOAT_EQ(t.a->mira.melee_timer, c.atraso);
        t.a->fire_tick(c.atraso - 0.01f);
        EXPECT_FLOAT_EQ(t.a->wander_bots[0].hp, 100); // not yet
        t.a->fire_tick(0.02f);
        EXPECT_FLOAT_EQ(t.a->wander_bots[0].hp, 100 - c.dano);
    }
}

// A crate of strength 100 at the origin: a stage with an effect at 70 %, an exploding one with
// an effect at 40 %, a last one at 10 %.
std::unique_ptr<world::Loaded> com_caixa() {
    auto w = std::make_unique<world::Loaded>();
    scene::Breakable b;
    b.id = "caixa";
    b.hp = 100;
    // Stage 0 is the untouched crate, so the three damage stages sit at 1 to 3. Their `r` is the
    // share of strength left when the stage begins.
    b.states.resize(4);
    b.states[1] = {.fx = "lascas", .r = 0.7f};
    b.states[2] = {.fx = "fogo", .r = 0.4f, .exp = true};
    b.states[3] = {.r = 0.1f};
    w->scene.brks.push_back(std::move(b));
    return w;
}

// A hit of 65 leaves 35 % of the strength, which is below 70 % and 40 % but above 10 %, so the
// crate goes from stage 0 to 2 in one step. The stage passed on the way still asks for its effect,
// in order.
TEST(Quebra, OneHitThroughTwoStagesExplodes) {
    Treino t(com_caixa());
    t.a->match.quebras.assign(1, 0);
    // At 20 m the shake is 5 x (1 - 20/30) squared, about 0.56.
    t.a->player->mover.pos = {20, 0, 0}; // out of the blast, within the shake
    t.bot({5.0f, 0, 0});
    t.bot({0, 0, 5.01f});
    t.a->brk_hit(0, 65);

    const scene::Breakable& b = t.a->match.loaded->scene.brks[0];
    EXPECT_FLOAT_EQ(b.dmg, 65);
    EXPECT_EQ(b.state, 2u);
    EXPECT_EQ(t.a->match.quebras[0], 2);
    ASSERT_EQ(t.a->tiros.efeitos.size(), 2u);
    EXPECT_EQ(t.a->tiros.efeitos[0].nome, "lascas");
    EXPECT_EQ(t.a->tiros.efeitos[1].nome, "fogo");
    EXPECT_EQ(t.a->tiros.efeitos[1].b, glm::vec3(0, 1, 0));

    // The blast takes a flat 255 at exactly 5 m and nothing at 5.01 m, so the radius includes its
    // edge and the damage does not fade toward it.
    EXPECT_FLOAT_EQ(t.a->wander_bots[0].hp, 100 - 255);
    EXPECT_FLOAT_EQ(t.a->wander_bots[1].hp, 100);
    EXPECT_FLOAT_EQ(t.a->hp, 100);
    EXPECT_EQ(t.a->tiros.kills, 1u);
    ASSERT_EQ(t.a->tiros.kill_feed.size(), 1u);
    EXPECT_EQ(t.a->tiros.kill_feed[0].first, "Você  >  Bot 1");
    EXPECT_EQ(t.a->camera_shake.active, 1u);
    EXPECT_FLOAT_EQ(t.a->camera_shake.amplitude, 5 * (1 - 20 / 30.0f) * (1 - 20 / 30.0f));
    EXPECT_NE(t.d.log().find("quebravel 0 explodiu (meu: true)"), std::string::npos);
}

TEST(Quebra, AccumulatedDamageStaysWithinTheStrength) {
    Treino t(com_caixa());
    scene::Breakable& b = t.a->match.loaded->scene.brks[0];
    // brk_apply takes the total damage and not an amount to add: 1e9 is held at the strength of
    // 100, and the -50 further down gives 0 where adding would give 50.
    t.a->brk_apply(0, false, false, 1e9f);
    EXPECT_FLOAT_EQ(b.dmg, 100);
    EXPECT_EQ(b.state, 3u);
    t.a->brk_hit(0, 10); // destroyed: nothing more
    EXPECT_FLOAT_EQ(b.dmg, 100);
    t.a->brk_apply(0, false, false, -50);
    EXPECT_FLOAT_EQ(b.dmg, 0);
    EXPECT_EQ(b.state, 3u); // stages never go back
    // A value that is not a number would slip through ordinary range comparisons, which are false
    // for it, and then spoil the total for good; both ways in must ignore it.
    t.a->brk_hit(0, std::nanf(""));
    t.a->brk_apply(0, false, false, std::nanf(""));
    EXPECT_FLOAT_EQ(b.dmg, 0);
    // Silent updates ask for no effect and explode nothing.
    EXPECT_TRUE(t.a->tiros.efeitos.empty());
    EXPECT_EQ(t.d.log().find("explodiu"), std::string::npos);
}

// Online, a hit sends the crate's id with the damage rounded to two decimals, 12.345 becoming
// 12.35, and leaves the local crate untouched. Its state changes when brk_apply is called with the
// total.
TEST(Quebra, OnlineHitIsOnlyReported) {
    Online o;
    o.app->match.loaded = com_caixa();
    o.app->brk_hit(0, 12.345f);
    const std::vector<std::string> m = o.enviados();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], R"({"t":"brk","id":"caixa","dmg":12.35,"from":"eu"})");
    EXPECT_FLOAT_EQ(o.app->match.loaded->scene.brks[0].dmg, 0);

    // An explosion this client caused hurts the players around it through the server.
    o.remoto("r1", {3, 0, 0}).fed = true;
    // At 6 m this player is outside the 5 m blast, so the two reports below are for r1 and the
    // local player.
    o.remoto("r2", {6, 0, 0}).fed = true;
    o.app->brk_apply(0, true, true, 65);
    const std::vector<Json> hits = o.de("hit");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0]["target"], "r1");
    EXPECT_EQ(hits[0]["dmg"], 255);
    EXPECT_EQ(hits[1]["target"], "eu"); // the local player stands at the origin
}

} // namespace
