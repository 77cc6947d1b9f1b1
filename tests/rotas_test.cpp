// The session's one entry of server messages (Online::on_msg): the general table first, then
// the mode groups (weapon drops, seasonal event, infection, battle royale, dinosaur escape);
// and the room lobby's create-room message. The session is made at monotonic 100 s and the
// messages arrive at 110 s, so "now" is 10 s.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/chan.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/settings.h"
#include "online/online.h"
#include "sim/dino/dino.h"
#include "support/sessao.h"
#include "support/tmpdir.h"

#ifndef QZ_SOURCE_DIR
#error QZ_SOURCE_DIR
#endif

using namespace qz;
using O = online::MsgOutcome;

namespace {

// Session time at which messages arrive unless a test moves the clock. Expected deadlines are
// written as kNow plus a duration; the placement test moves the clock to 130 s and so counts from
// 30 instead.
constexpr float kNow = 10;

// Each test gets its own fixture object, so session state does not carry over between tests. The
// clock and the step observer live outside the object and have to be reset by hand.
class Rotas : public ::testing::Test {
  protected:
    // Runs after a failed ASSERT too, so a test that returned early cannot leave its clock or
    // observer installed for the next one.
    void TearDown() override {
        clock::set_mono({});
        online::set_rota_obs({});
    }

    O msg(const Json& j) { return s.on_msg(j); }
    O msg(const char* j) { return s.on_msg(Json::parse(j)); }

    // A match of `mode` with this player ("me", team 1) and the entries of `outros`; `g` adds
    // fields to the match state.
    O jogo(std::string mode, Json outros = Json::array(), Json g = Json::object()) {
        // The game message carries no mode: on_msg picks the mode's group from the room, so the
        // room has to be set before the message goes in.
        s.room = Json{{"mode", mode}};
        g["map"] = "mapa03";
        // Replaces any "ents" that came in `g`. The id has to equal the "you" sent below, which is
        // how the session knows the entry is its own player.
        g["ents"] = Json::array({{{"id", "me"}, {"team", 1}}});
        for (Json& e : outros)
            g["ents"].push_back(std::move(e));
        return msg(Json{{"t", "game"}, {"you", "me"}, {"game", g}});
    }

    // The steps on_msg runs for `m`.
    std::vector<std::string> passos(const Json& m) {
        std::vector<std::string> v;
        // The observer holds `v` by reference, so it has to be removed before this function
        // returns. The message is really handled, and callers go on to check its effects on the
        // session.
        online::set_rota_obs([&](std::string_view p) { v.emplace_back(p); });
        msg(m);
        online::set_rota_obs({});
        return v;
    }

    // Declared before the session because members are built in this order and destroyed in
    // reverse: the directory exists before the session is made and outlives it.
    test::TmpDir dir;
    online::Online s = test::sessao_sem_servidor(dir);
};

using V = std::vector<std::string>;

} // namespace

// ---- Routing ----

TEST_F(Rotas, GameRunsTheGeneralTableThenDropsEventAndTheModesGroup) {
    struct Caso {
        const char* mode;
        V passos;
    };
    // Vectors compare element by element, so these lists fix the order of the steps as well as
    // which ones run. Deathmatch has no group of its own and stops after the three shared steps.
    const Caso casos[] = {
        {"dm", {"geral", "armas", "natal"}},
        {"zombie", {"geral", "armas", "natal", "zumbi"}},
        {"royale", {"geral", "armas", "natal", "royale"}},
        {"escape", {"geral", "armas", "natal", "fuga"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.mode);
        s.room = Json{{"mode", c.mode}};
        // Every mode gets the same message, "br" included, yet only the royale room runs the
        // royale step: the group follows the room's mode, not the fields present.
        const Json g = {
            {"t", "game"}, {"you", "me"}, {"game", {{"map", "mapa05"}, {"br", Json::object()}}}};
        std::vector<std::string> v;
        // Done by hand instead of through passos(), which drops the outcome that is checked below.
        online::set_rota_obs([&](std::string_view p) { v.emplace_back(p); });
        const O o = msg(g);
        // Removed before the checks, since ASSERT_NE may leave the test and `v` dies at the end of
        // each turn of the loop.
        online::set_rota_obs({});
        EXPECT_EQ(v, c.passos);
        const auto* l = std::get_if<O::LoadWorld>(&o.v);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->map, "mapa05");
    }
}

