// The bots the server hands to this client: made, dropped and put back on spawn points as the
// session says, their targets and sight, their shots and hits with the damage they report,
// the bomb carrier's plant, the escape teams' spawns, the seasonal boss's knife, and the mends
// for more bots than allowed and for a bot lost off the map. What they send is read back from
// the session's outgoing queue; their state entries from `bot_states`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/log.h"
#include "gfx/gpu.h"
#include "support/geometria.h"
#include "support/sessao_falsa.h"
#include "support/treino.h"

using namespace qz;

namespace {

// One frame at 60 Hz. The counts given to `anda` are in these frames, so 30 is half a second and
// 60 is one second.
constexpr float kDt = 1.0f / 60.0f;

// Session and world shared by these tests: a flat floor, no spawn points, and the local player
// "eu" on team 0. A test adds its own spawns, fills in session fields as the server's messages
// would, runs `anda`, then reads the bots, `bot_states` or the sent messages.
struct Donos : test::SessaoFalsa {
    explicit Donos(std::string modo = "dm") {
        // Logging goes to the test's own folder, where `log()` reads it back as `jogo.log`.
        log_arquivo(raiz.path());
        auto w = test::mundo_kit();
        w->charas.resize(2);
        // The kit's spawns are removed so that a bot can only land on points the test itself adds;
        // the expected positions depend on it.
        w->scene.spawns.clear();
        test::Tris chao;
        test::chao(chao, -100, -100, 100, 100, 0);
        // The floor goes into `hero` alone. Walls meant to be met by shots have to be added to
        // `shot` and `kinds`, as the damage test does.
        w->scene.hero.add_tris(chao);
        app->match.loaded = std::move(w);
        s().my_id = "eu";
        s().team = 0;
        s().match_mode = std::move(modo);
    }
    world::Loaded& mundo() { return *app->match.loaded; }
    void spawn(float x, float z, int64_t team) {
        mundo().scene.spawns.push_back({x, 0, z, 0.5f, team});
    }
    // Creates the entry or updates an existing one. `fed` is not touched here, so tests that need
    // a visible target set it themselves.
    online::Remote& remoto(const std::string& id, int32_t team, glm::vec3 pos = {}) {
        online::Remote& r = s().remotes[id];
        r.id = id;
        r.team = team;
        r.pos = pos;
        return r;
    }
    // A bot of team `team` handed to this client.
    void meu(const std::string& id, int32_t team, std::string arma = "m4a1") {
        // Ownership is spread over three places: the remote entry gives the team, `owned_bots` the
        // claim and `bot_weapons` the gun. No `Bot` exists yet; the next `anda` makes it.
        remoto(id, team);
        s().owned_bots.insert(id);
        s().bot_weapons[id] = std::move(arma);
    }
    // Throws for a bot not made yet or already dropped, so call it only after an `anda` that
    // follows `meu`.
    bots::Bot& bot(const std::string& id) { return app->bots_proprios.at(id); }
    // Frames of the owned bots' step.
    void anda(int n) {
        for (int i = 0; i < n; ++i) {
            // The clock moves before the step, so code reading the time and code using `kDt` agree
            // on the frame.
            relogio.anda(kDt);
            app->owned_bots(kDt);
        }
    }
    // The JSON messages sent since the last call.
    std::vector<Json> msgs() {
        // Reading empties the queue. A bare `msgs()` call therefore serves to throw away what was
        // sent during setup, and two kinds of message from the same frames must be filtered from
        // one saved result.
        std::vector<Json> r;
        for (const std::string& t : enviados())
            r.push_back(Json::parse(t));
        return r;
    }
    // Keeps the sending order. A message without "t" reads as an empty type and is left out.
    static std::vector<Json> de(const std::vector<Json>& v, std::string_view t) {
        std::vector<Json> r;
        for (const Json& m : v)
            if (m.value("t", "") == t) r.push_back(m);
        return r;
    }
    std::string log() const { return test::read_file(raiz / "jogo.log"); }
};

} // namespace

