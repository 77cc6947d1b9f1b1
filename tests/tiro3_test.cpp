// Other figures' shots as the local player sees and hears them (marks on the walls, smoke trail,
// sounds), the bounded fire-sound table with its look-up, the muzzle point of a weapon model,
// and whether an enemy lies on the laser sight's ray. No renderer: the effects asked for are read
// from the frame's request list, the sounds from the game's sound log.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "app/app.h"
#include "gfx/gpu.h"
#include "media/fx.h"
#include "support/sessao_falsa.h"
#include "support/treino.h"

using namespace qz;

namespace {

const glm::vec3 kO{0, 1, 0};
const glm::vec3 kV{0, 0, -1};

// A 6 m square wall across the shot's line at z = `z`; `de_frente` winds it to face the shooter
// (normal +z), else it faces along the shot.
std::vector<float> parede(float z, bool de_frente) {
    const float s = 3;
    if (de_frente) return {-s, -s, z, s, -s, z, s, s, z, -s, -s, z, s, s, z, -s, s, z};
    return {-s, -s, z, s, s, z, s, -s, z, -s, -s, z, -s, s, z, s, s, z};
}

// A training match whose sounds are logged: the world's fallback weapon is "m4a1" (item 1),
// another player's weapon "k2" (item 103004, slot class 2).
struct Cena {
    test::Dados d;
    std::unique_ptr<app::App> a = app::App::novo(d.cache, "m");
    Cena() {
        a->front = app::Frente::Treino;
        a->audio.log_sons = true;
        auto w = std::make_unique<world::Loaded>();
        w->primary_weapon = test::arma("m4a1", 1, 30, 90, 1);
        w->primary_weapon.fire_sound = "sound/weapon/m4/wm_m4_fire.wav";
        weapon::WStats k2 = test::arma("K2", 2, 30, 90, 103004);
        k2.fire_sound = "sound/weapon/k2/wm_k2_fire.wav";
        w->others_weapons.emplace_back(k2, chara::CharaData{});
        a->match.loaded = std::move(w);
    }
    scene::SceneData& cena() { return a->match.loaded->scene; }
    // Lines of the sound log naming `som`.
    size_t tocou(std::string_view som) const {
        const std::string log = d.log();
        size_t n = 0;
        for (size_t p = log.find("som-play"); p != std::string::npos;
             p = log.find("som-play", p + 1)) {
            const size_t fim = log.find('\n', p);
            if (log.substr(p, fim - p).find(som) != std::string::npos) ++n;
        }
        return n;
    }
    std::vector<app::Efeito> pedidos(app::Efeito::Tipo t) const {
        std::vector<app::Efeito> r;
        for (const app::Efeito& e : a->tiros.efeitos)
            if (e.tipo == t) r.push_back(e);
        return r;
    }
};

constexpr const char* kParede1 = "wm_hit_concrete_1.wav";

ByteView bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The built-in rifle's fire sound as the sound log writes it.
std::string som_m4() {
    std::string s = weapon::fixed("m4a1")->fire_sound;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

TEST(Tiro3, TrailAndStopImpactFollowWhereTheShotEnds) {
    struct Caso {
        const char* nome;
        std::optional<float> parede;   // z of a wall facing the shooter
        std::optional<glm::vec3> boca; // the shooter's muzzle
        std::optional<std::pair<glm::vec3, glm::vec3>> rastro;
        bool impacto;
    };
    const Caso casos[] = {
        {"nothing hit: trail to 60", std::nullopt, std::nullopt,
         std::pair(kO + 0.8f * kV, kO + 60.0f * kV), false},
        {"wall at 10: trail to it", -10.0f, std::nullopt,
         std::pair(kO + 0.8f * kV, kO + 10.0f * kV), true},
        {"muzzle 0.6 before the wall", -10.0f, kO + 9.4f * kV,
         std::pair(kO + 9.4f * kV, kO + 10.0f * kV), true},
        {"muzzle 0.5 before the wall: no trail", -10.0f, kO + 9.5f * kV, std::nullopt, true},
        {"muzzle past the wall: no trail", -10.0f, kO + 11.0f * kV, std::nullopt, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Cena t;
        if (c.parede) t.cena().shot.add_tris(parede(*c.parede, true));
        app::ShotFxOptions op;
        if (c.boca) op = {.has_muzzle = 1, .muzzle = *c.boca};
        t.a->shot_fx3(kO, kV, "k2", op);
        const auto r = t.pedidos(app::Efeito::Tipo::Rastro);
        ASSERT_EQ(r.size(), c.rastro ? 1u : 0u);
        if (c.rastro) {
            EXPECT_LT(glm::distance(r[0].a, c.rastro->first), 1e-4f);
            EXPECT_LT(glm::distance(r[0].b, c.rastro->second), 1e-4f);
        }
        const auto i = t.pedidos(app::Efeito::Tipo::Impacto);
        ASSERT_EQ(i.size(), c.impacto ? 1u : 0u);
        EXPECT_EQ(t.tocou(kParede1) + t.tocou("wm_hit_concrete_2.wav"), c.impacto ? 1u : 0u);
        // The fire sound always, at the origin.
        EXPECT_EQ(t.tocou("wm_k2_fire.wav"), 1u);
        if (c.impacto) {
            EXPECT_LT(glm::distance(i[0].a, glm::vec3(0, 1, *c.parede)), 1e-4f);
            EXPECT_EQ(i[0].item, 103004);
            EXPECT_EQ(i[0].slot, 2);
            EXPECT_EQ(i[0].superficie, 1u); // no surface grids
        }
    }
}

TEST(Tiro3, ImpactsFaceTheShooterOnEveryCrossedWall) {
    // A thin wall of a kind shots pass (35) at 5, a wall that stops them at 10; each wound
    // either way round.
    for (bool de_frente : {true, false}) {
        SCOPED_TRACE(de_frente ? "facing the shooter" : "facing along the shot");
        Cena t;
        t.cena().shot.add_tris(parede(-5, de_frente));
        t.cena().shot.add_tris(parede(-10, de_frente));
        physics::TriGrid fina{4.0f, 400};
        fina.add_tris(parede(-5, de_frente));
        t.cena().kinds.emplace_back(35, std::move(fina));
        t.a->shot_fx3(kO, kV, "k2");
        const auto i = t.pedidos(app::Efeito::Tipo::Impacto);
        ASSERT_EQ(i.size(), 2u);
        EXPECT_LT(glm::distance(i[0].a, glm::vec3(0, 1, -5)), 1e-4f);
        EXPECT_LT(glm::distance(i[1].a, glm::vec3(0, 1, -10)), 1e-4f);
        for (const app::Efeito& e : i)
            EXPECT_LT(glm::distance(e.b, glm::vec3(0, 0, 1)), 1e-5f);
        EXPECT_EQ(i[0].superficie, 35u);
    }
}

TEST(Tiro3, SurfaceGridsHitAtTheSameDistanceTakeTheEarlierKind) {
    Cena t;
    t.cena().shot.add_tris(parede(-5, true));
    for (int32_t kind : {37, 36}) {
        physics::TriGrid g{4.0f, 400};
        g.add_tris(parede(-5, true));
        t.cena().kinds.emplace_back(kind, std::move(g));
    }
    t.a->shot_fx3(kO, kV, "k2");
    const auto i = t.pedidos(app::Efeito::Tipo::Impacto);
    ASSERT_FALSE(i.empty());
    EXPECT_EQ(i[0].superficie, 37u);
}

TEST(Tiro3, TheWeaponNameChoosesTheEffectRecordAndSlotClass) {
    struct Caso {
        const char* nome;
        const char* arma;
        int64_t item;
        const char* chave;
        uint8_t slot;
        const char* som; // the fire sound heard; null: the built-in rifle's
    };
    const Caso casos[] = {
        {"another player's weapon, any case", "k2", 103004, "K2", 2, "wm_k2_fire.wav"},
        {"its item id", "103004", 103004, "K2", 2, "wm_k2_fire.wav"},
        {"the fallback weapon", "M4A1", 1, "m4a1", 1, "wm_m4_fire.wav"},
        {"digits only, unknown", "12345", 12345, "12345", 1, nullptr},
        {"signed digits", "-7", -7, "-7", 1, nullptr},
        {"any other text", "Arma_X", 0, "arma_x", 1, nullptr},
        {"digits past 64 bits", "99999999999999999999", 0, "99999999999999999999", 1, nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Cena t;
        t.a->shot_fx3(kO, kV, c.arma);
        const auto r = t.pedidos(app::Efeito::Tipo::Rastro);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].item, c.item);
        EXPECT_EQ(r[0].arma, c.chave);
        t.cena().shot.add_tris(parede(-10, true));
        t.a->tiros.efeitos.clear();
        t.a->shot_fx3(kO, kV, c.arma);
        const auto i = t.pedidos(app::Efeito::Tipo::Impacto);
        ASSERT_EQ(i.size(), 1u);
        EXPECT_EQ(i[0].slot, c.slot);
        EXPECT_FALSE(i[0].melee);
        EXPECT_EQ(t.tocou(c.som ? c.som : som_m4()), 2u);
    }
}

TEST(Tiro3, ADirectionFarFromUnitOrNoWorldShowsNothing) {
    Cena t;
    t.a->shot_fx3(kO, glm::vec3(0, 0, -0.7f), "k2"); // |v|^2 = 0.49
    EXPECT_TRUE(t.a->tiros.efeitos.empty());
    t.a->match.loaded.reset();
    t.a->shot_fx3(kO, kV, "k2");
    EXPECT_TRUE(t.a->tiros.efeitos.empty());
    EXPECT_EQ(t.a->fire_of("k2"), "");
    EXPECT_EQ(t.tocou("fire"), 0u);
}

TEST(Tiro3, ATrainingBotsShotReachesTheRuntimeAsATrailTowardThePlayer) {
    Cena t;
    // The bot's weapon carries trail settings; the effect tables have one hit and one hole.
    auto db =
        fx::monta(bytes(R"({"tex": {"a": {"file": "a.png", "w": 4, "h": 4}},
        "effects": {"boom": {"layers": [{"tex": "a", "info": {"maxCount": 1, "initCount": 1,
        "objLife": 100, "smx": 1}}]}}, "hit": [["boom"]], "hole": [["boom"]]})"),
                  std::nullopt, bytes(R"({"weapons": [{"item": 103004, "id": "k2", "classId": 0,
        "fireEffect": "boom", "tracer": {"BulletSmokeColor": "ffffffff"}}]})"));
    ASSERT_TRUE(db) << db.error();
    t.a->fx.db = std::move(*db);
    t.a->camera_on = true;
    t.a->player.emplace(glm::vec3(0.0f));
    bots::Bot& b = t.a->wander_bots.emplace_back(glm::vec3(0, 0, -8));
    b.team = 1;
    b.cooldown = 0;
    b.weapon = "k2";
    t.a->training_fire(1.0f / 60);
    ASSERT_TRUE(b.shot);
    t.a->fx_requests(1.0f / 60);
    EXPECT_TRUE(t.a->tiros.efeitos.empty());
    ASSERT_EQ(t.a->fx.strips.size(), 1u);
    // From 0.8 ahead of the bot's gun, past the player, to 60 units from the gun.
    const fx::Strip& r = t.a->fx.strips[0];
    EXPECT_GT(r.dir.z, 0.99f);
    EXPECT_NEAR(r.comp, 60.0f - 0.8f, 1e-3f);
    EXPECT_GE(t.tocou("wm_k2_fire.wav"), 1u);
}