TEST_F(Rotas, MessagesOfNoGroupOrWithoutAKindOnlyReachTheGeneralTable) {
    // An infection match is running, so there is a mode group that could wrongly take the messages
    // below.
    jogo("zombie");
    EXPECT_EQ(passos(Json{{"t", "chat"}, {"nick", "x"}, {"text", "oi"}}), V{"geral"});
    EXPECT_EQ(passos(Json{{"x", 1}}), V{"geral"});
    EXPECT_EQ(passos(Json{{"t", 5}}), V{"geral"});
    // Kinds are exact: another case is no kind of any group.
    EXPECT_EQ(passos(Json{{"t", "ZLAST"}, {"id", "me"}}), V{"geral"});
    EXPECT_FALSE(s.zumbi.last);
}

TEST_F(Rotas, SeasonalKindsWhileTheEventIsInactiveChangeNothing) {
    jogo("dm");
    // Scores different from the 9s in the message, so that a change would show.
    s.score_a = 3;
    s.score_b = 4;
    EXPECT_EQ(passos(Json{{"t", "nt"}, {"score", {9, 9}}}), V{"geral"});
    EXPECT_EQ(s.score_a, 3);
    EXPECT_EQ(s.score_b, 4);
    // Running, the event takes the scores as counts.
    s.natal.ativo = true;
    // A count cannot be negative: -2 is stored as 0.
    msg(R"({"t":"nt","score":[7,-2]})");
    EXPECT_EQ(s.score_a, 7);
    EXPECT_EQ(s.score_b, 0);
}

TEST_F(Rotas, ARoundInDeathmatchTouchesOnlyTheDropsAndTheGeneralTable) {
    jogo("dm");
    msg(R"({"t":"wdrop","by":"x","add":{"id":7,"w":101001,"p":[1,2,3]}})");
    ASSERT_EQ(s.wdrop.itens.size(), 1u);
    // Set by hand as markers in the state of two other modes; the round must leave both as they
    // are.
    s.zumbi.last = "x";
    s.royale.players = 5;
    // Unlike a game message, a round does not reach the event step here. The drop made above is on
    // the ground so that the clearing done by the "armas" step can be seen.
    EXPECT_EQ(passos(Json{{"t", "round"}, {"n", 2}}), (V{"geral", "armas"}));
    EXPECT_TRUE(s.wdrop.itens.empty());
    EXPECT_EQ(s.round, 2u);
    EXPECT_EQ(s.zumbi.last, "x");
    EXPECT_EQ(s.royale.players, 5u);
}

TEST_F(Rotas, TheOutcomeIsTheGeneralTables) {
    jogo("royale");
    // The royale group runs after the general table for messages such as this kill, but what
    // on_msg returns is still the table's answer: Connect for a start with a battle address,
    // Nothing for a kill.
    const O o = msg(R"({"t":"start","battle":{"u":"http://nao.test/ws","k":"K"}})");
    EXPECT_TRUE(std::holds_alternative<O::Connect>(o.v));
    const O k = msg(R"({"t":"kill","victim":"me","killer":"x"})");
    EXPECT_TRUE(std::holds_alternative<O::Nothing>(k.v));
}

// ---- Weapon drops ----

TEST_F(Rotas, DropSlotsAndWhoseDropItWas) {
    jogo("dm", Json::array({{{"id", "x"}, {"team", 0}}}));
    struct Caso {
        const char* msg;
        int64_t evento_slot; // -1: no own event
        bool x_faca;         // x in the slot-3 set afterwards
    };
    // The cases run in order on one session, and the slot-3 set carries over: x enters with a
    // drop, leaves with a pick, enters again and leaves by dying. The slot is "s" when given, else
    // the weapon id divided by 100000 (4012345 gives 40, 300001 gives 3), else 1.
    const Caso casos[] = {
        {R"({"t":"wdrop","by":"me","add":{"id":1,"w":4012345,"p":[0,0,0]}})", 40, false},
        {R"({"t":"wdrop","by":"me","s":2,"add":{"id":2,"w":4012345,"p":[0,0,0]}})", 2, false},
        {R"({"t":"wdrop","by":"me"})", 1, false},
        {R"({"t":"wdrop","by":"x","add":{"id":3,"w":300001,"p":[0,0,0]}})", -1, true},
        {R"({"t":"wpick","by":"x","w":301000,"id":3})", -1, false},
        {R"({"t":"wdrop","by":"x","s":3})", -1, true},
        {R"({"t":"kill","victim":"x","killer":"me"})", -1, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.msg);
        // Only the notices are cleared between cases, so that each counts its own; the set of
        // players and the items on the ground must persist.
        s.wdrop.avisos.clear();
        msg(c.msg);
        if (c.evento_slot < 0) {
            EXPECT_TRUE(s.wdrop.avisos.empty());
        } else {
            ASSERT_EQ(s.wdrop.avisos.size(), 1u);
            EXPECT_EQ(s.wdrop.avisos[0].kind, 0u);
            EXPECT_EQ(s.wdrop.avisos[0].class_, c.evento_slot);
        }
        EXPECT_EQ(s.wdrop.jogadores.contains("x"), c.x_faca);
    }
    // The picked item left the ground; the others stay.
    std::vector<int64_t> ids;
    for (const auto& i : s.wdrop.itens)
        ids.push_back(i.id);
    // Drops without "add" put nothing on the ground. Three items were added, and x's pick named id
    // 3, which leaves 1 and 2 in order of arrival.
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2}));
}