TEST(BotsDoCliente, TheServersRosterMakesThemAndAnEmptySetDropsThemAll) {
    Donos d;
    d.spawn(0, 0, 1);
    const Json ents = Json::array(
        {Json{{"id", "eu"}, {"team", 0}, {"name", "Ana"}},
         Json{{"id", "b1"}, {"team", 1}, {"name", "Bot 1"}, {"bot", true}, {"owner", "eu"}},
         Json{{"id", "b2"}, {"team", 1}, {"name", "Bot 2"}, {"bot", true}, {"owner", "eu"}},
         Json{{"id", "b3"}, {"team", 1}, {"name", "Bot 3"}, {"bot", true}, {"owner", "outro"}}});
    d.s().on_msg(Json{{"t", "game"}, {"you", "eu"}, {"game", {{"map", "teste"}, {"ents", ents}}}});
    d.s().my_id = "eu";
    d.anda(1);
    std::vector<std::string> ids;
    for (const net::StEnt& e : d.s().bot_states)
        ids.push_back(e.id);
    // Sorted because the order of the reported states is not what is being checked.
    std::ranges::sort(ids);
    EXPECT_EQ(ids, (std::vector<std::string>{"b1", "b2"})) << "only the bots owned here";
    for (const net::StEnt& e : d.s().bot_states) {
        EXPECT_TRUE(e.running);
        EXPECT_FALSE(e.crouched);
        EXPECT_EQ(e.weapon, "m4a1");
        EXPECT_TRUE(d.s().remotes.at(e.id).fed) << "fed into the session like a remote";
    }
    // Ownership is the only thing withdrawn; the next step must drop both the bots and their
    // reported states.
    d.s().owned_bots.clear();
    d.anda(1);
    EXPECT_TRUE(d.app->bots_proprios.empty());
    EXPECT_TRUE(d.s().bot_states.empty());
}

// Four team 1 entries lie at x = 0, 10, 20 and 30, after one for the other team that must be
// passed over. The three bots are expected on entries 3, 2 and 1.
TEST(BotsDoCliente, NewBotsTakeSpawnEntriesInTheSetsOrder) {
    Donos d;
    d.spawn(50, 50, 0);
    for (int i = 0; i < 4; ++i)
        d.spawn(10.0f * i, -20, 1);
    for (const char* id : {"x", "y", "z"})
        d.meu(id, 1);
    d.anda(1);
    std::vector<int> entradas;
    // Walks the set itself, not the order x, y, z of insertion, because entries are handed out in
    // the set's own order.
    for (const std::string& id : d.s().owned_bots) {
        const glm::vec3 p = d.bot(id).mover.pos;
        // Turns a position back into its entry number: x = 30.2 gives 3.02, rounded to 3. The
        // small drift of one frame does not matter.
        entradas.push_back(static_cast<int>(std::lround(p.x / 10.0f)));
        EXPECT_NEAR(p.z, -20, 0.5f) << id;
    }
    EXPECT_EQ(entradas, (std::vector<int>{3, 2, 1}));
}

TEST(BotsDoCliente, EscapeTeamsSpawnByTheDinosaurTeam) {
    Donos d("escape");
    d.spawn(-30, 0, 0);
    d.spawn(30, 0, 1);
    // With the creatures on team 1, each side's number is the opposite of the spawn team it uses.
    // Choosing by the bot's own team would swap the two positions and fail.
    d.s().dino.time_dino = 1;
    d.meu("dino", 1);
    d.meu("humano", 0);
    d.anda(1);
    EXPECT_NEAR(d.bot("dino").mover.pos.x, -30, 0.5f) << "the creatures' side spawns as team 0";
    EXPECT_NEAR(d.bot("humano").mover.pos.x, 30, 0.5f) << "a human spawns as team 1";
}

