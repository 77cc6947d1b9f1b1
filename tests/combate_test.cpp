// Training combat without the renderer: the bots of the other team shoot at the local player
// within range and sight, their hits leave direction marks and take health, the player dies
// into the kill feed and comes back on a spawn point after the respawn delay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "app/app.h"
#include "content/itens.h"
#include "gfx/gpu.h"
#include "support/sessao_falsa.h"
#include "support/treino.h"

using namespace qz;

namespace {

constexpr float kDt = 1.0f / 60.0f;

uint32_t xs(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// A random state whose second draw hits (below 0.15) or misses.
uint32_t semente(bool acerta) {
    for (uint32_t s = 1;; ++s) {
        const uint32_t segundo = xs(xs(s));
        if ((static_cast<float>(segundo % 10000) / 10000.0f < 0.15f) == acerta) return s;
    }
}

weapon::WStats padrao() {
    weapon::WStats w = test::arma("m4a1", 1, 30, 90);
    w.damage = 24;
    w.range = 100;
    w.dpd = 0.3f;
    return w;
}

// A training match on an empty map whose player stands at the origin with the default weapon;
// spawn points of team 0 at (5, 0, 5) and of team 1 at (-5, 0, -5).
struct Treino {
    test::Dados d;
    std::unique_ptr<app::App> a = app::App::novo(d.cache, "m");
    Treino() {
        a->front = app::Frente::Treino;
        auto w = std::make_unique<world::Loaded>();
        w->charas.resize(2);
        w->primary_weapon = padrao();
        w->scene.spawns.push_back({.x = 5, .y = 0, .z = 5, .yaw = 1, .team = 0});
        w->scene.spawns.push_back({.x = -5, .y = 0, .z = -5, .yaw = 2, .team = 1});
        a->match.loaded = std::move(w);
        a->slots = {padrao()};
        a->slot_models = {std::nullopt};
        a->ammo = {{30, 90}};
        a->vistas.resize(1);
        a->switch_(0);
        a->player.emplace(glm::vec3(0.0f));
    }
    // A living bot whose eye (1.5 m above its feet) is `olho`.
    bots::Bot& bot(glm::vec3 olho, uint32_t time = 1, bool acerta = true) {
        bots::Bot& b = a->wander_bots.emplace_back(olho - glm::vec3(0, 1.5f, 0));
        b.team = time;
        b.cooldown = 0;
        b.rng = semente(acerta);
        return b;
    }
};

// The player's eye is 1.4 m above the feet.
const glm::vec3 kOlho{0, 1.4f, 0};

TEST(TreinoFogo, BotsFireOnlyWithinRangeAndSight) {
    struct Caso {
        const char* nome;
        float dist;
        uint32_t time;
        bool parede;
        bool atira;
    } casos[] = {
        {"team 1 at 40.0 m", 40.0f, 1, false, true},
        {"team 1 at 40.1 m", 40.1f, 1, false, false},
        {"team 1 at 0.4 m", 0.4f, 1, false, false},
        {"team 1 at 0.5 m", 0.5f, 1, false, true},
        {"team 0 at 10 m", 10.0f, 0, false, false},
        {"team 1 behind a wall", 10.0f, 1, true, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Treino t;
        if (c.parede) {
            const float z = -5, s = 3;
            const std::vector<float> quad = {-s, -s, z, s, -s, z, s,  s, z,
                                             -s, -s, z, s, s,  z, -s, s, z};
            t.a->match.loaded->scene.shot.add_tris(quad);
        }
        bots::Bot& b = t.bot(kOlho + glm::vec3(0, 0, -c.dist), c.time);
        t.a->training_fire(kDt);
        EXPECT_EQ(b.shot, c.atira);
        if (c.atira) {
            EXPECT_GE(b.cooldown, 0.35f);
            EXPECT_LT(b.cooldown, 0.85f);
            EXPECT_FLOAT_EQ(b.flash, 0.06f);
            // Turned toward the player, who stands in +z from it.
            EXPECT_NEAR(std::abs(b.heading), std::numbers::pi_v<float>, 1e-5f);
        } else {
            EXPECT_FLOAT_EQ(b.cooldown, 0); // a bot that does not fire keeps its cooldown
        }
        EXPECT_FLOAT_EQ(t.a->hp,
                        c.atira ? 100 - std::round(24 * (1 - c.dist / 100 * 0.3f)) * 1.2f : 100);
    }
}

TEST(TreinoFogo, DamageFallsOffWithTheDefaultWeapon) {
    struct Caso {
        float dano, alcance, queda, dist, esperado;
    } casos[] = {
        {24, 100, 0.3f, 50, 24},        // 24 x (1 - 0.5 x 0.3) = 20.4, 20, x 1.2
        {24, 0, 0.3f, 50, 24 * 1.2f},   // no range: the plain damage
        {24, 100, 0, 50, 24 * 1.2f},    // no fall-off
        {24, 10, 2, 50, 0},             // past the range with a fall-off over 1: nothing
        {24, 100, 0.3f, 25, 22 * 1.2f}, // 22.2 rounds down
    };
    for (const Caso& c : casos) {
        weapon::WStats w = padrao();
        w.damage = c.dano;
        w.range = c.alcance;
        w.dpd = c.queda;
        EXPECT_FLOAT_EQ(app::dano_de_bot(w, c.dist), c.esperado) << c.alcance << " " << c.queda;
    }
}

TEST(TreinoFogo, FiveHitsLeaveTheNewestFourMarks) {
    Treino t;
    std::vector<float> angulos;
    for (int i = 0; i < 5; ++i) {
        const float a = 0.5f * static_cast<float>(i) - 1.0f;
        const glm::vec3 olho = kOlho + 10.0f * glm::vec3(std::sin(a), 0, std::cos(a));
        t.bot(olho);
        angulos.push_back(std::atan2(olho.x, olho.z));
    }
    t.a->training_fire(kDt);
    ASSERT_EQ(t.a->hurt_dirs.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(t.a->hurt_dirs[i].first, angulos[i + 1], 1e-5f);
        EXPECT_FLOAT_EQ(t.a->hurt_dirs[i].second, 255);
    }
    EXPECT_FLOAT_EQ(t.a->hp, 100 - 5 * std::round(24 * 0.97f) * 1.2f);
    EXPECT_FLOAT_EQ(t.a->hurt_flash, 0.3f);
}

TEST(TreinoFogo, DeveloperSwitchKeepsHealthButMarksHits) {
    setenv("QZ_FP", "1", 1);
    Treino t;
    t.bot(kOlho + glm::vec3(0, 0, -10));
    t.a->training_fire(kDt);
    unsetenv("QZ_FP");
    EXPECT_EQ(t.a->hurt_dirs.size(), 1u);
    EXPECT_FLOAT_EQ(t.a->hp, 100);
    EXPECT_FLOAT_EQ(t.a->hurt_flash, 0);
}

TEST(TreinoFogo, MissesOnlyTurnTheBot) {
    Treino t;
    bots::Bot& b = t.bot(kOlho + glm::vec3(0, 0, -10), 1, false);
    t.a->training_fire(kDt);
    EXPECT_TRUE(b.shot);
    EXPECT_TRUE(t.a->hurt_dirs.empty());
    EXPECT_FLOAT_EQ(t.a->hp, 100);
}

TEST(TreinoMorte, DeathGoesToTheFeedAndTheRespawnRestoresTheLoadout) {
    struct Caso {
        float reducao, espera;
    } casos[] = {{0, 3.0f}, {0.5f, 1.5f}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.reducao);
        itens::grava_itens({}, itens::Valores{.v9 = c.reducao});
        Treino t;
        app::App& a = *t.a;
        a.hp = 10;
        a.fp->ammo = 3;
        a.fp->reserve = 0;
        a.player->mover.pos = glm::vec3(1, 0, 1);
        t.bot(kOlho + glm::vec3(1, 0, 1 - 10));
        a.training_fire(0.25f);
        ASSERT_FALSE(a.hp > 0);
        EXPECT_EQ(a.deaths, 1u);
        ASSERT_FALSE(a.tiros.kill_feed.empty());
        EXPECT_EQ(a.tiros.kill_feed.back().first, "Bot  >  Você");
        EXPECT_NE(t.d.log().find("Bot  >  Você"), std::string::npos);
        EXPECT_FLOAT_EQ(a.death_t, 0.25f);
        // Dead: the bots hold their fire, and the body waits for the delay.
        float morto = 0.25f;
        while (!(a.hp > 0) && morto < 10) {
            for (bots::Bot& b : a.wander_bots)
                b.cooldown = 0;
            a.training_fire(0.25f);
            morto += 0.25f;
        }
        EXPECT_FLOAT_EQ(morto, c.espera + 0.25f); // the first step past the delay
        EXPECT_FLOAT_EQ(a.hp, 100);
        EXPECT_EQ(a.deaths, 1u);
        EXPECT_EQ(a.player->mover.pos, glm::vec3(5, 0.3f, 5));
        EXPECT_FLOAT_EQ(a.player->yaw, 1);
        EXPECT_EQ(a.slot, 0);
        ASSERT_TRUE(a.fp);
        EXPECT_EQ(a.fp->ammo, 30u);
        EXPECT_EQ(a.fp->reserve, 90u);
        EXPECT_TRUE(a.hurt_dirs.empty());
    }
    itens::reset_para_teste();
}

TEST(TreinoMorte, DeadBotsReturnOnTheirSpawnAfterThreeSeconds) {
    for (float morto : {2.9f, 3.1f}) {
        Treino t;
        bots::Bot& b = t.bot(kOlho + glm::vec3(0, 0, -60));
        b.hp = 0;
        b.dead_time = morto;
        b.weapon = "k2";
        t.a->training_fire(kDt);
        const bots::Bot& r = t.a->wander_bots[0];
        if (morto < 3) {
            EXPECT_FLOAT_EQ(r.hp, 0);
            continue;
        }
        EXPECT_FLOAT_EQ(r.hp, 100);
        EXPECT_FLOAT_EQ(r.dead_time, 0);
        EXPECT_EQ(r.mover.pos, glm::vec3(-5, 0.3f, -5));
        EXPECT_FLOAT_EQ(r.heading, 2);
        EXPECT_EQ(r.team, 1u);
        EXPECT_EQ(r.weapon, "k2");
    }
}

// Online, the server decides: its respawn puts the player on a spawn point of its team with
// fresh ammunition, a new round drops the grenades in flight, and until the round's start time
// the movement, jump, fire and reload inputs are ignored.
TEST(Online, RespawnGrenadeClearAndFreezeFollowTheSession) {
    struct Caso {
        const char* nome;
        bool renasce, limpa;
        float congela; // the round's start on the session clock (now is 0)
    } casos[] = {
        {"respawn", true, false, 0},
        {"new round", false, true, 0},
        {"frozen until the round starts", false, false, 2},
        {"nothing asked", false, false, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        test::SessaoFalsa f;
        app::App& a = *f.app;
        a.front = app::Frente::Online;
        auto w = std::make_unique<world::Loaded>();
        w->primary_weapon = padrao();
        w->scene.spawns.push_back({.x = 5, .y = 0, .z = 5, .yaw = 1, .team = 0});
        w->scene.spawns.push_back({.x = -5, .y = 0, .z = -5, .yaw = 2, .team = 1});
        a.match.loaded = std::move(w);
        a.slots = {padrao()};
        a.slot_models = {std::nullopt};
        a.ammo = {{30, 90}};
        a.vistas.resize(1);
        a.switch_(0);
        a.fp->ammo = 2;
        a.player.emplace(glm::vec3(0.0f));
        a.nades.emplace_back();
        online::Online& s = f.s();
        s.team = 1;
        s.respawned = c.renasce;
        s.round_restart = c.limpa;
        s.round_go = c.congela;
        a.cmd.forward = a.cmd.strafe = 1;
        a.cmd.jump = a.cmd.fire = a.cmd.reload = true;
        a.respawn_tick();
        EXPECT_FALSE(s.respawned);
        EXPECT_FALSE(s.round_restart);
        EXPECT_EQ(a.player->mover.pos, c.renasce ? glm::vec3(-5, 0.3f, -5) : glm::vec3(0.0f));
        EXPECT_EQ(a.fp->ammo, c.renasce ? 30u : 2u);
        EXPECT_EQ(a.nades.size(), c.limpa ? 0u : 1u);
        const bool livre = c.congela == 0;
        EXPECT_EQ(a.cmd.forward, livre ? 1 : 0);
        EXPECT_EQ(a.cmd.strafe, livre ? 1 : 0);
        EXPECT_EQ(a.cmd.jump && a.cmd.fire && a.cmd.reload, livre);
    }
}

} // namespace