TEST_F(Rotas, OwnPicksAndDeathsAreQueuedAndOthersPicksChangeTheirWeapon) {
    jogo("dm", Json::array({{{"id", "x"}, {"team", 0}}}));
    msg(R"({"t":"wpick","by":"me","w":202002})");
    ASSERT_EQ(s.wdrop.avisos.size(), 1u);
    // The queue tells its events apart by kind: 0 is an own drop, 1 an own pick, 2 an own death.
    EXPECT_EQ(s.wdrop.avisos[0].kind, 1u);
    EXPECT_EQ(s.wdrop.avisos[0].weapon, 202002);
    // The class comes from the weapon id, 202002 / 100000 = 2.
    EXPECT_EQ(s.wdrop.avisos[0].class_, 2);
    EXPECT_FLOAT_EQ(s.wdrop.avisos[0].time, kNow + 5);
    // Set by hand to show that the own death cancels it.
    s.wdrop.pendente = true;
    msg(R"({"t":"kill","victim":"me","killer":"x"})");
    EXPECT_EQ(s.wdrop.avisos.back().kind, 2u);
    EXPECT_FALSE(s.wdrop.pendente);
    // A remote holding a rifle (class 1) picks a rifle: its weapon follows; a pistol does not.
    online::Remote& x = s.remotes.at("x");
    // The pick is compared with the class held now: 103059 is class 1 like the rifle and is taken,
    // 202002 is class 2 and is ignored.
    x.weapon_class = "assultrifle";
    msg(R"({"t":"wpick","by":"x","w":103059})");
    EXPECT_EQ(x.weapon, "103059");
    msg(R"({"t":"wpick","by":"x","w":202002})");
    EXPECT_EQ(x.weapon, "103059");
}

// ---- Infection ----

TEST_F(Rotas, InfectionLastSurvivorBannersOncePerRound) {
    jogo("zombie", Json::array({{{"id", "x"}, {"name", "bia"}, {"team", 1}}}));
    msg(R"({"t":"zlast","id":"x"})");
    ASSERT_TRUE(s.zumbi.banner);
    EXPECT_EQ(s.zumbi.banner->text, "Último sobrevivente: bia");
    EXPECT_FLOAT_EQ(s.zumbi.banner->until, kNow + 3);
    // Once known, a second one changes nothing.
    msg(R"({"t":"zlast","id":"me"})");
    EXPECT_EQ(s.zumbi.banner->text, "Último sobrevivente: bia");
    EXPECT_FALSE(s.zumbi.local_last);
    // The round forgets the known survivor, so the next "zlast" counts again. This time it names
    // the own player, who gets another text and the local_last flag.
    msg(R"({"t":"round","n":2})");
    msg(R"({"t":"zlast","id":"me"})");
    EXPECT_EQ(s.zumbi.banner->text, "ÚLTIMO SOBREVIVENTE! +50% de dano");
    EXPECT_TRUE(s.zumbi.local_last);
}

