// The match start over worlds made in memory, as the frame runs it (without the renderer): the
// loadout, the player and the training bots on spawn points, the load-time estimate, a failed
// load, the session told, the sound warm-up; the spawn choice and the dinosaur strike report.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/utf8.h"
#include "gfx/gpu.h"
#include "support/treino.h"

using namespace qz;

namespace {

using test::Dados;

weapon::WStats arma(std::string id, int64_t item, uint8_t slot, uint32_t mag, uint32_t reserve) {
    weapon::WStats w = test::arma(std::move(id), slot, mag, reserve, item);
    w.fire_sound = fmt::format("Snd/{}_Fire.wav", w.id);
    return w;
}

// A world with `spawns` spawn entries (entry i at x = i, team 0 for the first, else 1) and
// `charas` character models; the default weapon "m4a1" (item 103004) and a pistol in the loadout.
std::unique_ptr<world::Loaded> mundo(size_t spawns, size_t charas) {
    auto w = std::make_unique<world::Loaded>();
    for (size_t i = 0; i < spawns; ++i)
        w->scene.spawns.push_back(
            {.x = float(i), .y = 1, .z = 2, .yaw = 0.1f * float(i), .team = i == 0 ? 0 : 1});
    w->scene.first_spawn = {-5, 6, -7, 0.5f};
    w->charas.resize(charas);
    w->primary_weapon = arma("m4a1", 103004, 1, 30, 90);
    w->kit_weapons.emplace_back(arma("k5", 202001, 2, 12, 36), std::nullopt);
    return w;
}

std::unique_ptr<app::App> treino(const Dados& d) {
    auto a = app::App::novo(d.cache, "m");
    a->front = app::Frente::Treino;
    return a;
}

} // namespace

TEST(InicioPartida, TrainingBotsFromTheSpawnEntries) {
    struct Caso {
        const char* nome;
        size_t spawns, charas, bots;
    } casos[] = {
        {"only the player's entry", 1, 2, 0},
        {"no character models", 6, 0, 0},
        {"fewer entries than bots", 6, 2, 5},
        {"more entries than bots", 20, 2, 15},
    };
    Dados d;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto a = treino(d);
        (void)test::chega(*a, mundo(c.spawns, c.charas));
        ASSERT_EQ(a->wander_bots.size(), c.bots);
        for (size_t i = 0; i < c.bots; ++i) {
            // Entries 2 onward, lifted like the player.
            const bots::Bot& b = a->wander_bots[i];
            EXPECT_EQ(b.mover.pos, glm::vec3(float(i + 1), 1.3f, 2));
            EXPECT_FLOAT_EQ(b.heading, 0.1f * float(i + 1));
            EXPECT_EQ(b.team, 1u);
            EXPECT_EQ(b.hp, 100.f);
            EXPECT_EQ(b.rng, (i + 1) * 0x1EEFu);
        }
    }
    // Online, the server's bots come instead.
    auto a = app::App::novo(d.cache, "m");
    a->front = app::Frente::Online;
    (void)test::chega(*a, mundo(20, 2));
    EXPECT_TRUE(a->wander_bots.empty());
}

// The weapon table by bot number modulo 8, named through the match's weapons and their aliases
// (the id itself when the match has neither), with the animation class of the name.
TEST(InicioPartida, TrainingBotWeapons) {
    Dados d;
    auto a = treino(d);
    auto w = mundo(17, 2);
    w->others_weapons.emplace_back(arma("M4A1", 103004, 1, 30, 90), chara::CharaData{});
    w->aliases.push_back({.key = "mp5", .item = "104006", .index = 0});
    w->wan["mp5"] = {.class_dir = "smg", .kind = "handgun"};
    (void)test::chega(*a, std::move(w));
    const char* nomes[] = {"M4A1",   "mp5",    "103003", "105003", "106001",
                           "104008", "103015", "110001", "M4A1",   "mp5"};
    ASSERT_EQ(a->wander_bots.size(), 15u);
    for (size_t i = 0; i < std::size(nomes); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a->wander_bots[i].weapon, nomes[i]);
        EXPECT_EQ(a->wander_bots[i].anim_class, i % 8 == 1 ? "handgun" : "assultrifle");
    }
    EXPECT_EQ(a->wander_bots[0].rng, 0x1EEFu);
}