// ---- the fire-sound table ----

TEST(SonsDeTiro, KeepsAtMostItsCapAndDropsTheLeastRecentlyUsed) {
    app::SonsDeTiro c;
    for (size_t i = 0; i < app::SonsDeTiro::cap; ++i)
        c.poe("w" + std::to_string(i), "s" + std::to_string(i));
    ASSERT_NE(c.acha("w0"), nullptr); // w0 used again: w1 is now the oldest
    c.poe("novo", "s-novo");
    EXPECT_EQ(c.size(), app::SonsDeTiro::cap);
    EXPECT_EQ(c.acha("w1"), nullptr);
    ASSERT_NE(c.acha("w0"), nullptr);
    EXPECT_EQ(*c.acha("w0"), "s0");
    EXPECT_EQ(*c.acha("novo"), "s-novo");
    // A kept name takes a new sound without growing the table.
    c.poe("w2", "outro");
    EXPECT_EQ(*c.acha("w2"), "outro");
    EXPECT_EQ(c.size(), app::SonsDeTiro::cap);
}

TEST(SonsDeTiro, FireOfFindsCachesAndFallsBack) {
    Cena t;
    const std::string m4 = weapon::fixed("m4a1")->fire_sound;
    ASSERT_FALSE(m4.empty());
    // Built-in weapons are found and kept.
    EXPECT_EQ(t.a->fire_of("m4a1"), m4);
    ASSERT_NE(t.a->fire_sounds.acha("m4a1"), nullptr);
    EXPECT_EQ(t.a->fire_of("m4a1"), m4); // from the table now
    // Nothing names it: the rifle's sound, not kept.
    EXPECT_EQ(t.a->fire_of("nada_disso"), m4);
    EXPECT_EQ(t.a->fire_sounds.acha("nada_disso"), nullptr);
    // A new world starts an empty table.
    t.a->match.loaded = std::make_unique<world::Loaded>();
    EXPECT_EQ(t.a->fire_of("nada_disso"), m4);
    EXPECT_EQ(t.a->fire_sounds.acha("m4a1"), nullptr);
}