TEST_F(Rotas, InfectionRoundTurnsEveryoneBackIntoHumans) {
    jogo("zombie", Json::array({{{"id", "abc"}, {"team", 1}, {"chara", "5001"}},
                                {{"id", "y"}, {"team", 1}, {"chara", "5002"}}}));
    // Infected twice: the character from before the first infection is the one kept.
    msg(R"({"t":"zinf","ids":["abc"]})");
    // "abc" comes a second time, already wearing the infected character. Saving it again would
    // lose "5001", which the round has to give back further down.
    msg(R"({"t":"zinf","ids":["abc","me"],"alpha":true})");
    const online::Remote& a = s.remotes.at("abc");
    EXPECT_EQ(a.chara, "602060");
    EXPECT_EQ(a.team, 0);
    EXPECT_TRUE(a.zombie);
    EXPECT_EQ(s.team, 0);
    // Health of an alpha. A plain infected player respawns with 1000, as
    // InfectedSelfRespawnsWithZombieHealth checks.
    EXPECT_EQ(s.hp, 2000);
    EXPECT_EQ(s.zumbi.banner->text, "VOCÊ É O INFECTADO ALFA!");
    s.remotes.at("y").team = 0; // on team 0 without being marked: turned back too
    s.remotes.at("y").fed = true;

    msg(R"({"t":"round","n":2,"el":1})");
    for (const char* id : {"abc", "y"}) {
        const online::Remote& r = s.remotes.at(id);
        EXPECT_EQ(r.team, 1) << id;
        EXPECT_FALSE(r.zombie) << id;
        EXPECT_FALSE(r.fed) << id;
    }
    EXPECT_EQ(a.chara, "5001");
    EXPECT_EQ(s.remotes.at("y").chara, "5002");
    EXPECT_TRUE(s.zumbi.infected.empty());
    EXPECT_TRUE(s.zumbi.kept.empty());
    EXPECT_EQ(s.team, 1);
    ASSERT_TRUE(s.zumbi.banner);
    EXPECT_EQ(s.zumbi.banner->text, "Sobreviva! Infecção em 15 s");
    EXPECT_FLOAT_EQ(s.zumbi.banner->until, kNow + 3);
    // Counted from the start of the round, which was "el" = 1 s ago: 10 - 1 + 15 = 24. The
    // banner's text says 15 s all the same, and its own 3 s run from the arrival of the message.
    EXPECT_FLOAT_EQ(s.zumbi.infect_at, kNow - 1 + 15);
    EXPECT_EQ(s.zumbi.sounds.back().first, "/static/game/snd/mv_ann_start_mission_2.wav");
    // Requested exactly once over the whole sequence, two infection messages and a round included.
    EXPECT_EQ(std::ranges::count(s.weapon_loads, "323001"), 1);
}

TEST_F(Rotas, InfectionAlphaBannerNamesOthersAndEndClearsIt) {
    jogo("zombie", Json::array({{{"id", "x"}, {"name", "bia"}}, {{"id", "z"}, {"name", "caio"}}}));
    // "alpha" is accepted as the number 1 as well as true. An id that is no known player adds an
    // empty name, hence the comma and space at the end of the banner.
    msg(R"({"t":"zinf","ids":["x","z","nobody"],"alpha":1})");
    EXPECT_EQ(s.zumbi.banner->text, "Infectado alfa: bia, caio, ");
    // Infinity stands for no infection pending, so a comparison with the current time never finds
    // it due.
    EXPECT_TRUE(std::isinf(s.zumbi.infect_at));
    msg(R"({"t":"rend","win":0})");
    EXPECT_EQ(s.zumbi.banner->text, "Todos foram infectados!");
    // Without a winner the banner still announces the humans, although the title for the same
    // message is a tie, as the next test shows.
    msg(R"({"t":"rend"})");
    EXPECT_EQ(s.zumbi.banner->text, "Os humanos sobreviveram!");
    msg(R"({"t":"end","ents":[]})");
    EXPECT_FALSE(s.zumbi.banner);
}