TEST(BotsDoCliente, RespawnPutsTheBotBackOnASpawnPoint) {
    Donos d;
    d.spawn(5, 5, 1);
    d.meu("b", 1);
    d.anda(1);
    d.bot("b").mover.pos = glm::vec3(40, 0, 40);
    // An odd value that no reset would produce, so it shows whether the respawn touched health.
    d.bot("b").hp = 37;
    d.s().bot_respawns.push_back("b");
    // An id with no bot behind it must be consumed quietly too, or the list would never empty.
    d.s().bot_respawns.push_back("desconhecido");
    d.anda(1);
    EXPECT_NEAR(d.bot("b").mover.pos.x, 5, 0.5f);
    EXPECT_NEAR(d.bot("b").mover.pos.z, 5, 0.5f);
    EXPECT_FLOAT_EQ(d.bot("b").hp, 37) << "only moved";
    EXPECT_TRUE(d.s().bot_respawns.empty());
}

// The reach is strict: 44.9 m is accepted and 45 m is not. Each case has a fresh session, so no
// earlier aim carries over.
TEST(BotsDoCliente, TargetsWithinReachAndInSight) {
    struct Caso {
        const char* nome;
        float dist;
        bool mira;
    } casos[] = {
        {"44.9 m", 44.9f, true},
        {"45 m", 45.0f, false},
        {"1 m", 1.0f, true},
        {"0.3 m: too near to see", 0.3f, false},
    };
    for (const Caso& c : casos) {
        Donos d;
        d.spawn(0, 0, 1);
        d.meu("b", 1);
        d.anda(1);
        d.bot("b").stand_still = true;
        d.anda(30); // settled on the floor
        // Taken after the bot has settled and while it stands still, so the case's distance is
        // exact when it looks.
        const glm::vec3 p = d.bot("b").mover.pos;
        online::Remote& r = d.remoto("alvo", 0, p + glm::vec3(c.dist, 0, 0));
        r.fed = true;
        // Makes the bot look for targets in the very next frame instead of waiting for its timer.
        d.bot("b").sight_timer = 0;
        d.anda(1);
        EXPECT_EQ(d.bot("b").aim_time > 0, c.mira) << c.nome;
    }
}