// ---- the muzzle point ----

TEST(Tiro3, MuzzleTipIsTheModelsPointElseAFixedOne) {
    Cena t;
    const glm::vec3 padrao{0, 0, 0.6f};
    EXPECT_EQ(t.a->muzzle_tip("k2"), padrao); // a model without its point, no fallback model
    chara::CharaData& k2 = t.a->match.loaded->others_weapons[0].second;
    k2.skeleton.anchors["FXDummy"] = {0, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0.1f, 0.9f))};
    EXPECT_EQ(t.a->muzzle_tip("K2"), glm::vec3(0, 0.1f, 0.9f));
    EXPECT_EQ(t.a->muzzle_tip("103004"), glm::vec3(0, 0.1f, 0.9f));
    // Other names take the fallback model's point, once there is one.
    EXPECT_EQ(t.a->muzzle_tip("outra"), padrao);
    chara::CharaData m;
    m.skeleton.anchors["FXDummy"] = {0, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 0.7f))};
    t.a->match.loaded->primary_model = std::move(m);
    EXPECT_EQ(t.a->muzzle_tip("outra"), glm::vec3(0, 0, 0.7f));
    t.a->match.loaded.reset();
    EXPECT_EQ(t.a->muzzle_tip("k2"), padrao);
}

// ---- the laser sight's enemy test ----

TEST(Laser, EnemyOnTheRayCountsTeamMatesOnlyWithoutTeams) {
    struct Caso {
        const char* modo;
        int32_t time;
        bool morto, pose, acha;
    };
    const Caso casos[] = {
        {"ffa", 0, false, true, true},  {"royale", 0, false, true, true},
        {"tdm", 0, false, true, false}, {"tdm", 1, false, true, true},
        {"tdm", 1, true, true, false},  {"tdm", 1, false, false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.modo) + " team " + std::to_string(c.time));
        test::SessaoFalsa f;
        f.s().match_mode = c.modo;
        f.s().team = 0;
        online::Remote& r = f.s().remotes["r1"];
        r.id = "r1";
        r.team = c.time;
        r.pos = {0, 0, -5};
        r.skin.resize(1);
        r.pose_ready = c.pose;
        r.dead = c.morto;
        EXPECT_EQ(f.app->inimigo_no_raio(kO, kV, 400), c.acha);
    }
}