TEST_F(Rotas, InfectionRoundEndTitleUntilTheNextRoundOrTheEnd) {
    // This player is on team 1 (human) unless infected.
    struct Caso {
        const char* rend;
        bool infectado;
        const char* titulo;
        bool won;
    };
    // The title compares "win" with the own team: 0 is a defeat for a human and a victory for an
    // infected player. Only an integer counts, so 1.0 and "1" are ties, like a missing value or
    // -1.
    const Caso casos[] = {
        {R"({"t":"rend","win":1})", false, "VITÓRIA", true},
        {R"({"t":"rend","win":0})", false, "DERROTA", false},
        {R"({"t":"rend","win":0})", true, "VITÓRIA", true},
        {R"({"t":"rend"})", false, "EMPATE", false},
        {R"({"t":"rend","win":-1})", false, "EMPATE", false},
        {R"({"t":"rend","win":1.0})", false, "EMPATE", false},
        {R"({"t":"rend","win":"1"})", false, "EMPATE", false},
    };
    for (const Caso& k : casos) {
        // A new game message per case puts the player back on team 1, so the infection of the
        // third case does not leak into the following ones.
        jogo("zombie");
        if (k.infectado) msg(R"({"t":"zinf","ids":["me"]})");
        msg(k.rend);
        ASSERT_TRUE(s.zumbi.result) << k.rend;
        EXPECT_EQ(s.zumbi.result->text, k.titulo) << k.rend;
        EXPECT_EQ(s.zumbi.result->won, k.won) << k.rend;
        EXPECT_FLOAT_EQ(s.zumbi.result->until, kNow + 5) << k.rend;
    }
    msg(R"({"t":"round","el":0})");
    EXPECT_FALSE(s.zumbi.result);
    // A fresh result, because the round has just cleared the last one and the end of the match
    // needs something to clear.
    msg(R"({"t":"rend","win":1})");
    msg(R"({"t":"end","ents":[]})");
    EXPECT_FALSE(s.zumbi.result);
}

TEST_F(Rotas, InfectionMarkOutlivesAResyncButNotARound) {
    jogo("zombie");
    msg(R"({"t":"zinf","ids":["me"]})");
    ASSERT_TRUE(s.zumbi.mark);
    // The same match state sent again mid-round, as in a resync: the infection itself is reset but
    // the mark stays, and only a new round removes it.
    jogo("zombie");
    EXPECT_TRUE(s.zumbi.mark);
    EXPECT_FALSE(s.zumbi.local_infected);
    msg(R"({"t":"round","el":0})");
    EXPECT_FALSE(s.zumbi.mark);
}

TEST_F(Rotas, InfectedSelfRespawnsWithZombieHealth) {
    jogo("zombie");
    msg(R"({"t":"zinf","ids":["me"]})");
    // A low value, so that 1000 below can only come from the spawn.
    s.hp = 10;
    msg(R"({"t":"spawn","id":"me"})");
    EXPECT_EQ(s.hp, 1000);
}

// ---- Battle royale ----

TEST_F(Rotas, RoyaleRedZoneStrikesEqualTheIndependentScript) {
    jogo("royale");
    const auto doc = json::le([] {
        std::FILE* f = std::fopen(QZ_SOURCE_DIR "/tests/fixtures/royale/bombas.json", "rb");
        std::string t;
        // A file that cannot be opened gives empty text, which is not valid JSON, so the ASSERT
        // below reports it instead of the test reading a null file.
        if (!f) return t;
        char b[4096];
        for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;)
            t.append(b, n);
        std::fclose(f);
        return t;
    }());
    ASSERT_TRUE(doc) << doc.error();
    // The fixture holds both the message and the strikes expected from it, each as [time, x, z],
    // so the two have to be regenerated together.
    msg((*doc)["msg"]);
    const Json& g = (*doc)["strikes"];
    // Checked with ASSERT because the loop indexes both lists with the same counter.
    ASSERT_EQ(s.royale.bombas.size(), g.size());
    for (size_t i = 0; i < g.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(s.royale.bombas[i].t, g[i][0].get<float>());
        EXPECT_FLOAT_EQ(s.royale.bombas[i].x, g[i][1].get<float>());
        EXPECT_FLOAT_EQ(s.royale.bombas[i].z, g[i][2].get<float>());
    }
    EXPECT_TRUE(s.royale.red);
    EXPECT_EQ(s.royale.banner->text, "O bombardeio será iniciado na RED ZONE após 7 segundos.");
    EXPECT_FLOAT_EQ(s.royale.banner->until, kNow + 5);
}