// Expected damage is weapon damage times rate, raised to at least 1 and capped at 255 times the
// damage. For a weak hit, 2 × 0.3 = 0.6 becomes 1, then × 0.35 = 0.35. A body hit loses a tenth
// per wall: 20 × 0.35 × 0.9 × 0.9 = 5.67. The head hit keeps its full 7. For the cap, 2 × 1000 ×
// 0.35 = 700 is cut to 510.
TEST(BotsDoCliente, ShotsAndTheDamageTheyReport) {
    struct Caso {
        const char* nome;
        float dano, taxa;
        int paredes;
        bool cabeca;
        double esperado;
    } casos[] = {
        {"weak weapon raised to 1", 2, 0.3f, 0, false, 0.35},
        {"body through two walls", 20, 1.0f, 2, false, 20 * 0.35 * 0.81},
        {"head through two walls", 20, 1.0f, 2, true, 20 * 0.35},
        {"capped at 255 times the damage", 2, 1000, 0, false, 2 * 255.0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Donos d;
        d.spawn(0, 0, 1);
        weapon::WStats w = test::arma("fraca", 1, 30, 90, 101001);
        w.damage = c.dano;
        w.dpd = 0;
        d.mundo().others_weapons.emplace_back(w, chara::CharaData{});
        // All six rates are equal, so the expected damage does not depend on which one a hit
        // picks.
        d.mundo().rates_male = {c.taxa, c.taxa, c.taxa, c.taxa, c.taxa, c.taxa};
        d.meu("b", 1, "101001");
        d.anda(1);
        d.bot("b").stand_still = true;
        d.anda(30);
        const glm::vec3 p = d.bot("b").mover.pos;
        // The local player along -z: 6 m away standing, the aim lands on the body; crouched
        // close by, the shot comes down through the top of its head.
        const float longe = c.cabeca ? 0.6f : 6.0f;
        d.app->player.emplace(p + glm::vec3(0, 0, -longe));
        d.app->player->mover.crouch = c.cabeca;
        if (c.paredes) {
            // Two thin passable walls between them, put up after the bot saw its target.
            test::Tris t;
            // The walls stand at one and two thirds of the way: z = -2 and -4 for a target 6 m
            // off, -0.2 and -0.4 for one at 0.6 m.
            for (const float z : {-longe / 3, -longe * 2 / 3})
                test::quad(t, p + glm::vec3(-3, -1, z), p + glm::vec3(3, -1, z),
                           p + glm::vec3(3, 3, z), p + glm::vec3(-3, 3, z));
            d.bot("b").sight_timer = 0;
            d.anda(1);
            ASSERT_TRUE(d.bot("b").target_visible);
            // The same triangles go into two grids: `shot`, and one stored under kind 17.
            // `fire_walls` is then asked to confirm that a line from eye to target meets both.
            d.mundo().scene.shot.add_tris(t);
            physics::TriGrid g(4.0f, 400);
            g.add_tris(t);
            d.mundo().scene.kinds.emplace_back(17, std::move(g));
            const glm::vec3 olho = p + glm::vec3(0, 1.5f, 0);
            const glm::vec3 mira = d.app->player->mover.pos + glm::vec3(0, 1.3f, 0);
            ASSERT_EQ(d.mundo().scene.fire_walls(olho, glm::normalize(mira - olho)).walls.size(),
                      2u)
                << "both walls stand in the way";
            // Far longer than the one second run below, so the bot does not look again and lose
            // its target behind the new walls.
            d.bot("b").sight_timer = 100;
        }
        d.msgs();
        d.anda(60);
        const auto m = d.msgs();
        const auto tiros = Donos::de(m, "fx");
        const auto hits = Donos::de(m, "hit");
        ASSERT_FALSE(tiros.empty());
        EXPECT_EQ(tiros[0]["k"], "shot");
        EXPECT_EQ(tiros[0]["id"], "b");
        EXPECT_EQ(tiros[0]["w"], "101001");
        EXPECT_EQ(tiros[0]["o"].size(), 3u);
        ASSERT_FALSE(hits.empty());
        // The bot may fire more than once in that second, and each hit must report the same
        // values. The weapon is a number here but text in the "fx" message.
        for (const Json& h : hits) {
            EXPECT_EQ(h["target"], "eu");
            EXPECT_EQ(h["from"], "b");
            EXPECT_EQ(h["w"], 101001);
            EXPECT_EQ(h["head"], c.cabeca);
            EXPECT_EQ(h["helm"], c.cabeca ? 1 : 0);
            EXPECT_NEAR(h["dmg"].get<double>(), c.esperado, 1e-4);
        }
        EXPECT_FALSE(d.s().remote_fx.empty()) << "the shot is shown here too";
    }
}

// Follows one carrier through three states: enemy near, alone, dead. "arm" messages mark changes,
// so two frames of planting send one "on" and two frames of death send one "off".
TEST(BotsDoCliente, BombCarrierPlantsOnItsSiteAndCallsItOffWhenItDies) {
    Donos d("bomb");
    d.spawn(0, 0, 0);
    d.s().bomba.sites = {glm::vec3(0, 0, -8)};
    d.meu("c", 0);
    d.anda(1);
    // An enemy in sight: it keeps walking to its site.
    online::Remote& inimigo = d.remoto("inimigo", 1, glm::vec3(0, 0, -12));
    inimigo.fed = true;
    // Half a metre from the site's centre, so only the enemy 4.5 m away keeps it from planting.
    d.bot("c").mover.pos = glm::vec3(0, 0, -7.5f);
    d.bot("c").sight_timer = 0;
    d.anda(5);
    EXPECT_FALSE(d.bot("c").stand_still);
    EXPECT_TRUE(d.bot("c").goal_on);
    EXPECT_TRUE(Donos::de(d.msgs(), "arm").empty());
    // Alone on the site: it stands still and plants.
    d.s().remotes.erase("inimigo");
    d.bot("c").mover.pos = glm::vec3(0, 0.0f, -7.5f);
    d.anda(2);
    EXPECT_TRUE(d.bot("c").stand_still);
    auto arm = Donos::de(d.msgs(), "arm");
    ASSERT_EQ(arm.size(), 1u);
    EXPECT_EQ(arm[0], (Json{{"t", "arm"}, {"id", "c"}, {"on", true}}));
    d.s().remotes.at("c").dead = true;
    d.anda(2);
    arm = Donos::de(d.msgs(), "arm");
    ASSERT_EQ(arm.size(), 1u);
    EXPECT_EQ(arm[0], (Json{{"t", "arm"}, {"id", "c"}, {"on", false}}));
    EXPECT_TRUE(d.s().bot_states.empty()) << "a dead bot reports nothing";
}

TEST(BotsDoCliente, DefenderWalksToThePlantedBombAndDefusesItAlone) {
    Donos d("bomb");
    d.spawn(0, 0, 1);
    d.s().bomba.bomb_planted = true;
    d.s().bomba.bomb_pos = glm::vec3(6, 0, 0);
    d.meu("d", 1);
    d.anda(1);
    EXPECT_TRUE(d.bot("d").goal_on);
    EXPECT_EQ(d.bot("d").goal, glm::vec3(6, 0, 0));
    EXPECT_TRUE(Donos::de(d.msgs(), "disarm").empty()) << "still 6 m away";
    // One metre from the bomb, near enough to start; the previous step checked that 6 m is not.
    d.bot("d").mover.pos = glm::vec3(5, 0, 0);
    d.anda(1);
    EXPECT_TRUE(d.bot("d").stand_still);
    EXPECT_EQ(Donos::de(d.msgs(), "disarm"),
              std::vector<Json>{(Json{{"t", "disarm"}, {"id", "d"}, {"on", true}})});
    // The round is over: nothing is wanted any more.
    d.s().bomba.round_over = true;
    d.anda(1);
    EXPECT_FALSE(d.bot("d").stand_still);
    EXPECT_EQ(Donos::de(d.msgs(), "disarm"),
              std::vector<Json>{(Json{{"t", "disarm"}, {"id", "d"}, {"on", false}})});
}

// The weapon's own figures win over the boss's: 55 damage and a 0.7 s wait, against 70 and 0.9 s
// for the gun-carrying boss in `ClawAndCreatureStrikes`.
TEST(BotsDoCliente, SeasonalBossWithAKnifeStrikesLikeAKnifeBot) {
    Donos d;
    d.s().natal.ativo = true;
    d.spawn(0, 0, 1);
    weapon::WStats faca = test::arma("faca9", 3, 0, 0, 301009);
    faca.melee = true;
    faca.damage = 55;
    faca.range = 2;
    faca.delay = 0.7f;
    d.mundo().others_weapons.emplace_back(faca, chara::CharaData{});
    d.meu("boss", 1, "faca9");
    d.anda(1);
    d.bot("boss").stand_still = true;
    d.anda(30);
    d.app->player.emplace(d.bot("boss").mover.pos + glm::vec3(0, 0, -1.2f));
    // Clears any wait left from settling, so the strike falls in the single frame run below and
    // exactly one hit is expected.
    d.bot("boss").cooldown = 0;
    d.msgs();
    d.anda(1);
    const auto hits = Donos::de(d.msgs(), "hit");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], (Json{{"t", "hit"},
                             {"target", "eu"},
                             {"from", "boss"},
                             {"dmg", 55},
                             {"head", false},
                             {"helm", 0},
                             {"w", 301009}}));
    EXPECT_FLOAT_EQ(d.bot("boss").cooldown, 0.7f);
}