// A bot's team picks its character model: kept inside the list at both ends.
TEST(InicioPartida, BotTeamWithinTheCharacterModels) {
    Dados d;
    auto a = treino(d);
    auto w = mundo(1, 3);
    for (int64_t t : std::initializer_list<int64_t>{-1, -9'000'000'000, 0, 2, 3, 70})
        w->scene.spawns.push_back({.team = t});
    (void)test::chega(*a, std::move(w));
    std::vector<uint32_t> times;
    for (const auto& b : a->wander_bots)
        times.push_back(b.team);
    EXPECT_EQ(times, (std::vector<uint32_t>{0, 0, 0, 2, 2, 2}));
}

// The player on the first spawn point as a fresh standing body; the loadout with the default
// weapon first, full magazines, the view of the default weapon in hand.
TEST(InicioPartida, PlayerAndLoadout) {
    Dados d;
    for (bool vazio : {false, true}) {
        SCOPED_TRACE(vazio ? "empty loadout" : "one loaded weapon");
        auto a = treino(d);
        a->hp = 0;
        auto w = mundo(1, 1);
        if (vazio) w->kit_weapons.clear();
        (void)test::chega(*a, std::move(w));
        ASSERT_TRUE(a->player);
        const player::Player& p = *a->player;
        EXPECT_EQ(p.mover.pos, glm::vec3(0, 1.3f, 2));
        EXPECT_EQ(p.mover.vy, 0.f);
        EXPECT_EQ(p.mover.vel, glm::vec3(0));
        EXPECT_FALSE(p.mover.on_ground || p.mover.crouch);
        EXPECT_EQ(p.mover.jump_t, -1.f);
        EXPECT_EQ(p.yaw, 0.f);
        EXPECT_EQ(p.pitch, 0.f);
        EXPECT_FLOAT_EQ(p.eye, 1.648f);
        EXPECT_EQ(p.wfactor, 1.f);
        EXPECT_EQ(p.mv, (std::array<float, 4>{100, 35, 100, 100}));
        EXPECT_EQ(p.kind, 2);
        EXPECT_EQ(a->hp, 100.f);

        std::vector<std::string> ids;
        for (const auto& s : a->slots)
            ids.push_back(s.id);
        const std::vector<std::string> esperado =
            vazio ? std::vector<std::string>{"m4a1"} : std::vector<std::string>{"m4a1", "k5"};
        EXPECT_EQ(ids, esperado);
        EXPECT_EQ(a->slot_models.size(), ids.size());
        ASSERT_EQ(a->ammo.size(), ids.size());
        EXPECT_EQ(a->ammo[0], (app::Municao{30, 90}));
        EXPECT_EQ(a->slot, 0);
        ASSERT_TRUE(a->fp);
        EXPECT_EQ(a->fp->ws.id, "m4a1");
        EXPECT_EQ(a->fp->ammo, 30u);
        EXPECT_EQ(a->fp->reserve, 90u);
        EXPECT_FALSE(a->dual);
    }
}

// The estimate is taken once per load: a count under 20 writes nothing, and nothing later in
// that load writes either; a new load with 20 writes "20", which the next load reads.
TEST(InicioPartida, LoadTimeEstimate) {
    test::TmpDir dir;
    const std::string arq = dir / "carga_n.txt";
    carga::Carga c = carga::Carga::nova(dir.path());
    c.estimativa(30); // no loading screen yet
    EXPECT_FALSE(test::exists(arq));
    c.inicio();
    c.estimativa(19);
    EXPECT_FALSE(test::exists(arq));
    c.estimativa(25);
    EXPECT_FALSE(test::exists(arq));
    c.inicio();
    c.estimativa(20);
    EXPECT_EQ(test::read_file(arq), "20");
    c.estimativa(40);
    EXPECT_EQ(test::read_file(arq), "20");
    c.inicio();
    EXPECT_FLOAT_EQ(c.estimate, 20.f);
}

// A failed load keeps and logs its text; under a contract the game ends exactly 4 s after the
// frame that took the error.
TEST(InicioPartida, FailedLoad) {
    Dados d;
    double t = 50;
    clock::set_mono([&] { return t; });
    for (bool contrato : {false, true}) {
        SCOPED_TRACE(contrato);
        auto a = treino(d);
        if (contrato) a->match.contract.emplace();
        (void)test::chega(*a, std::unexpected(std::string("mapa sem world")));
        EXPECT_EQ(a->match.load_error, "Erro na carga: mapa sem world");
        EXPECT_FALSE(a->match.loaded);
        EXPECT_FALSE(a->player);
        EXPECT_TRUE(a->slots.empty());
        if (contrato) {
            EXPECT_EQ(a->match.contract->finish_at, 54.0);
            EXPECT_EQ(a->match.contract->finish_msg, "Erro na carga: mapa sem world");
        }
    }
    clock::set_mono({});
    EXPECT_NE(d.log().find("Erro na carga: mapa sem world\n"), std::string::npos);
}

// With a session: "acct" when the world arrives, "loaded" when ready, nothing else; the session
// plays, the player takes its team's spawn and the session reports the default weapon.
TEST(InicioPartida, SessionToldAcctThenLoaded) {
    Dados d;
    auto a = app::App::novo(d.cache, "m");
    a->front = app::Frente::Online;
    auto [tx, rx] = chan<net::Out>();
    auto [itx, irx] = chan<net::In>();
    a->online.emplace(online::Online::novo(d.raiz.path(), {}, net::Net{tx, std::move(irx)}));
    a->online->phase = {.kind = online::SessionPhase::Failed, .text = "caiu"};
    a->online->team = 1;
    auto w = mundo(3, 1);
    w->scene.spawns[0].team = 1; // entries 0 to 2 all of team 1, x = 0, 1, 2
    w->scene.spawns[1].team = 0;
    w->scene.spawns[2].team = 0;
    (void)test::chega(*a, std::move(w));
    std::vector<std::string> enviados;
    while (auto m = rx.try_recv())
        if (auto* t = std::get_if<net::Out::Text>(&m->v)) enviados.push_back(t->s);
    EXPECT_EQ(enviados, (std::vector<std::string>{R"({"t":"acct"})", R"({"t":"loaded"})"}));
    EXPECT_EQ(a->online->phase.kind, online::SessionPhase::Playing);
    EXPECT_EQ(a->online->phase.text, "");
    EXPECT_EQ(a->online->held_weapon, "m4a1");
    ASSERT_TRUE(a->player);
    EXPECT_EQ(a->player->mover.pos.x, 0.f);
}

// The warm-up asks the sound loader in order: per slot fire, change and reload; the same for the
// dual-wield versions; the announcer; the default weapon's fire and reload (here gone from the
// slots under the room's lock); the eleven fixed files. Each name once, lower-cased; the room's
// lock put the first remaining slot in hand before, whose change sound played first.
TEST(InicioPartida, SoundWarmUpOrder) {
    Dados d;
    auto a = treino(d);
    auto [tx, rx] = chan<audio::Pedido>();
    a->audio.requests = std::move(tx);
    a->audio.cache = std::make_shared<audio::Cache>();
    a->match.rules.lock = {'p'};
    auto w = mundo(1, 1);
    w->primary_weapon.reload_sound = "Snd/M4_Reload.wav";
    w->kit_weapons[0].first.reload_sound = "Snd/K5_Reload.wav";
    weapon::WStats faca = arma("faca", 301001, 3, 0, 0);
    faca.class_ = "knife";
    w->kit_weapons.emplace_back(faca, std::nullopt);
    weapon::WStats dupla = arma("dupla_k5", 214002, 2, 24, 48);
    dupla.class_ = "handgun";
    w->duals.emplace("k5", world::ArmaLocal{dupla, std::nullopt});
    (void)test::chega(*a, std::move(w));

    std::vector<std::string> pedidos;
    while (auto p = rx.try_recv())
        pedidos.push_back(p->nome);
    std::vector<std::string> esperado = {
        "sound/weapon/common/change/wm_change_assault.wav",
        "snd/k5_fire.wav",
        "snd/k5_reload.wav",
        "snd/faca_fire.wav",
        "sound/weapon/common/change/wm_change_melee.wav",
        "snd/dupla_k5_fire.wav",
        "sound/weapon/common/change/wm_change_handgun.wav",
    };
    for (const auto& p : hud::ann_files())
        esperado.push_back(utf8_lower(p));
    esperado.push_back("snd/m4a1_fire.wav");
    esperado.push_back("snd/m4_reload.wav");
    for (const char* p :
         {"sound/weapon/common/hit/wm_hit_human_1.wav",
          "sound/weapon/common/hit/wm_hit_human_2.wav",
          "sound/weapon/common/emptycatridge/wm_bullet_concrete_1.wav",
          "sound/character/action/ch_head_hit_1.wav", "sound/voice/man/death/mv_hit_death.wav",
          "sound/voice/woman/death/wv_hit_death.wav",
          "sound/character/footstep/move/ch_concrete_right_1.wav",
          "sound/character/footstep/move/ch_concrete_right_2.wav",
          "sound/character/footstep/move/ch_concrete_left_1.wav",
          "sound/character/footstep/move/ch_concrete_left_2.wav",
          "sound/character/footstep/jump/ch_concrete_jump.wav",
          "sound/character/footstep/jump/ch_concrete_jumpend.wav",
          "sound/weapon/assaultrifle/m4a1/wm_m4a1_fire.wav",
          "sound/weapon/common/hit/wm_hit_concrete_1.wav",
          "sound/weapon/common/hit/wm_hit_concrete_2.wav"})
        esperado.push_back(p);
    EXPECT_EQ(pedidos, esperado);
    EXPECT_EQ(hud::ann_files().front(), "/static/game/hud/snd/mv_ann_chain_killer.wav");
    EXPECT_EQ(hud::ann_files().back(), "/static/game/hud/snd/ui_hud_revenge_effect.wav");
}

// ---- Spawn points ----

TEST(SpawnPoint, Choice) {
    struct Caso {
        const char* nome;
        std::vector<int64_t> times; // of the entries, x = index
        uint32_t time;
        uint32_t seed_counter;
        double passo; // seconds the monotonic clock moves at each read
        float x;      // of the chosen entry; NaN: the default spawn
    } casos[] = {
        // Team 0 entries 0, 2, 4, 5: (0 ^ 3 * 7919) mod 4 = 1.
        {"own team's entries", {0, 1, 0, 1, 0, 0, 1}, 0, 3, 0, 2},
        {"counter 0", {0, 1, 0, 1, 0, 0, 1}, 0, 0, 0, 0},
        // Team 1 entries 1, 3, 6: (0 ^ 7919) mod 3 = 2.
        {"other team", {0, 1, 0, 1, 0, 0, 1}, 1, 1, 0, 6},
        // 1 us between the reads: (1000 ^ 23757) mod 4 = 1.
        {"the gap between two reads", {0, 1, 0, 1, 0, 0, 1}, 0, 3, 1e-6, 2},
        // No entry of team 2: any of the seven, (0 ^ 2 * 7919) mod 7 = 4.
        {"a team without spawn points takes any", {0, 1, 0, 1, 0, 0, 1}, 2, 2, 0, 4},
        {"negative team in the map", {-1, 1}, 0, 1, 0, 1},
        {"no spawn points", {}, 0, 5, 0, NAN},
    };
    Dados d;
    auto a = treino(d);
    // Outlives the loop: the sound output's thread reads the clock too.
    double t = 10, passo = 0;
    clock::set_mono([&] { return t += passo; });
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        t = 10;
        passo = c.passo;
        auto w = mundo(0, 1);
        for (size_t i = 0; i < c.times.size(); ++i)
            w->scene.spawns.push_back(
                {.x = float(i), .y = 0.5f, .z = -1, .yaw = float(i), .team = c.times[i]});
        a->match.loaded = std::move(w);
        a->seed_counter = c.seed_counter;
        const app::Spawn s = a->spawn_point(c.time);
        if (std::isnan(c.x)) {
            EXPECT_EQ(s.pos, glm::vec3(-5, 6, -7));
            EXPECT_EQ(s.yaw, 0.5f);
        } else {
            EXPECT_EQ(s.pos, glm::vec3(c.x, 0.5f, -1));
            EXPECT_EQ(s.yaw, c.x);
        }
    }
    clock::set_mono({});
}

TEST(SpawnPoint, DinoHitMessage) {
    Dados d;
    auto [tx, rx] = chan<net::Out>();
    auto [itx, irx] = chan<net::In>();
    auto s = online::Online::novo(d.raiz.path(), {}, net::Net{tx, std::move(irx)});
    s.my_id = "eu";
    const struct {
        float dano;
        bool cabeca;
        const char* msg;
    } casos[] = {
        {12.5f, true, R"({"t":"hit","target":"b7","from":"eu","dmg":12.5,"head":true,"helm":0})"},
        {0.1f, false, R"({"t":"hit","target":"b7","from":"eu","dmg":0.1,"head":false,"helm":0})"},
        {NAN, false, R"({"t":"hit","target":"b7","from":"eu","dmg":null,"head":false,"helm":0})"},
        {std::numeric_limits<float>::infinity(), true,
         R"({"t":"hit","target":"b7","from":"eu","dmg":null,"head":true,"helm":0})"},
    };
    for (const auto& c : casos) {
        app::App::dino_hit(s, "b7", c.dano, c.cabeca);
        auto m = rx.try_recv();
        ASSERT_TRUE(m);
        ASSERT_TRUE(std::holds_alternative<net::Out::Text>(m->v));
        EXPECT_EQ(std::get<net::Out::Text>(m->v).s, c.msg);
    }
}