TEST_F(Rotas, RoyaleStrikeCountIsCappedAndBadFieldsTakeTheirDefaults) {
    jogo("royale");
    // A billion strikes asked for; the list stops at the limit from the settings.
    msg(R"({"t":"brred","c":[10,20],"r":50,"seed":1234,"n":1000000000})");
    EXPECT_EQ(s.royale.bombas.size(), settings::royale_max_bombas);
    // No count: 25 strikes; a seed of another kind is 1, like a missing one.
    msg(R"({"t":"brred","seed":-5,"n":"9"})");
    // A copy, since the next message replaces the session's list.
    const auto com_menos = s.royale.bombas;
    EXPECT_EQ(com_menos.size(), 25u);
    msg(R"({"t":"brred"})");
    ASSERT_EQ(s.royale.bombas.size(), 25u);
    for (size_t i = 0; i < 25; ++i) {
        // Equal positions show that both messages drew from the same seed: -5 and a missing one
        // end up alike.
        EXPECT_EQ(s.royale.bombas[i].x, com_menos[i].x);
        // Within the default radius 50 of the default centre, due 7 to 15 s from now.
        EXPECT_LE(std::hypot(s.royale.bombas[i].x, s.royale.bombas[i].z), 50.0f);
        EXPECT_GE(s.royale.bombas[i].t, kNow + 7);
        EXPECT_LT(s.royale.bombas[i].t, kNow + 15);
    }
}

TEST_F(Rotas, RoyalePlacementOnOwnDeathAndTheWinnersLine) {
    const Json br = {{"t", "round"}, {"n", 1}, {"br", Json::object()}};
    jogo("royale", Json::array({{{"id", "x"}}, {{"id", "y"}}}));
    msg(br);
    EXPECT_EQ(s.royale.alive.size(), 3u);
    EXPECT_EQ(s.royale.players, 3u);
    EXPECT_EQ(s.royale.banner->text, "Mate todos os inimigos!");
    // Session time goes from 10 to 30. The round began at 10, so the survival time expected below
    // is 20 s.
    clock::set_mono([] { return 130.0; });
    msg(R"({"t":"kill","victim":"me","killer":"x"})");
    ASSERT_TRUE(s.royale.colocacao);
    // The rank is the number still alive at the moment of death, the own player included: three of
    // three.
    EXPECT_EQ(s.royale.colocacao->rank, 3u);
    EXPECT_EQ(s.royale.colocacao->n, 3u);
    EXPECT_FLOAT_EQ(s.royale.colocacao->time, 20);
    msg(R"({"t":"rend"})");
    EXPECT_EQ(s.royale.banner->text, "#3 / 3");

    // Next round, everyone else leaves or dies: the own player wins.
    msg(br);
    EXPECT_FALSE(s.royale.colocacao);
    // Leaving counts like dying. With x gone and y killed only the own player is left, so the
    // round's end gives rank 1, while the total stays at the 3 who started.
    msg(R"({"t":"gone","id":"x"})");
    msg(R"({"t":"kill","victim":"y","killer":"me"})");
    msg(R"({"t":"rend"})");
    ASSERT_TRUE(s.royale.colocacao);
    EXPECT_EQ(s.royale.banner->text, "VENCEDOR!  #1 / 3");
    EXPECT_FLOAT_EQ(s.royale.banner->until, 30 + 6);
}