// Forty bots with 8 left over means a cap of 32. Three frames are run because the excess persists
// in each, yet the log line must appear once.
TEST(BotsDoCliente, MoreBotsThanTheCapAreLeftOutWithOneLine) {
    Donos d;
    d.spawn(0, 0, 1);
    for (int i = 0; i < 40; ++i)
        d.meu(fmt::format("b{}", i), 1);
    d.anda(3);
    EXPECT_EQ(d.app->bots_proprios.size(), app::App::bots_max);
    EXPECT_EQ(d.s().bot_states.size(), app::App::bots_max);
    const std::string log = d.log();
    size_t n = 0;
    for (size_t p = log.find("bots: 8 bots alem do limite"); p != std::string::npos;
         p = log.find("bots: 8 bots alem do limite", p + 1))
        ++n;
    EXPECT_EQ(n, 1u) << log;
}

TEST(BotsDoCliente, ABotLostOffTheMapComesBackOnASpawnPoint) {
    Donos d;
    d.spawn(7, 7, 1);
    d.meu("b", 1);
    d.anda(1);
    // NaN makes every ordering comparison false, so a plain "fell below the map" test would not
    // notice it; the position has to be checked for being finite.
    d.bot("b").mover.pos = glm::vec3(std::nanf(""), 0, 0);
    d.anda(2);
    const glm::vec3 p = d.bot("b").mover.pos;
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    for (const net::StEnt& e : d.s().bot_states)
        EXPECT_TRUE(std::isfinite(e.x)) << "no lost position is reported";
}