TEST_F(Rotas, RoyaleLootPicksAndJumps) {
    jogo("royale");
    msg(R"({"t":"round","br":{}})");
    msg(R"({"t":"brloot","add":[{"id":"a1","k":"w","v":"103059","p":[1,2,3]},
                                {"id":"h1","k":"h","v":2}],"box":[]})");
    EXPECT_EQ(s.royale.itens.size(), 2u);
    // The value was sent as the number 2 and is kept as text.
    EXPECT_EQ(s.royale.itens.at("h1").v, "2");
    EXPECT_EQ(s.royale.fala->text, "A Caixa de Suprimentos apareceu!");
    msg(R"({"t":"brpick","id":"h1","by":"me","k":"h","v":"2","arm":[2,-1]})");
    EXPECT_FALSE(s.royale.itens.contains("h1"));
    EXPECT_EQ(s.royale.aviso->text, "Pegou Capacete Militar Lv2");
    // The message sent [2,-1]; a negative armour level is stored as 0.
    EXPECT_EQ(s.royale.armadura, (std::array<int64_t, 2>{2, 0}));
    EXPECT_TRUE(s.royale.pegas.empty()); // armour is no pick-up for the loop
    // This id was never on the ground. The pick is still announced and queued, because the message
    // itself carries the kind and the value.
    msg(R"({"t":"brpick","id":"gone","by":"me","k":"a","v":"smg"})");
    EXPECT_EQ(s.royale.aviso->text, "Pegou Munição SMG");
    ASSERT_EQ(s.royale.pegas.size(), 1u);
    EXPECT_EQ(s.royale.pegas[0].k, 'a');
    EXPECT_EQ(s.royale.pegas[0].v, 0);
    msg(R"({"t":"brjump","id":"me","p":[1,50,2]})");
    EXPECT_EQ(s.royale.salto, royale::Salto::saltou);
    EXPECT_EQ(s.royale.salto_de, glm::vec3(1, 50, 2));
    // Only the first jump of the round counts: the starting point stays at (1, 50, 2).
    msg(R"({"t":"brjump","id":"me","p":[9,9,9]})");
    EXPECT_EQ(s.royale.salto_de, glm::vec3(1, 50, 2));
}

TEST_F(Rotas, RoyaleNewRoundForgetsThePickUpRequests) {
    jogo("royale", Json::array(), Json{{"br", Json::object()}});
    s.royale.pega("5", kNow);
    s.royale.pega("5", kNow + 1); // held back
    EXPECT_EQ(s.royale.saida.size(), 1u);
    msg(R"({"t":"round","br":{},"el":0})");
    EXPECT_TRUE(s.royale.saida.empty());
    // The same instant at which the request was held back above. That it now goes out proves the
    // round cleared the memory, not that enough time had passed.
    s.royale.pega("5", kNow + 1);
    ASSERT_EQ(s.royale.saida.size(), 1u);
    EXPECT_EQ(s.royale.saida[0].dump(), R"({"t":"brpick","id":"5"})");
}

// ---- Dinosaur escape ----

TEST_F(Rotas, EscapeGameSetsTheCreatureKindAndHealth) {
    struct Caso {
        const char* esc;
        std::optional<uint8_t> kind;
        int64_t hp;
    };
    // Being named as "trex" gives the heavy kind; otherwise a player on the creatures' side is
    // kind 0, which is not the same as no kind at all. In the last case the player is no creature
    // and health stays at 100.
    const Caso casos[] = {
        {R"({"dino":1,"trex":"me"})", dino::pesado, dino::tipo(dino::pesado).vida},
        {R"({"dino":1,"trex":"x"})", 0, dino::tipo(0).vida},
        {R"({"dino":0,"trex":"x"})", std::nullopt, 100},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.esc);
        // Restored for each case, since the ones before overwrite it with a creature's health.
        s.hp = 100;
        jogo("escape", Json::array(), Json{{"rnd", {{"el", 2}, {"esc", Json::parse(c.esc)}}}});
        EXPECT_EQ(s.dino.proprio, c.kind);
        EXPECT_EQ(s.hp, c.hp);
        EXPECT_TRUE(s.dino.comecou);
        // The round began "el" seconds before the message: 10 - 2 = 8.
        EXPECT_DOUBLE_EQ(s.dino.inicio, kNow - 2);
    }
}