// Each case tries a target 0.1 m inside the reach and one 0.1 m outside, so the infected's claw is
// bracketed between 1.5 and 1.7 m. A missing `arma` means the hit carries no "w" at all, and a
// null `clip` means no "fx" is sent.
TEST(BotsDoCliente, ClawAndCreatureStrikes) {
    struct Caso {
        const char* nome;
        std::string modo;
        std::string id;
        int32_t time;
        float perto, longe; // a target just within and just beyond the reach
        double dano, intervalo;
        std::optional<int64_t> arma;
        const char* clip;
    } casos[] = {
        {"infected", "zombie", "z", 0, 1.5f, 1.7f, 40, 0.5, 323010, nullptr},
        {"seasonal boss with a gun", "dm", "boss", 1, 2.1f, 2.3f, 70, 0.9, std::nullopt, nullptr},
        {"raptor", "escape", "r", 1, 1.9f, 2.1f, 70, 0.8, std::nullopt, "/Up_Attack_B.q8a"},
        {"the round's chosen one", "escape", "rex", 1, 3.4f, 3.6f, 200, 0.8, std::nullopt,
         "/Up_Attack_2.q8a"},
    };
    for (const Caso& c : casos) {
        for (const bool alcanca : {true, false}) {
            SCOPED_TRACE(fmt::format("{}{}", c.nome, alcanca ? "" : ", out of reach"));
            Donos d(c.modo);
            d.s().natal.ativo = c.id == "boss";
            d.s().dino.time_dino = 1;
            // Only the bot with this id gets the larger reach and damage; the raptor runs under
            // the same settings and must not.
            d.s().dino.escolhido = "rex";
            d.s().team = c.time == 0 ? 1 : 0; // the local player on the other side
            // In escape the creatures, team 1 here, use the entries of team 0, so the bot's own
            // number would leave it without a matching spawn.
            d.spawn(0, 0, c.modo == "escape" ? 0 : c.time);
            d.meu(c.id, c.time);
            d.anda(1);
            d.bot(c.id).stand_still = true;
            d.anda(30);
            const glm::vec3 p = d.bot(c.id).mover.pos;
            d.app->player.emplace(p + glm::vec3(0, 0, -(alcanca ? c.perto : c.longe)));
            d.bot(c.id).cooldown = 0;
            d.msgs();
            d.anda(1);
            const auto m = d.msgs();
            const auto hits = Donos::de(m, "hit");
            if (!alcanca) {
                EXPECT_TRUE(hits.empty());
                continue;
            }
            ASSERT_EQ(hits.size(), 1u);
            Json h{{"t", "hit"},    {"target", "eu"}, {"from", c.id},
                   {"dmg", c.dano}, {"head", false},  {"helm", 0}};
            // The whole object is compared below, so a "w" that should be absent fails the test
            // just as a wrong one does.
            if (c.arma) h["w"] = *c.arma;
            EXPECT_EQ(hits[0], h);
            EXPECT_NEAR(d.bot(c.id).cooldown, c.intervalo, 1e-5);
            const auto fx = Donos::de(m, "fx");
            if (c.clip) {
                ASSERT_EQ(fx.size(), 1u);
                EXPECT_EQ(fx[0]["k"], "up");
                EXPECT_EQ(fx[0]["a"], c.clip);
                EXPECT_EQ(d.s().remotes.at(c.id).attack_clip_pending, std::string(c.clip));
            } else {
                EXPECT_TRUE(fx.empty());
            }
        }
    }
}