TEST_F(Rotas, EscapeRoundStartOpensTheIntroFromItsClock) {
    struct Caso {
        float el;
        bool intro;
    };
    // The intro lasts 5 s from the start of the round and the limit is exclusive: at 4.5 s it
    // still opens, at exactly 5 it does not.
    for (const Caso& c : {Caso{0, true}, Caso{4.5f, true}, Caso{5, false}, Caso{30, false}}) {
        SCOPED_TRACE(c.el);
        // Starts each case from nothing, so an intro opened by the case before cannot pass for
        // this one's.
        s.dino = {};
        jogo("escape", Json::array(), Json{{"rnd", {{"el", c.el}, {"esc", {{"dino", 1}}}}}});
        EXPECT_EQ(s.dino.intro, c.intro);
        if (!c.intro) continue;
        // With el = 4.5 the intro began at 5.5 and its window closes at 10.5, half a second after
        // the message arrives.
        EXPECT_FLOAT_EQ(static_cast<float>(s.dino.intro_at), kNow - c.el);
        EXPECT_FLOAT_EQ(static_cast<float>(s.dino.janela), kNow - c.el + 5);
    }
    // A new round opens them again.
    s.dino.intro = false;
    // In a round message "el" and "esc" sit at the top level; in a game message they come inside
    // "rnd".
    msg(R"({"t":"round","el":1,"esc":{"dino":1}})");
    EXPECT_TRUE(s.dino.intro);
    EXPECT_FLOAT_EQ(static_cast<float>(s.dino.intro_at), kNow - 1);
}

TEST_F(Rotas, EscapeRoundEndTitlesAndScores) {
    jogo("escape");
    msg(R"({"t":"rend","win":1})");
    EXPECT_EQ(s.dino.resultado->titulo, "VITÓRIA");
    EXPECT_TRUE(s.dino.rodada);
    msg(R"({"t":"rend","win":0})");
    EXPECT_EQ(s.dino.resultado->titulo, "DERROTA");
    // Emptied by hand, so the check below shows that a round end with an unusable "win" does not
    // fill it.
    s.dino.rodada.reset();
    msg(R"({"t":"rend","win":"1"})");
    EXPECT_EQ(s.dino.resultado->titulo, "EMPATE");
    EXPECT_FALSE(s.dino.rodada);
    // An entry of the score that is not a number becomes 0 and does not spoil the other one.
    msg(R"({"t":"touch","id":"me","score":[2,"x"]})");
    EXPECT_EQ(s.score_a, 2);
    EXPECT_EQ(s.score_b, 0);
    EXPECT_EQ(s.dino.faixa.texto, "Escape!");
    msg(R"({"t":"end","ents":[]})");
    EXPECT_FALSE(s.dino.resultado);
    EXPECT_TRUE(s.dino.faixa.texto.empty());
}

// ---- Create-room message ----

TEST_F(Rotas, CreateRoomLimitsAndMapRules) {
    s.account.nick = "Ana Maria";
    struct Caso {
        const char* mode;
        const char* map;
        const char* sent;
        uint64_t kills, time;
    };
    // Limits follow the exact mode name: "Royale" gets the same 60 and 10 as deathmatch. A map the
    // mode does not take is replaced by a default. For bomb the match ignores case, keeps the name
    // as typed and needs the whole name, so "mapa03xxxxxxxxxx" becomes mapa08; for dom case
    // matters, so "MAPA-DOM1" becomes mapa-dom2.
    const Caso casos[] = {
        {"royale", "mapa05", "mapa05", 1, 20},      {"dm", "mapa05", "mapa05", 60, 10},
        {"ffa", "qualquer", "qualquer", 20, 10},    {"bomb", "MaPa03", "MaPa03", 5, 3},
        {"bomb", "mapa20", "mapa08", 5, 3},         {"bomb", "mapa03xxxxxxxxxx", "mapa08", 5, 3},
        {"natal", "mapa08", "mapa08", 50, 10},      {"natal", "mapa03", "mapa08natal", 50, 10},
        {"dom", "mapa-dom1", "mapa-dom1", 100, 10}, {"dom", "MAPA-DOM1", "mapa-dom2", 100, 10},
        {"escape", "mapa03", "mapa-fuga3", 100, 3}, {"Royale", "mapa05", "mapa05", 60, 10},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.map);
        // The mode is read from the session's own field, not from the room used by the routing
        // tests.
        s.mode = c.mode;
        const Json j = s.create_msg(c.map);
        // Doubled braces are literal ones in fmt, single ones take the arguments. The title is
        // built from the nick set above.
        const Json esperado = Json::parse(fmt::format(
            R"({{"t":"create","room":{{"title":"Sala de Ana Maria","map":"{}","mode":"{}","kills":{},"time":{}}}}})",
            c.sent, c.mode, c.kills, c.time));
        // Keys in order: the dumps are equal only then.
        EXPECT_EQ(j.dump(), esperado.dump());
    }
}