// Every bot starts at the origin, so a goal's distance can be read off its coordinates.
TEST(BotsDoCliente, GoalsByMode) {
    struct Caso {
        const char* nome;
        std::string modo;
        int32_t time;
        std::function<void(Donos&)> monta;
        std::optional<glm::vec3> alvo; // none: no goal
    };
    const auto zona = [](int32_t dono, glm::vec3 p, bool disputa) {
        modos::Zona z;
        z.owner = dono;
        z.pos = p;
        z.radius = 0; // the goal is the centre itself
        z.contested = disputa;
        return z;
    };
    const Caso casos[] = {
        {"nearest zone not held by its side", "dom", 1,
         [&](Donos& d) {
             // The zone at (5, 5) is nearest, about 7 m, but already its own. Of the others, the
             // enemy's at 10 m beats the unowned one at about 42 m.
             d.s().modos.zones = {zona(-1, {30, 0, 30}, false), zona(1, {5, 0, 5}, false),
                                  zona(0, {10, 0, 0}, false)};
         },
         glm::vec3(10, 0, 0)},
        {"its own zone under attack", "dom", 1,
         [&](Donos& d) {
             // Being contested brings a held zone back into the choice; at about 7 m it beats the
             // unowned one at 42 m.
             d.s().modos.zones = {zona(-1, {30, 0, 30}, false), zona(1, {5, 0, 5}, true)};
         },
         glm::vec3(5, 0, 5)},
        {"all held and quiet: by the id's last byte", "dom", 1,
         [&](Donos& d) {
             // "b" is 98: 98 mod 3 = 2.
             d.s().modos.zones = {zona(1, {1, 0, 1}, false), zona(1, {2, 0, 2}, false),
                                  zona(1, {3, 0, 3}, false)};
         },
         glm::vec3(3, 0, 3)},
        {"kill-confirmed tag within 30 m", "kc", 1,
         [&](Donos& d) {
             // Tags at 20 m and 40 m stand on either side of the 30 m limit. The next case leaves
             // only the far one, and no goal may result.
             d.s().modos.tags["x"] = {glm::vec3(0, 0, 20), 0};
             d.s().modos.tags["y"] = {glm::vec3(0, 0, 40), 0};
         },
         glm::vec3(0, 0, 20)},
        {"kill-confirmed tag too far", "kc", 1,
         [&](Donos& d) {
             d.s().modos.tags["y"] = {glm::vec3(0, 0, 40), 0};
         },
         std::nullopt},
        {"escape: a human to the nearest mission object", "escape", 0,
         [&](Donos& d) {
             d.s().dino.missoes = {glm::vec3(20, 0, 0), glm::vec3(-8, 0, 0)};
         },
         glm::vec3(-8, 0, 0)},
        {"escape: a creature has none", "escape", 1,
         [&](Donos& d) { d.s().dino.missoes = {glm::vec3(-8, 0, 0)}; }, std::nullopt},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Donos d(c.modo);
        d.s().dino.time_dino = 1;
        d.spawn(0, 0, c.time);
        // Spawns for both teams share one point, so the swapped teams of escape mode start from
        // the origin too.
        d.spawn(0, 0, 1 - c.time);
        d.meu("b", c.time);
        // Runs before the first step, so the bot's very first choice already sees the zones, tags
        // or missions.
        c.monta(d);
        d.anda(1);
        const bots::Bot& b = d.bot("b");
        EXPECT_EQ(b.goal_on, c.alvo.has_value());
        if (c.alvo) {
            // Height is left out: only the ground position of the goal matters to these cases.
            EXPECT_FLOAT_EQ(b.goal.x, c.alvo->x);
            EXPECT_FLOAT_EQ(b.goal.z, c.alvo->z);
        }
    }
}
