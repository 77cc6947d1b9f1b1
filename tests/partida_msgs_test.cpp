// The match's server messages on a session without a server: the match state and the flow of
// a match, combat and remote effects, the bomb and objective passes. The session clock is set
// by the test: the session is made at monotonic 100 s and the messages arrive at 110 s, so
// "now" is 10 s.
#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/chan.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/log.h"
#include "base/settings.h"
#include "match/royale.h"
#include "online/online.h"
#include "support/sessao.h"
#include "support/tmpdir.h"
#include "ui/input.h"

using namespace qz;
using O = online::MsgOutcome;

namespace {

// Expected times are written as this value plus an offset. A test that moves the clock itself,
// such as LoadingAndGo, uses plain numbers instead.
constexpr float kNow = 10;

// Gives each test a new directory and a new session with no server behind it. Tests feed messages
// straight into on_msg0 and then read the session's fields, so nothing here depends on a network
// or on real time.
class Msgs : public ::testing::Test {
  protected:
    // The clock source outlives the fixture, so it is put back here; otherwise a time set by one
    // test would carry over into the next.
    void TearDown() override { clock::set_mono({}); }

    // The text is parsed before the session sees it, so a typing error in a test's JSON fails in
    // the parser and not in the message handling.
    O msg(const char* j) { return s.on_msg0(Json::parse(j)); }
    O msg(const std::string& j) { return s.on_msg0(Json::parse(j)); }
    O msg(const Json& j) { return s.on_msg0(j); }

    // A match state with this player ("me", team 1) and the entries of `outros`.
    O jogo(Json outros = Json::array(), Json extra = Json::object()) {
        // A "time" of 5 is in minutes: the tests that build on this state count on a match of 300
        // s.
        Json g = {{"map", "mapa03"}, {"time", 5}};
        g["ents"] = Json::array({{{"id", "me"}, {"team", 1}}});
        for (Json& e : outros)
            g["ents"].push_back(std::move(e));
        // The extra keys are written last and at the level of "game", so they can replace "map",
        // "time" or the whole "ents" list as well as add new keys.
        for (auto& [k, v] : extra.items())
            g[k] = v;
        return msg(Json{{"t", "game"}, {"you", "me"}, {"game", g}});
    }

    // Declared before the session, which is built from it: members are made in this order and
    // destroyed in reverse, so the directory outlasts the session.
    test::TmpDir dir;
    online::Online s = test::sessao_sem_servidor(dir);
};

std::string ultima(const online::Online& s) {
    // back() on an empty feed is undefined, so an empty feed gives a text that a failed comparison
    // can print.
    return s.feed.empty() ? std::string("(none)") : s.feed.back().first;
}

} // namespace

// ---- "game" ----

TEST_F(Msgs, MatchStateTable) {
    // One row is one "game" message for a new session, with `ve` checking what that session holds
    // afterwards.
    struct Caso {
        const char* nome;
        const char* msg;
        std::function<void(const online::Online&)> ve;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // An id is kept as text whatever its JSON type: 17 becomes "17", and an absent "you" becomes
    // the text "null", not an empty string.
    const Caso casos[] = {
        {"no you", R"({"t":"game","game":{}})", [](auto& s) { EXPECT_EQ(s.my_id, "null"); }},
        {"numeric you", R"({"t":"game","you":17,"game":{}})",
         [](auto& s) { EXPECT_EQ(s.my_id, "17"); }},
        {"round 0 reads as 1", R"({"t":"game","you":"me","game":{"rnd":{"n":0}}})",
         [](auto& s) { EXPECT_EQ(s.round, 1u); }},
        {"no round: 0 and the own dead entry ignored",
         R"({"t":"game","you":"me","game":{"ents":[{"id":"me","dead":1}]}})",
         [](auto& s) {
             // With no "rnd" the round is 0, and then the "dead" in the own entry is passed over:
             // the player starts alive with the full 100.
             EXPECT_EQ(s.round, 0u);
             EXPECT_FALSE(s.dead);
             EXPECT_EQ(s.hp, 100);
         }},
        {"a round and a dead own entry",
         R"({"t":"game","you":"me","game":{"rnd":{"n":4,"el":30},"time":2,
             "ents":[{"id":"me","dead":"x"}]}})",
         [](auto& s) {
             // With a round running the own death counts, and any true value will do, here the
             // text "x". The death is dated 5 s back. The end is the length of 2 minutes less the
             // 30 s already played: 10 + 120 - 30 = 100.
             EXPECT_EQ(s.round, 4u);
             EXPECT_TRUE(s.dead);
             EXPECT_EQ(s.hp, 0);
             EXPECT_FLOAT_EQ(s.death_time, kNow - 5);
             EXPECT_FLOAT_EQ(s.ends_at, kNow + 120 - 30);
         }},
        {"server end time", R"({"t":"game","now":940,"game":{"ends":1000,"time":3}})",
         [](auto& s) {
             // The end is carried over as a difference on the server's own clock: 1000 - 940 = 60
             // s from now. The subtraction needs double precision, as the next row shows: near
             // 1.7e9 neighbouring floats are 128 apart and 90.5 s would vanish. An end of 2e9, or
             // one a day ahead, is not believed, and the match then gets its full "time": 3
             // minutes give 180, 1 minute gives 60.
             EXPECT_FLOAT_EQ(s.duration, 180);
             EXPECT_FLOAT_EQ(s.ends_at, kNow + 60);
         }},
        {"server end time in double precision",
         R"({"t":"game","now":1700000000.25,"game":{"ends":1700000090.75,"time":3}})",
         [](auto& s) { EXPECT_FLOAT_EQ(s.ends_at, kNow + 90.5f); }},
        {"an end time past 2e9 keeps the length",
         R"({"t":"game","now":1999999990,"game":{"ends":2000000000,"time":3}})",
         [](auto& s) { EXPECT_FLOAT_EQ(s.ends_at, kNow + 180); }},
        {"an end a day away keeps the length",
         R"({"t":"game","now":0,"game":{"ends":86400,"time":1}})",
         [](auto& s) { EXPECT_FLOAT_EQ(s.ends_at, kNow + 60); }},
        {"waiting 3 of 8", R"({"t":"game","game":{"waiting":3,"waitOf":8}})",
         [inf](auto& s) {
             // The message counts players still awaited, the session those already there: 8 - 3 =
             // 5 of 8. The infinite alive_from means not alive yet; the "go" message gives it a
             // real time.
             ASSERT_TRUE(s.waiting);
             EXPECT_EQ(*s.waiting, (std::pair<uint64_t, uint64_t>{5, 8}));
             EXPECT_EQ(s.alive_from, inf);
         }},
        {"waiting with fewer expected",
         R"({"t":"game","game":{"waiting":9,"waitOf":-9223372036854775808}})",
         [](auto& s) {
             // When fewer are expected than awaited, the total is raised to the awaited count: 9
             // of 9 awaited leaves 0 present. This keeps the unsigned subtraction from wrapping
             // around, even with the lowest 64-bit integer as the total.
             EXPECT_EQ(*s.waiting, (std::pair<uint64_t, uint64_t>{0, 9}));
         }},
        {"not waiting", R"({"t":"game","game":{"waiting":0,"waitOf":8}})",
         [](auto& s) { EXPECT_FALSE(s.waiting); }},
        {"seasonal map on its base map", R"({"t":"game","game":{"map":"MAPA08NATAL"}})",
         [](auto& s) { EXPECT_EQ(s.map, settings::mapa_padrao); }},
        {"no map", R"({"t":"game","game":{"map":3}})",
         [](auto& s) { EXPECT_EQ(s.map, settings::mapa_padrao); }},
        {"own entry",
         R"({"t":"game","you":"me","game":{"kills":30,"score":[4,"x"],"ents":[
             {"id":"me","team":1,"rank":-4,"card":77,"nc":3,"fx":2,"vip":1,"weapon":{"w":1},
              "items":[29,"167","x"],"tfx":{"a":1.5,"b":"x"},"chara":"601001","mhp":150.9,
              "parts":{"h":1},"kit":["a",null]},
             {"id":"me","team":0}]}})",
         [](auto& s) {
             // Each field is read leniently by itself, so one bad value never costs the others: a
             // rank of -4 becomes 0, the text "167" is taken as an item while "x" is dropped, and
             // a health of 150.9 is cut to 150. The team stays 1 because the second entry with the
             // own id is skipped.
             EXPECT_EQ(s.team, 1);
             EXPECT_EQ(s.rank, 0u);
             EXPECT_EQ(s.card, "77");
             EXPECT_EQ(s.my_nc, 3u);
             EXPECT_EQ(s.my_fx, 2u);
             EXPECT_EQ(s.my_vip, 1u);
             EXPECT_EQ(s.weapon_value, Json::parse(R"({"w":1})"));
             EXPECT_EQ(s.items, (std::vector<uint64_t>{29, 167}));
             EXPECT_EQ(s.tfx.size(), 1u);
             EXPECT_EQ(s.chara, "601001");
             EXPECT_EQ(s.max_hp, 150);
             EXPECT_EQ(s.parts, Json::parse(R"({"h":1})"));
             // The kit has four places. The null second place and the two absent ones take their
             // defaults, while the "a" that was sent stays.
             EXPECT_EQ(s.kit, (std::vector<std::string>{"a", "m7", "k400", "508001"}));
             EXPECT_EQ(s.kill_limit, 30);
             EXPECT_EQ(s.score_a, 4);
             // The second score is a text that is no number, so it reads as 0 and the 4 beside it
             // is kept.
             EXPECT_EQ(s.score_b, 0);
             EXPECT_TRUE(s.remotes.empty()); // a second entry with the own id is no other player
         }},
        {"max health clamps",
         R"({"t":"game","you":"me","game":{"ents":[{"id":"me","mhp":0.5},
             {"id":"a","mhp":0.5},{"id":"b","mhp":5000},{"id":"c","mhp":"9"}]}})",
         [](auto& s) {
             // Maximum health is held between 1 and 1000 for the own player and the others alike.
             // The text "9" is not taken as a number here and gives the default 100, not 9.
             EXPECT_EQ(s.max_hp, 1);
             EXPECT_EQ(s.remotes.at("a").max_hp, 1.0f);
             EXPECT_EQ(s.remotes.at("b").max_hp, 1000.0f);
             EXPECT_EQ(s.remotes.at("c").max_hp, 100.0f);
         }},
        {"own max health 5000",
         R"({"t":"game","you":"me","game":{"ents":[{"id":"me","mhp":5000}]}})",
         [](auto& s) { EXPECT_EQ(s.max_hp, 1000); }},
        {"other players",
         R"({"t":"game","you":"me","game":{"rnd":{},"ents":[
             {"id":"a","name":"Al","nick":"x","team":-2,"chara":601,"weapon":"w1","rank":5,
              "items":[1,2],"dead":true,"kills":3,"deaths":1e10},
             {"id":"b","name":4,"nick":"Bo","team":1,"weapon":"null","dead":0}]}})",
         [](auto& s) {
             const online::Remote& a = s.remotes.at("a");
             // "name" goes before "nick", but only if it is a text: "b" has the number 4 as its
             // name, so "Bo" is taken below.
             EXPECT_EQ(a.nick, "Al");
             EXPECT_EQ(a.team, 0);
             EXPECT_EQ(a.chara, "601");
             EXPECT_EQ(a.weapon, "w1");
             EXPECT_EQ(a.rank, 5u);
             EXPECT_EQ(a.items, (std::vector<int64_t>{1, 2}));
             EXPECT_TRUE(a.dead);
             EXPECT_EQ(s.remotes.at("b").nick, "Bo");
             EXPECT_FALSE(s.remotes.at("b").dead);
             // 1e10 does not fit the 32-bit count, so the deaths read as 0 instead of a wrapped
             // number; the 3 kills beside it are kept.
             EXPECT_EQ(s.kd.at("a"), (std::pair<int32_t, int32_t>{3, 0}));
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // A new session for each row: with a shared one, a value left by an earlier row could make
        // a later check pass.
        online::Online x = test::sessao_sem_servidor(dir);
        const O o = x.on_msg0(Json::parse(c.msg));
        // Whatever the contents, the outcome asks the caller to load a world, and its map must be
        // the one the session recorded. The null check is an ASSERT because the pointer is used
        // right after it.
        const auto* lw = std::get_if<O::LoadWorld>(&o.v);
        ASSERT_NE(lw, nullptr);
        EXPECT_EQ(lw->map, x.map);
        c.ve(x);
    }
}

// A reconnect the game loop scheduled after a lost connection is not run once the server has
// sent the match state: the session is where it should be.
TEST_F(Msgs, MatchStateCancelsAScheduledReconnect) {
    // Stands in for the state the game loop leaves after a lost connection, with a reconnect due
    // in 2 s.
    s.phase = {online::SessionPhase::Playing, {}};
    s.reconnect_pending = true;
    s.reconnect_at = kNow + 2;
    s.reconnect_tries = 3;
    jogo();
    EXPECT_FALSE(s.reconnect_pending);
    // The count of tries goes back to 0 too, so the next lost connection starts counting afresh.
    EXPECT_EQ(s.reconnect_tries, 0u);
}

TEST_F(Msgs, WeaponsToLoad) {
    using V = std::vector<std::string>;
    // Bots' weapons go first, then the default primary ahead of everything; the other players'
    // weapons and kits follow in roster order, each once.
    jogo(Json::parse(R"([{"id":"a","weapon":"w1","kit":["k1","w1",null,"null",""]},
                         {"id":"b","bot":true,"weapon":"null","owner":"me"},
                         {"id":"c","bot":true,"weapon":"w2","owner":"x"},
                         {"id":"d","weapon":"w2","kit":["k2"]}])"));
    // The bots give m4a1, which "b" gets for its "null", and w2. The default primary is m4a1 as
    // well, so it stands once, in front. Then "a" adds w1 and k1, and "d" adds only k2, since w2
    // is already listed. The repeated w1, null, "null" and "" in the kit of "a" add nothing.
    EXPECT_EQ(s.weapon_loads, (V{"m4a1", "w2", "w1", "k1", "k2"}));
    EXPECT_EQ(s.bot_weapons.at("b"), "m4a1");
    EXPECT_EQ(s.bot_weapons.at("c"), "w2");
    // Only a bot whose owner is this player is run by this client; "c" belongs to "x" and is left
    // out.
    EXPECT_EQ(s.owned_bots, (std::unordered_set<std::string>{"b"}));

    // Royale: the default primary, the loot weapons, then every kit (the own one too) and the
    // list as it was.
    s.room = Json::parse(R"({"mode":"royale"})");
    Json own = Json::parse(R"({"id":"me","kit":["k0"]})");
    msg(Json{
        {"t", "game"},
        {"you", "me"},
        {"game", {{"ents", {own, {{"id", "a"}, {"weapon", "w1"}, {"kit", {"k1", "103059"}}}}}}}});
    EXPECT_EQ(s.match_mode, "royale");
    V royale = {"m4a1"};
    // The loot weapons come from the game's own list, so this expectation follows a change to that
    // list without an edit here.
    for (auto w : royale::armas())
        royale.emplace_back(w);
    // Kits come ahead of the player's weapon here: w1 was in the ordinary list, which is appended
    // last. "103059" is not named in this tail, so it may appear only among the loot weapons
    // above.
    royale.insert(royale.end(), {"k0", "k1", "w1"});
    EXPECT_EQ(s.weapon_loads, royale);

    // Gun game: the level weapons ahead of the default primary, in level order.
    s.room.reset();
    s.mode_override = "gg";
    msg(R"({"t":"game","you":"me","game":{"gg":["g1","m4a1","g3"],
            "ents":[{"id":"me","gg":1},{"id":"a","weapon":"w1"}]}})");
    EXPECT_EQ(s.match_mode, "gg");
    // m4a1 is already the second level's weapon, so it keeps that place; adding the default
    // primary must neither repeat it nor move it to the front.
    EXPECT_EQ(s.weapon_loads, (V{"g1", "m4a1", "g3", "w1"}));
    // The own entry's "gg" of 1 counts from 0, so it picks the second weapon of the list.
    EXPECT_EQ(s.modos.gg_weapon, "m4a1");
}

TEST_F(Msgs, RosterKeepsItsCap) {
    // Sends the log to the test's directory, so that its lines can be counted at the end.
    log_arquivo(dir.path());
    // 500 other players, every second one a bot, each with a weapon and a kit of its own, so that
    // no duplicate shortens the lists and the limits alone decide their sizes.
    Json ents = Json::array({{{"id", "me"}}});
    for (int i = 0; i < 500; ++i)
        ents.push_back({{"id", fmt::format("p{}", i)},
                        {"bot", i % 2 == 0},
                        {"weapon", fmt::format("w{}", i)},
                        {"kit", {fmt::format("k{}", i)}}});
    msg(Json{{"t", "game"}, {"you", "me"}, {"game", {{"ents", ents}}}});
    EXPECT_EQ(s.remotes.size(), settings::partida_max_jogadores);
    EXPECT_EQ(s.kd.size(), settings::partida_max_jogadores);
    // Only the even entries are bots, so this table may stay below its limit, while the two above
    // must reach it exactly.
    EXPECT_LE(s.bot_weapons.size(), settings::partida_max_jogadores);
    EXPECT_EQ(s.weapon_loads.size(), settings::partida_max_armas);
    // The default primary goes in front even when the list is cut, so the limit never costs the
    // player that weapon.
    EXPECT_EQ(s.weapon_loads.front(), "m4a1");
    // The limit keeps the entries that come first: "p0" is in and "p499" is out.
    EXPECT_TRUE(s.remotes.contains("p0"));
    EXPECT_FALSE(s.remotes.contains("p499"));
    // A player joining a full roster is left out; one already in it may be replaced.
    msg(R"({"t":"joined","ent":{"id":"novo","bot":true,"owner":"me"}})");
    msg(R"({"t":"joined","ent":{"id":"p1","name":"de novo"}})");
    EXPECT_FALSE(s.remotes.contains("novo"));
    // "p1" is already in the roster, so replacing it does not raise the count and is allowed at
    // the limit.
    EXPECT_EQ(s.remotes.at("p1").nick, "de novo");
    EXPECT_EQ(s.remotes.size(), settings::partida_max_jogadores);
    // Kills of unknown players count nowhere once the table is full; the feed still shows them.
    msg(R"({"t":"kill","killer":"x1","victim":"x2"})");
    // A kill normally makes table entries for unknown ids, which would let a stream of invented
    // ids grow the table without end.
    EXPECT_FALSE(s.kd.contains("x1"));
    EXPECT_EQ(s.kd.size(), settings::partida_max_jogadores);
    // One line per message, not one per player.
    const std::string l = test::read_file(dir / "jogo.log");
    size_t n = 0;
    // The next search starts one character past the last find, so each occurrence counts once and
    // the loop moves forward.
    for (size_t p = l.find("online: \"game\""); p != std::string::npos;
         p = l.find("online: \"game\"", p + 1))
        ++n;
    // Hundreds of players were left out, but each of the two limits reports once for the whole
    // message.
    EXPECT_EQ(n, 2u); // players, weapons
}

// ---- the flow of a match ----

TEST_F(Msgs, LoadingAndGo) {
    // Progress counts only while the match is waiting; without that, this message must not start a
    // wait.
    msg(R"({"t":"loadp","n":2,"of":8})");
    EXPECT_FALSE(s.waiting);
    EXPECT_EQ(s.alive_from, 0);
    jogo(Json::array(), {{"waiting", 3}, {"waitOf", 8}});
    msg(R"({"t":"loadp","n":6,"of":-8})");
    // The new counts replace the old pair as sent, with no subtraction as in the match state: 6
    // present, and the negative total reads as 0.
    EXPECT_EQ(*s.waiting, (std::pair<uint64_t, uint64_t>{6, 0}));
    // The clock moves on 2 s, so "now" is 12 and a start time taken from "go" cannot be mistaken
    // for an earlier one.
    clock::set_mono([] { return 112.0; });
    msg(R"({"t":"go","left":90})");
    EXPECT_FALSE(s.waiting);
    EXPECT_EQ(s.alive_from, 12);
    // "left" counts from now: 12 + 90 = 102.
    EXPECT_FLOAT_EQ(s.ends_at, 102);
    // A second go: nothing was waiting, so the own player's start stays.
    clock::set_mono([] { return 115.0; });
    msg(R"({"t":"go"})");
    EXPECT_EQ(s.alive_from, 12);
    // This "go" has no "left", so the end stays at 102 instead of being worked out again at second
    // 15.
    EXPECT_FLOAT_EQ(s.ends_at, 102);
}

TEST_F(Msgs, Spawn) {
    jogo(Json::parse(R"([{"id":"a","mhp":150},{"id":"bot","bot":true,"owner":"me"}])"));
    net::StEnt e;
    e.id = "bot";
    // Gives the bot one state by way of the local feed; "a" gets one below as if from the network.
    // The spawn must treat the two differently.
    s.feed_local(e);
    e.id = "a";
    s.remotes.at("a").push(1, e, 0.1f);
    // Everything a spawn has to undo is set first; otherwise the checks below would hold without
    // any message.
    for (auto& [id, r] : s.remotes) {
        r.dead = true;
        r.hp = 0;
        r.helmet_hit = true;
    }
    s.dead = true;
    s.hp = 0;
    // Neither the default 100 nor the health of any other player here, so the refill must come
    // from the own maximum.
    s.max_hp = 120;

    struct Caso {
        std::vector<uint64_t> items;
        float protect;
    };
    // Item 29 alone lengthens the protection from 3 s to 4, and holding 167 besides does not add
    // another second.
    for (const Caso& c : {Caso{{}, kNow + 3}, Caso{{29}, kNow + 4}, Caso{{5, 167, 29}, kNow + 4}}) {
        s.items = c.items;
        msg(R"({"t":"spawn","id":"me"})");
        EXPECT_FALSE(s.dead);
        EXPECT_TRUE(s.respawned);
        EXPECT_EQ(s.hp, 120);
        EXPECT_FLOAT_EQ(s.protect_until, c.protect);
        // The player counts as alive only half a second after the spawn message, while the
        // protection already runs from now.
        EXPECT_FLOAT_EQ(s.alive_from, kNow + 0.5f);
    }

    msg(R"({"t":"spawn","id":"a"})");
    msg(R"({"t":"spawn","id":"bot"})");
    const online::Remote& a = s.remotes.at("a");
    EXPECT_FALSE(a.dead);
    // The states of a player run elsewhere are dropped at a spawn, since they still describe the
    // life that ended.
    EXPECT_TRUE(a.snaps.empty());
    EXPECT_EQ(a.hp, 150);
    EXPECT_FALSE(a.helmet_hit);
    // Another player's protection is a plain 3 s.
    EXPECT_FLOAT_EQ(a.shield_until, kNow + 3);
    const online::Remote& b = s.remotes.at("bot");
    EXPECT_FALSE(b.dead);
    EXPECT_EQ(b.snaps.size(), 1u); // this client runs it: its states are kept
    // No "mhp" was sent for the bot, so it comes back with the default maximum of 100.
    EXPECT_EQ(b.hp, 100);
    // Only bots this client runs are queued for a respawn here; "a" spawned as well and is not in
    // the list.
    EXPECT_EQ(s.bot_respawns, (std::vector<std::string>{"bot"}));
}

TEST_F(Msgs, Round) {
    jogo(Json::parse(R"([{"id":"a"},{"id":"bot","bot":true,"owner":"me"}])"));
    // A grenade in flight, there to be removed when the round starts.
    s.nades.push_back({});
    s.round = 3;
    s.waiting = std::pair<uint64_t, uint64_t>{1, 2};
    s.remotes.at("a").dead = true;
    s.remotes.at("a").frames = 9;
    // A negative "el" is a countdown: the round begins in 5 s. With no "n", the round goes up by
    // one, from 3 to 4.
    msg(R"({"t":"round","el":-5,"score":[2]})");
    EXPECT_EQ(s.round, 4u);
    EXPECT_FLOAT_EQ(s.round_go, kNow + 5);
    // The countdown is added to the length: 10 + 300 + 5 = 315, so the round keeps its full 5
    // minutes once it begins.
    EXPECT_FLOAT_EQ(s.ends_at, kNow + 300 + 5); // "time" 5 minutes
    EXPECT_TRUE(s.round_restart);
    EXPECT_TRUE(s.nades.empty());
    // A new round puts an entry with an empty id and no author in the queue of broken objects,
    // where a "brk" message puts the id of one object.
    EXPECT_EQ(s.breaks.back().id, "");
    EXPECT_FALSE(s.breaks.back().by);
    EXPECT_FALSE(s.waiting);
    EXPECT_TRUE(s.respawned);
    EXPECT_EQ(s.score_a, 2);
    EXPECT_EQ(s.score_b, 0);
    EXPECT_FALSE(s.remotes.at("a").dead);
    EXPECT_EQ(s.remotes.at("a").frames, 0u);
    EXPECT_FLOAT_EQ(s.remotes.at("a").shield_until, kNow + 3);
    EXPECT_EQ(s.bot_respawns, (std::vector<std::string>{"bot"}));

    // A started round; a match state without a length counts three minutes.
    s.game = Json::object();
    msg(R"({"t":"round","n":7,"el":20})");
    EXPECT_EQ(s.round, 7u);
    // A round already under way starts now, not 20 s ago; the time played shows only in the end:
    // 10 + 180 - 20 = 170.
    EXPECT_FLOAT_EQ(s.round_go, kNow);
    EXPECT_FLOAT_EQ(s.ends_at, kNow + 180 - 20);
}

TEST_F(Msgs, PlayersComeAndGo) {
    jogo(Json::parse(R"([{"id":"a","team":0},{"id":"b","team":1}])"));
    // From a joining player the identity, team and maximum health are taken. The weapon, items and
    // "dead" sent with them are passed over, so the player starts alive and empty-handed; 2000 is
    // clamped to 1000.
    msg(R"({"t":"joined","ent":{"id":"c","nick":"Cy","team":1,"mhp":2000,"weapon":"w9",
            "items":[3],"dead":true}})");
    // The own id must never enter the table of other players, whatever name comes with it.
    msg(R"({"t":"joined","ent":{"id":"me","name":"not me"}})");
    msg(R"({"t":"joined","ent":{"id":"bot","bot":true,"owner":"me","weapon":""}})");
    const online::Remote& c = s.remotes.at("c");
    EXPECT_EQ(c.nick, "Cy");
    EXPECT_EQ(c.max_hp, 1000.0f);
    EXPECT_EQ(c.weapon, "");
    EXPECT_TRUE(c.items.empty());
    EXPECT_FALSE(c.dead);
    EXPECT_FALSE(s.remotes.contains("me"));
    // An empty weapon gives a bot the default primary, as "null" does in the match state.
    EXPECT_EQ(s.bot_weapons.at("bot"), "m4a1");
    EXPECT_TRUE(s.owned_bots.contains("bot"));

    net::StEnt e;
    e.id = "c";
    s.remotes.at("c").push(1, e, 0.1f);
    msg(R"({"t":"hide","id":"c"})");
    // Hiding drops the stored states, so there is nothing left to draw the player from, but the
    // player stays in the roster.
    EXPECT_TRUE(s.remotes.at("c").snaps.empty());

    // Swaps sides for everyone, the own player included, by turning 0 into 1 and 1 into 0. The
    // score is taken in the order sent, not swapped again here.
    msg(R"({"t":"cfswap","score":[1,2]})");
    EXPECT_EQ(s.team, 0);
    EXPECT_EQ(s.remotes.at("a").team, 1);
    EXPECT_EQ(s.remotes.at("b").team, 0);
    EXPECT_EQ(s.score_a, 1);
    EXPECT_EQ(s.score_b, 2);
    // Without a score the sides still change, so a second message brings the own team back to 1.
    msg(R"({"t":"cfswap"})");
    EXPECT_EQ(s.team, 1);

    // Bots move to whoever the server names as host.
    msg(R"({"t":"host","id":"a"})");
    // The host runs all the bots, so naming another player takes them from this client, whatever
    // "owner" said when they joined.
    EXPECT_TRUE(s.owned_bots.empty());
    msg(R"({"t":"host","id":"me"})");
    EXPECT_EQ(s.owned_bots, (std::unordered_set<std::string>{"bot"}));

    msg(R"({"t":"gone","id":"bot"})");
    EXPECT_TRUE(s.owned_bots.empty());
    // A player who leaves goes from every table; a bot left in owned_bots would still be run by
    // this client.
    EXPECT_FALSE(s.remotes.contains("bot"));
}

TEST_F(Msgs, EndBuildsTheResult) {
    s.room = Json::parse(R"({"mode":"tdm"})");
    jogo();
    // Even numbers are "rkres" and odd ones "evres", so the last of each kind are 18 and 19.
    for (int i = 0; i < 20; ++i)
        msg(Json{{"t", i % 2 ? "evres" : "rkres"}, {"i", i}});
    // Results that arrive before the end wait in a queue of limited length.
    EXPECT_EQ(s.pending_results.size(), settings::partida_max_resultados);
    // Set so that the end has something to undo: the result is shown to a living player.
    s.dead = true;
    msg(R"({"t":"end","ents":[{"id":"x","kills":1},{"id":"me","kills":2,"up":true,"rank":9}],
            "score":[5,6]})");
    ASSERT_TRUE(s.result);
    const online::Resultado& r = *s.result;
    EXPECT_EQ(ultima(s), "Fim da partida");
    EXPECT_TRUE(s.pending_results.empty());
    EXPECT_FALSE(s.dead);
    EXPECT_EQ(r.mode, "tdm");
    EXPECT_EQ(r.map, "mapa03");
    EXPECT_EQ(r.team, 1);
    // The 9 is the "rank" of the own entry, which also has "up" set; the entry of "x" has neither.
    EXPECT_EQ(r.rank_up, 9);
    ASSERT_EQ(r.rows.size(), 2u);
    // The own row comes first although it was sent second, behind a player with fewer kills.
    EXPECT_TRUE(r.rows[0].me);
    // The newest message of each kind is the one used, so a full queue has to give up its oldest
    // entries and not refuse new ones.
    EXPECT_EQ((*r.rk)["i"], 18);
    EXPECT_EQ((*r.ev)["i"], 19);
    // This is the raw monotonic clock, not the session's time of 10 s, so it must not be compared
    // with fields such as ends_at.
    EXPECT_DOUBLE_EQ(r.created, 110.0);
    // The next match state drops it.
    jogo();
    // `r` refers into this result and must not be used after the match state that drops it.
    EXPECT_FALSE(s.result);
}

// Texts from the server are laid out every frame they show: nicks, chat and feed lines are cut
// to 32, 200 and 256 characters when they arrive, by whole characters, whatever their bytes.
TEST_F(Msgs, ServerTextsAreCutByWholeCharactersWhenTheyArrive) {
    // The repeated characters take two bytes ("ñ"), three ("€") and four ("😀") in UTF-8, so a
    // limit counted in bytes would give shorter texts or split a character.
    auto vezes = [](std::string_view c, size_t n) {
        std::string r;
        for (size_t i = 0; i < n; ++i)
            r += c;
        return r;
    };
    // The message is built when the row runs, and `texto` picks the one field of the session that
    // should hold the cut text.
    struct Caso {
        const char* nome;
        std::function<Json()> msg;
        std::function<std::string(const online::Online&)> texto;
        std::string esperado;
    };
    // 40 characters are 80 bytes. The cut leaves 32 characters, which is 64 bytes.
    const std::string nick40 = vezes("ñ", 40), nick32 = vezes("ñ", 32);
    const Caso casos[] = {
        {"a nick of a player who joins",
         [&] {
             return Json{{"t", "joined"}, {"ent", {{"id", "p"}, {"name", nick40}}}};
         },
         [](const auto& s) { return s.remotes.at("p").nick; }, nick32},
        {"a nick in the match state",
         [&] {
             return Json{{"t", "game"},
                         {"you", "me"},
                         {"game", {{"ents", {{{"id", "p"}, {"nick", nick40}}}}}}};
         },
         [](const auto& s) { return s.remotes.at("p").nick; }, nick32},
        {"a nick that fits exactly",
         [&] {
             return Json{{"t", "joined"}, {"ent", {{"id", "p"}, {"name", nick32}}}};
         },
         [](const auto& s) { return s.remotes.at("p").nick; }, nick32},
        {"a nick of the result",
         [&] {
             return Json{{"t", "end"}, {"ents", {{{"id", "p"}, {"name", vezes("€", 20000)}}}}};
         },
         [](const auto& s) { return s.result->rows.at(0).nick; }, vezes("€", 32)},
        {"a chat line's nick",
         [&] {
             return Json{{"t", "chat"}, {"nick", nick40}, {"text", "oi"}};
         },
         [](const auto& s) { return s.chat.back().nick; }, nick32},
        {"a chat line's text",
         [&] {
             return Json{{"t", "chat"}, {"nick", "n"}, {"text", vezes("😀", 250)}};
         },
         [](const auto& s) { return s.chat.back().text; }, vezes("😀", 200)},
        {"the last chat, from the cut parts",
         [&] {
             // The nick and the text are cut before they are joined, so the line may hold 32 + 2 +
             // 200 characters, more than either limit alone.
             return Json{{"t", "chat"}, {"nick", nick40}, {"text", vezes("a", 201)}};
         },
         [](const auto& s) { return s.last_chat; }, nick32 + ": " + vezes("a", 200)},
        {"a server error shown as a chat line",
         [&] {
             return Json{{"t", "error"}, {"text", vezes("é", 300)}};
         },
         [](const auto& s) { return s.chat.back().text; }, vezes("é", 200)},
        {"a feed line made from a long own nick",
         [&] {
             // A nick of 300 characters fills the line's 256 by itself, so the arrow and the
             // second name are cut away.
             return Json{{"t", "kill"}, {"killer", "me"}, {"victim", "me"}};
         },
         [](const auto& s) { return s.feed.back().first; }, vezes("ã", 256)},
    };
    jogo();
    // Set directly, so this nick never went through the cut to 32 and only the limit on feed lines
    // can shorten it.
    s.account.nick = vezes("ã", 300);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Every row starts while playing, whatever phase the row before it left; the "end" message
        // stands in the middle of the table.
        s.phase.kind = online::SessionPhase::Playing;
        msg(c.msg());
        EXPECT_EQ(c.texto(s), c.esperado);
    }
}

// ---- combat ----

TEST_F(Msgs, Kill) {
    // Each row is one kill on a new session. The expected line, death kind, weapon and counts come
    // from the same message, so a row shows how one odd field affects all four.
    struct Caso {
        const char* nome;
        const char* msg;
        // Two names around the arrow, then "(HS)" for a head hit, then "@" and the weapon number
        // when it is not 0. An unknown or empty id gives an empty name but keeps the arrow.
        std::string linha;
        // 'B' for a weapon of the bomb kind goes before the 'H' of a head hit: the row with
        // 10410007 has "head" set and still expects 'B'. With no killer, or with the victim as
        // killer, it is 'H'; otherwise 'A'.
        char letra;                        // the victim's death kind
        std::optional<std::string> killer; // as the victim's remote records it
        // A "w" that is absent or no number, such as "m4", falls back to the weapon the killer
        // holds, here 31. A "w" that reads as zero, even "-0", is an answer and gets no fallback.
        uint64_t arma;
        // Always the counts of "a" and then of "b", whoever the message names, so a self-kill can
        // show that "a" gained nothing. A server count replaces the own one only if it is whole:
        // "kn" 5 is taken, while "vd" 9.5 is passed over and 3 + 1 = 4 stands.
        std::pair<int32_t, int32_t> kd_killer, kd_victim;
    };
    // "a" and "b" start with 2 kills and 3 deaths each; "a" holds weapon "31".
    const Caso casos[] = {
        {"headshot with a weapon",
         R"({"t":"kill","killer":"a","victim":"b","head":true,"w":"7"})",
         "Al  >  Bo  (HS)  @7",
         'H',
         "a",
         7,
         {3, 3},
         {2, 4}},
        {"weapon of the bomb kind",
         R"({"t":"kill","killer":"a","victim":"b","head":true,"w":10410007})",
         "Al  >  Bo  (HS)  @10410007",
         'B',
         "a",
         10410007,
         {3, 3},
         {2, 4}},
        {"just past the bomb kind",
         R"({"t":"kill","killer":"a","victim":"b","w":"500000"})",
         "Al  >  Bo  @500000",
         'A',
         "a",
         500000,
         {3, 3},
         {2, 4}},
        {"no killer",
         R"({"t":"kill","killer":"","victim":"b"})",
         "  >  Bo",
         'H',
         std::nullopt,
         0,
         {2, 3},
         {2, 4}},
        {"own death by oneself",
         R"({"t":"kill","killer":"b","victim":"b","w":"x"})",
         "Bo  >  Bo",
         'H',
         std::nullopt,
         0,
         {2, 3},
         {2, 4}},
        {"the killer's weapon",
         R"({"t":"kill","killer":"a","victim":"b","w":"m4"})",
         "Al  >  Bo  @31",
         'A',
         "a",
         31,
         {3, 3},
         {2, 4}},
        {"weapon 0 is not shown",
         R"({"t":"kill","killer":"a","victim":"b","w":"-0"})",
         "Al  >  Bo",
         'A',
         "a",
         0,
         {3, 3},
         {2, 4}},
        {"counts from the server",
         R"({"t":"kill","killer":"a","victim":"b","kn":5,"vd":9.5})",
         "Al  >  Bo  @31",
         'A',
         "a",
         31,
         {5, 3},
         {2, 4}},
        {"unknown players",
         R"({"t":"kill","killer":"u","victim":"v","kn":1})",
         "  >  ",
         'A',
         std::nullopt,
         0,
         {2, 3},
         {2, 3}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // A new session for each row puts the counts back to 2 and 3 and empties the death marks,
        // of which exactly one is expected below.
        s = test::sessao_sem_servidor(dir);
        jogo(Json::parse(R"([{"id":"a","name":"Al","weapon":"31","kills":2,"deaths":3},
                             {"id":"b","name":"Bo","kills":2,"deaths":3}])"));
        online::Remote& b = s.remotes.at("b");
        // A kill this client predicted and a hit still unconfirmed: the server's word must clear
        // both.
        b.kill_predicted = 1;
        b.pending_hits = {1.0f};
        b.pos = {1, 2, 3};
        b.chara_slot = 4;
        // Every other victim is a creature of the escape mode.
        b.dino_kind = (&c - &casos[0]) % 2 ? std::optional<uint8_t>(1) : std::nullopt;
        msg(c.msg);
        EXPECT_EQ(ultima(s), c.linha);
        EXPECT_EQ(s.kd.at("a"), c.kd_killer);
        EXPECT_EQ(s.kd.at("b"), c.kd_victim);
        // A line without "Bo" means that "b" was not the victim, so nothing about "b" is checked.
        if (std::string(c.linha).find("Bo") == std::string::npos) continue;
        EXPECT_TRUE(b.dead);
        EXPECT_EQ(b.kill_predicted, 0u);
        EXPECT_TRUE(b.pending_hits.empty());
        EXPECT_EQ(b.death_letter, c.letra);
        EXPECT_EQ(b.killer, c.killer);
        EXPECT_EQ(b.weapon_no, c.arma);
        ASSERT_EQ(s.death_marks.size(), 1u);
        // The mark is 1.4 above the victim's position: 2 + 1.4 = 3.4.
        EXPECT_EQ(s.death_marks[0].pos, glm::vec3(1, 3.4f, 3));
        // The character sounds choose the cry by the victim's model and kind.
        EXPECT_EQ(s.death_marks[0].body, std::optional<uint64_t>(4));
        EXPECT_EQ(s.death_marks[0].dino, b.dino_kind.has_value());
    }
    // Unknown players get entries from zero.
    EXPECT_EQ(s.kd.at("u"), (std::pair<int32_t, int32_t>{1, 0}));
    EXPECT_EQ(s.kd.at("v"), (std::pair<int32_t, int32_t>{0, 1}));
}

TEST_F(Msgs, OwnDeathAndKillCam) {
    jogo(Json::parse(R"([{"id":"a","name":"Al","weapon":"x"}])"));
    // A weapon of the bomb kind, used further down when a kill by the own player names none.
    s.weapon = "410001";
    msg(R"({"t":"kill","killer":"a","victim":"me","w":"12","kc":1})");
    EXPECT_EQ(ultima(s), "Al  >  ana  @12");
    EXPECT_TRUE(s.dead);
    EXPECT_EQ(s.hp, 0);
    EXPECT_FLOAT_EQ(s.death_time, kNow);
    EXPECT_EQ(s.last_killer, "a");
    ASSERT_EQ(s.death_marks.size(), 1u);
    // The own death gets a mark without a position, where another player's mark has one.
    EXPECT_FALSE(s.death_marks[0].pos);
    ASSERT_TRUE(s.killcam_request);
    EXPECT_EQ(s.killcam_request->killer, "a");
    // The kill-cam gets the same letter as the death kind, as a number, and the weapon as the text
    // that was sent.
    EXPECT_EQ(s.killcam_request->kind, uint32_t{'A'});
    EXPECT_EQ(s.killcam_request->weapon, "12");

    // The own weapon stands in for a missing one; without "kc" there is no kill-cam.
    s.killcam_request.reset();
    msg(R"({"t":"kill","killer":"me","victim":"a"})");
    EXPECT_EQ(ultima(s), "ana  >  Al  @410001");
    EXPECT_EQ(s.remotes.at("a").death_letter, 'B');
    msg(R"({"t":"kill","killer":"me","victim":"me","kc":0})");
    // A "kc" of 0 counts as none, so the request cleared above stays empty.
    EXPECT_FALSE(s.killcam_request);
    msg(R"({"t":"kill","killer":"","victim":"me","kc":2,"head":false})");
    ASSERT_TRUE(s.killcam_request);
    // No killer gives 'H' even though "head" is false, and no weapon is borrowed from anyone.
    EXPECT_EQ(s.killcam_request->kind, uint32_t{'H'});
    EXPECT_EQ(s.killcam_request->weapon, "");
}

TEST_F(Msgs, Health) {
    jogo(Json::parse(R"([{"id":"a","mhp":100},{"id":"b"}])"));
    s.hp = 100;
    s.remotes.at("b").pos = {4, 0, 4};
    // A drop in the own health records the old and new values, and also the attacker's position,
    // from which the direction of the damage can be shown.
    msg(R"({"t":"hp","id":"me","hp":70,"from":"b"})");
    EXPECT_EQ(s.hp, 70);
    ASSERT_EQ(s.damage_events.size(), 1u);
    EXPECT_EQ(s.damage_events[0].old_hp, 100);
    EXPECT_EQ(s.damage_events[0].new_hp, 70);
    EXPECT_EQ(s.damage_events[0].from, "b");
    EXPECT_EQ(s.damage_sources, (std::vector<glm::vec3>{{4, 0, 4}}));
    // 69.2 rounds up to 70, the health already held, so there is no drop and no event.
    msg(R"({"t":"hp","id":"me","hp":69.2,"from":"z"})");
    EXPECT_EQ(s.hp, 70); // rounded up: no damage
    EXPECT_EQ(s.damage_events.size(), 1u);
    msg(R"({"t":"hp","id":"me","hp":-3.5,"from":"z","heal":true})");
    // Rounding up goes toward zero below zero, so -3.5 becomes -3 and not -4.
    EXPECT_EQ(s.hp, -3);
    EXPECT_EQ(s.damage_sources.size(), 1u); // "z" is nobody here
    EXPECT_EQ(s.heals, (std::vector<std::string>{"me"}));
    msg(R"({"t":"hp","id":"me","hp":"80"})");
    // A health sent as a text is no number here, and the old value stays.
    EXPECT_EQ(s.hp, -3);

    // An own hit the server confirms: the predicted hit goes, and the prediction with it.
    online::Remote& a = s.remotes.at("a");
    // The state after this client fired two hits and took them for a kill: dead by its own
    // prediction, with both hits unconfirmed.
    a.pos = {1, 0, 1};
    a.dead = true;
    a.kill_predicted = 1;
    a.killer = "me";
    a.pending_hits = {1.0f, 2.0f};
    // Each confirmation of an own hit takes one entry off pending_hits. The first leaves one, so
    // the predicted death has to stand even though the server reports 40.
    msg(R"({"t":"hp","id":"a","hp":40,"from":"me"})");
    EXPECT_EQ(a.pending_hits.size(), 1u);
    EXPECT_TRUE(a.dead); // a hit is still on its way
    msg(R"({"t":"hp","id":"a","hp":30,"from":"me","helm":true})");
    EXPECT_TRUE(a.pending_hits.empty());
    // No hit is left and the server reports 30, so the predicted death is withdrawn together with
    // its killer.
    EXPECT_FALSE(a.dead);
    EXPECT_EQ(a.kill_predicted, 0u);
    EXPECT_FALSE(a.killer);
    EXPECT_EQ(a.hp, 30);
    EXPECT_TRUE(a.helmet_hit);
    EXPECT_TRUE(s.hit_marks.empty()); // the own hits are marked where they are fired
    // Someone else's hit is marked; healing and a missing value are not.
    msg(R"({"t":"hp","id":"a","hp":20,"from":"b"})");
    msg(R"({"t":"hp","id":"a","hp":90,"from":"b"})");
    msg(R"({"t":"hp","id":"a","from":"b"})");
    // Only the fall from 30 to 20 by "b" leaves a mark, 1.2 above the player's position. The rise
    // from 20 to 90 leaves none, and the message without "hp" changes nothing.
    EXPECT_EQ(s.hit_marks, (std::vector<glm::vec3>{{1, 1.2f, 1}}));
    EXPECT_EQ(a.hp, 90);
    // A server death is no prediction: health above 0 does not undo it.
    a.dead = true;
    msg(R"({"t":"hp","id":"a","hp":50,"from":"me"})");
    // kill_predicted is 0 by now, and that is what marks this death as the server's.
    EXPECT_TRUE(a.dead);
}

TEST_F(Msgs, RemoteEffects) {
    jogo(Json::parse(R"([{"id":"a"}])"));
    // An animation message whose clip name has `n` bytes.
    auto up = [](size_t n) {
        // The suffix takes four of the bytes, so `n` must be at least 4; a smaller value would
        // wrap the unsigned subtraction into a huge length.
        return Json{{"t", "fx"}, {"k", "up"}, {"id", "a"}, {"a", std::string(n - 4, 'x') + ".q8a"}}
            .dump();
    };
    // The three counts say which queue should receive the effect: at most one entry in one of
    // them, and none if the message is refused.
    struct Caso {
        const char* nome;
        std::string msg;
        size_t radio, nades, fx;
        bool protegido; // "a" keeps its spawn protection
    };
    const Caso casos[] = {
        {"own echo", R"({"t":"fx","from":"me","k":"radio","id":"a","r":3})", 0, 0, 0, true},
        {"radio 0", R"({"t":"fx","k":"radio","id":"a","r":0})", 0, 0, 0, true},
        {"radio 40", R"({"t":"fx","k":"radio","id":"a","r":40})", 0, 0, 0, true},
        {"radio 39", R"({"t":"fx","k":"radio","id":"a","r":39})", 1, 0, 0, true},
        {"own radio", R"({"t":"fx","k":"radio","id":"me","r":3})", 0, 0, 0, true},
        {"shot without a direction", R"({"t":"fx","k":"shot","id":"a","o":[1,2,3]})", 0, 0, 0,
         false},
        {"shot", R"({"t":"fx","k":"shot","id":"a","w":5,"o":[1,2,3],"d":[0,0,2]})", 0, 0, 1, false},
        {"grenade without a velocity", R"({"t":"fx","k":"nade","id":"a","p":[1,2,3]})", 0, 0, 0,
         false},
        {"grenade",
         R"({"t":"fx","k":"nade","id":"a","p":[1,2,3],"v":[0,1,0],"w":"x","sl":5,"med":1})", 0, 1,
         0, false},
        {"clip of 5 bytes", R"({"t":"fx","k":"up","id":"a","a":"x.q8a"})", 0, 0, 1, true},
        {"clip of 3 bytes", R"({"t":"fx","k":"up","id":"a","a":"q8a"})", 0, 0, 0, true},
        {"clip of 80 bytes", up(80), 0, 0, 0, true},
        {"clip of 79 bytes", up(79), 0, 0, 1, true},
        {"clip of another kind", R"({"t":"fx","k":"up","id":"a","a":"xxxx.q8s"})", 0, 0, 0, true},
        {"another kind", R"({"t":"fx","k":"dance","id":"a"})", 0, 0, 0, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The queues are emptied before each row, not after it, so the last row's result is what
        // the checks below the loop start from.
        s.radio_queue.clear();
        s.nades.clear();
        s.remote_fx.clear();
        // Any time later than 0 would do: a lost protection reads as 0, a kept one as this same
        // number.
        s.remotes.at("a").shield_until = 13;
        msg(c.msg);
        EXPECT_EQ(s.radio_queue.size(), c.radio);
        EXPECT_EQ(s.nades.size(), c.nades);
        EXPECT_EQ(s.remote_fx.size(), c.fx);
        EXPECT_EQ(s.remotes.at("a").shield_until, c.protegido ? 13.0f : 0.0f);
    }
    msg(R"({"t":"fx","k":"shot","id":"a","w":5,"o":[1,2,3],"d":[0,0,2]})");
    // The table's last row queued nothing, so this shot is entry 0 and the next two are 1 and 2.
    // Reordering the table changes that.
    const auto& shot = std::get<online::RemoteFx::Shot>(s.remote_fx.at(0).v);
    EXPECT_EQ(shot.at, kNow); // no clock for this sender: at once
    EXPECT_EQ(shot.weapon, "5");
    // The direction is scaled to length 1, so [0,0,2] gives (0,0,1).
    EXPECT_EQ(shot.dir, glm::vec3(0, 0, 1));
    msg(R"({"t":"fx","k":"shot","id":"a","o":[1,2,3],"d":[0,0,0]})");
    // A vector of length 0 has no direction. Dividing by its length would give NaN, so it stays
    // zero, and the shot is queued all the same.
    EXPECT_EQ(std::get<online::RemoteFx::Shot>(s.remote_fx.at(1).v).dir, glm::vec3(0));
    // Each 3e38 fits in a float but its square does not, so the length comes out infinite; this
    // case also gives the zero vector.
    msg(R"({"t":"fx","k":"shot","id":"a","o":[1,2,3],"d":[3e38,3e38,0]})");
    EXPECT_EQ(std::get<online::RemoteFx::Shot>(s.remote_fx.at(2).v).dir, glm::vec3(0));
    msg(R"({"t":"fx","k":"nade","id":"a","p":[1,2,3],"v":[0,1,0],"w":"42","sl":4})");
    // The weapon text "42" is read as a number, and the absent "med" means false.
    EXPECT_EQ(s.nades.at(0).item, 42);
    EXPECT_EQ(s.nades.at(0).slot, 4);
    EXPECT_FALSE(s.nades.at(0).medical);

    msg(R"({"t":"brk","id":"porta","d":30.5,"by":"a"})");
    msg(R"({"t":"brk","id":7})");
    // At least two, not exactly two: entries from earlier messages may still be queued, so the
    // checks look at the last pair.
    ASSERT_GE(s.breaks.size(), 2u);
    const auto& b1 = s.breaks[s.breaks.size() - 2];
    const auto& b2 = s.breaks.back();
    EXPECT_EQ(b1.id, "porta");
    EXPECT_EQ(b1.dmg, 30.5f);
    EXPECT_EQ(b1.by, "a");
    // The number 7 becomes the text "7"; the absent damage reads as 0 and the absent author stays
    // empty.
    EXPECT_EQ(b2.id, "7");
    EXPECT_EQ(b2.dmg, 0);
    EXPECT_FALSE(b2.by);
}

// ---- the bomb pass ----

TEST_F(Msgs, BombPlantedAndRoundEnd) {
    jogo(Json::parse(R"([{"id":"a"}])"));
    const bomba::Bomba& b = s.bomba;
    msg(R"({"t":"planted","pos":[1,2]})");
    // Two coordinates are not a position, so the whole message is refused, where the dog tags in
    // KillConfirmed fill the gap with 0.
    EXPECT_FALSE(b.bomb_planted);
    EXPECT_TRUE(b.sounds.empty());
    msg(R"({"t":"planted","pos":[1,2,3]})");
    EXPECT_TRUE(b.bomb_planted);
    // A planted bomb goes off after 42.5 s.
    EXPECT_FLOAT_EQ(b.explode_at, kNow + 42.5f);
    EXPECT_EQ(b.banner.text, "A bomba foi ativada");
    EXPECT_FLOAT_EQ(b.banner.until, kNow + 3);
    ASSERT_EQ(b.sounds.size(), 2u);
    EXPECT_EQ(b.sounds[0].path, "sound/weapon/c4/wm_c4_installed.wav");
    // The device is heard from where it lies; the announcer that follows has no position and so
    // sounds the same everywhere.
    EXPECT_EQ(b.sounds[0].pos, glm::vec3(1, 2, 3));
    EXPECT_EQ(b.sounds[1].path, "/static/game/snd/mv_ann_bomb_plated.wav");
    EXPECT_FALSE(b.sounds[1].pos);

    // The round ends by the explosion: its sound 0.5 above the bomb.
    msg(R"({"t":"rend","type":"bombfire","win":0,"score":[3,1]})");
    ASSERT_EQ(b.sounds.size(), 4u);
    EXPECT_EQ(b.sounds[2].path, "sound/weapon/c4/wm_c4_explosion.wav");
    EXPECT_EQ(b.sounds[2].pos, glm::vec3(1, 2.5f, 3));
    EXPECT_EQ(b.sounds[3].path, "/static/game/snd/mv_ann_bomb_exploded.wav");
    EXPECT_FALSE(b.bomb_planted);
    EXPECT_TRUE(b.round_over);
    EXPECT_EQ(b.banner.text, "O objetivo foi destruído");
    // Team 0 won and the own player is in team 1, hence the defeat.
    EXPECT_EQ(b.result_title->text, "DERROTA");
    EXPECT_EQ(s.score_a, 3);
    // Without a planted bomb the explosion is flat.
    msg(R"({"t":"rend","type":"bombfire"})");
    // The round's end above already cleared the bomb, so there is no place left to take the sound
    // from.
    EXPECT_FALSE(b.sounds[4].pos);

    struct Caso {
        const char* msg;
        const char* banner; // the previous one, "x", when the type gives none
        const char* titulo;
        // True for a win, false for a defeat, empty for a draw.
        std::optional<bool> marca;
    };
    // The title comes from "win" and the banner from "type". A "win" of 1 is the own team. An
    // absent one is a draw, and so is 1.0, because it is not written as an integer; 2 is somebody
    // else's win, yet it names no beaten team for the banner.
    const Caso casos[] = {
        {R"({"t":"rend","type":"alldeath","win":1})", "Time vermelho foi totalmente derrotado",
         "VITÓRIA", true},
        {R"({"t":"rend","type":"alldeath","win":0})", "Time azul foi totalmente derrotado",
         "DERROTA", false},
        {R"({"t":"rend","type":"alldeath"})", "x", "EMPATE", std::nullopt},
        {R"({"t":"rend","type":"alldeath","win":2})", "x", "DERROTA", false},
        {R"({"t":"rend","type":"timeout","win":1.0})", "O objetivo foi protegido", "EMPATE",
         std::nullopt},
        {R"({"t":"rend","type":"uninstall","win":1})", "A bomba foi desarmada", "VITÓRIA", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.msg);
        // A marker text, so that a row whose message sets no banner can be told from one that sets
        // it.
        s.bomba.banner.text = "x";
        msg(c.msg);
        EXPECT_EQ(b.banner.text, c.banner);
        ASSERT_TRUE(b.result_title);
        EXPECT_EQ(b.result_title->text, c.titulo);
        EXPECT_FLOAT_EQ(b.result_title->until, kNow + 5);
        EXPECT_EQ(b.round_result.has_value(), c.marca.has_value());
        // The mark exists only when there was a winner, so it is read only in those rows.
        if (c.marca) {
            EXPECT_EQ(b.round_result->won, *c.marca);
        }
    }
}

TEST_F(Msgs, BombRoundAndButtons) {
    jogo(Json::parse(R"([{"id":"a"}])"));
    s.remotes.at("a").pos = {5, 0, 5};
    bomba::Bomba& b = s.bomba;
    msg(R"({"t":"arm","id":"a","on":true})");
    msg(R"({"t":"arm","id":"me","on":true})");
    msg(R"({"t":"disarm","id":"a","on":true})");
    EXPECT_EQ(b.arming, (std::unordered_set<std::string>{"a"}));
    EXPECT_EQ(b.defusing, (std::unordered_set<std::string>{"a"}));
    // Three messages and one sound: another player's arming is heard, the own echo is not taken at
    // all, and defusing is recorded without a button sound.
    ASSERT_EQ(b.sounds.size(), 1u);
    EXPECT_EQ(b.sounds[0].path, "sound/weapon/c4/wm_c4_button.wav");
    EXPECT_EQ(b.sounds[0].pos, glm::vec3(5, 0, 5));
    EXPECT_EQ(b.sounds[0].volume, 0.8f);
    msg(R"({"t":"arm","id":"zz","on":true})");
    // The position of "zz" is unknown, so the sound is still played but without a place.
    EXPECT_FALSE(b.sounds.back().pos);
    msg(R"({"t":"arm","id":"a"})");
    // An absent "on" reads as false and means the button was let go.
    EXPECT_FALSE(b.arming.contains("a"));

    // A countdown: the mission banner lasts until 3 s after the round's start.
    b.result_title = bomba::Titulo{"x", true, 1};
    msg(R"({"t":"round","el":-4})");
    EXPECT_EQ(b.banner.text, "Missão : Domine áreas-alvo");
    // 4 s of countdown and 3 s more: 10 + 4 + 3 = 17.
    EXPECT_FLOAT_EQ(b.banner.until, kNow + 7);
    EXPECT_FLOAT_EQ(b.round_start, kNow + 4);
    EXPECT_FALSE(b.result_title);
    EXPECT_TRUE(b.arming.empty());
    EXPECT_EQ(b.sounds.back().path, "/static/game/snd/mv_ann_start_mission_2.wav"); // 10000 ms
    // The mission text depends on the own side: team 1 was told to hold the areas, team 0 is told
    // to destroy them.
    s.team = 0;
    msg(R"({"t":"round","el":12})");
    EXPECT_EQ(b.banner.text, "Missão : Destrua áreas-alvo");
    // This round began 12 s ago, so counting the 3 s from its start would leave a banner already
    // over; they count from now.
    EXPECT_FLOAT_EQ(b.banner.until, kNow + 3);

    // A match state in the middle of a planted round.
    msg(R"({"t":"game","you":"me","game":{"rnd":{"el":20,"over":true,"bomb":{"pos":[7,8,9],"left":11}}}})");
    // Sounds still queued belong to what happened before this state and are dropped.
    EXPECT_TRUE(b.sounds.empty());
    EXPECT_TRUE(b.round_over);
    EXPECT_FLOAT_EQ(b.round_start, kNow - 20);
    EXPECT_TRUE(b.bomb_planted);
    EXPECT_EQ(b.bomb_pos, glm::vec3(7, 8, 9));
    EXPECT_FLOAT_EQ(b.explode_at, kNow + 11);
    msg(R"({"t":"end"})");
    EXPECT_FALSE(b.bomb_planted);
    msg(R"({"t":"game","you":"me","game":{"rnd":{"bomb":{"pos":[7,8,9]}}}})");
    // A bomb without "left" has no known explosion time, so it is not taken as planted.
    EXPECT_FALSE(b.bomb_planted);
}

// ---- the objective pass ----

TEST_F(Msgs, GunGame) {
    // Sixteen levels, numbered 0 to 15, so the knife notice is due at 15.
    Json gg = Json::array();
    for (int i = 0; i < 16; ++i)
        gg.push_back(fmt::format("g{}", i));
    jogo(Json::parse(R"([{"id":"a","name":"Al"},{"id":"bot","bot":true,"owner":"me"}])"),
         {{"gg", gg}});
    const modos::Modos& o = s.modos;
    EXPECT_TRUE(o.active);
    // The own entry has no "gg", so the level is 0 and the first weapon applies.
    EXPECT_EQ(o.gg_weapon, "g0");
    EXPECT_TRUE(o.gg_initial);
    msg(R"({"t":"gg","id":"a","lvl":14})");
    // Level 14 is one short of the last, so nobody is told yet.
    EXPECT_TRUE(s.feed.empty());
    msg(R"({"t":"gg","id":"a","lvl":15})");
    EXPECT_EQ(ultima(s), "! Al está na faca!");
    msg(R"({"t":"gg","id":"me","lvl":15,"w":"g15","down":true})");
    EXPECT_EQ(o.gg_level, 15u);
    EXPECT_EQ(o.gg_weapon, "g15");
    EXPECT_FALSE(o.gg_initial);
    EXPECT_TRUE(o.gg_down);
    // Still one line, the one for "a": the own arrival at the last level is not announced in the
    // feed.
    EXPECT_EQ(s.feed.size(), 1u);
    msg(R"({"t":"gg","id":"bot","lvl":3,"w":"g3"})");
    // The new weapon goes into the bots' table only if the player is a bot; "a" is a person and
    // gets no entry there.
    EXPECT_EQ(s.bot_weapons.at("bot"), "g3");
    msg(R"({"t":"gg","id":"a","lvl":4,"w":"g4"})");
    EXPECT_FALSE(s.bot_weapons.contains("a"));

    // The own level from the match state, past the last level.
    msg(Json{{"t", "game"},
             {"you", "me"},
             {"game", {{"gg", {"x", "y"}}, {"ents", {{{"id", "me"}, {"gg", 9}}}}}}});
    EXPECT_EQ(s.modos.gg_level, 9u);
    // Level 9 of a list of two: the level is kept as sent, and the weapon is the last one, so the
    // list is never read past its end.
    EXPECT_EQ(s.modos.gg_weapon, "y");
}

TEST_F(Msgs, Domination) {
    jogo(Json::array(), {{"dom", Json::parse(R"([{"n":"A"},{"n":"B","r":6,"o":1},{"n":"C"}])")},
                         {"tags", Json::array()}});
    const modos::Modos& o = s.modos;
    // The state also carries an empty "tags" list; the zones decide the hint.
    EXPECT_EQ(
        o.hint,
        "DOMINAÇÃO: capture e segure as zonas A, B e C. Pontos vêm das zonas, não dos abates");
    ASSERT_EQ(o.zones.size(), 3u);
    // There is no zone 7, so neither a feed line nor a banner appears.
    msg(R"({"t":"dom","cap":[[7,0]]})");
    EXPECT_TRUE(s.feed.empty());
    EXPECT_EQ(o.banner.text, "");
    msg(R"({"t":"dom","cap":[[1,1]],"score":[10,20]})");
    EXPECT_EQ(ultima(s), "BLUE capturou B");
    // Team 1 is the own team, so its capture is worded as a gain; the next message has team 0 take
    // a zone and is worded as a loss.
    EXPECT_EQ(o.banner.text, "ZONA B CAPTURADA");
    EXPECT_FLOAT_EQ(o.banner.until, kNow + 1.5f);
    EXPECT_EQ(s.score_b, 20);
    msg(R"({"t":"dom","cap":[[0],[-1,1],["2",1],[]]})");
    // An entry without a team reads as team 0. The ones behind it, with index -1, a text for an
    // index and nothing at all, must leave A as the last zone named.
    EXPECT_EQ(ultima(s), "RED capturou A");
    EXPECT_EQ(o.banner.text, "PERDEMOS A ZONA A");

    // The entries belong to the zones by position, each as owner, progress and contested. The
    // fourth has no zone and is passed over.
    msg(R"({"t":"dom","z":[[1,0.5,1],[],[9999999999,"x"],[0]]})");
    EXPECT_EQ(o.zones[0].owner, 1);
    EXPECT_FLOAT_EQ(o.zones[0].progress, 0.5f);
    EXPECT_TRUE(o.zones[0].contested);
    // An empty entry leaves the zone without an owner, written as -1, although "B" was held by
    // team 1 before. An owner too large for the field ends the same way.
    EXPECT_EQ(o.zones[1].owner, -1);
    EXPECT_EQ(o.zones[2].owner, -1);
    EXPECT_EQ(o.zones[2].progress, 0);
    EXPECT_FALSE(o.zones[2].contested);

    msg(R"({"t":"domz","dom":[{"n":"Z"}]})");
    EXPECT_EQ(ultima(s), "Zonas da Dominação atualizadas pelo GM");
    // The list is replaced as a whole, not merged: one zone is left of three.
    ASSERT_EQ(o.zones.size(), 1u);
    EXPECT_EQ(o.zones[0].name, "Z");
}

TEST_F(Msgs, KillConfirmed) {
    jogo(Json::parse(R"([{"id":"a","name":"Al"}])"),
         {{"tags", Json::parse(R"([{"id":"t1","p":[1,2,3],"team":1},{"id":"t2","p":[4]}])")}});
    modos::Modos& o = s.modos;
    EXPECT_EQ(o.hint, "KILL CONFIRMED: pegue as plaquetas dos inimigos para pontuar;\nas do seu "
                      "time negam o ponto deles");
    ASSERT_EQ(o.tags.size(), 2u);
    EXPECT_EQ(o.tags.at("t1").pos, glm::vec3(1, 2, 3));
    // Coordinates that are absent read as 0, so [4] gives (4, 0, 0).
    EXPECT_EQ(o.tags.at("t2").pos, glm::vec3(4, 0, 0));
    msg(R"({"t":"ktake","id":"t1","by":"a","conf":true,"score":[1,0]})");
    EXPECT_EQ(ultima(s), "Al confirmou uma kill");
    // Another player took the tag, so only the feed speaks of it; the banner is for the own
    // player's pickups.
    EXPECT_EQ(o.banner.text, "");
    EXPECT_FALSE(o.tags.contains("t1"));
    EXPECT_EQ(s.score_a, 1);
    msg(R"({"t":"ktake","id":"t2","by":"me"})");
    // An absent "conf" means the point was denied.
    EXPECT_EQ(ultima(s), "ana negou uma kill");
    EXPECT_EQ(o.banner.text, "KILL NEGADA");
    msg(R"({"t":"ktag","id":"t3","p":[1,"x"],"team":0})");
    // A coordinate that is no number reads as 0 as well and does not lose the tag.
    EXPECT_EQ(o.tags.at("t3").pos, glm::vec3(1, 0, 0));
    msg(R"({"t":"kgone","id":"t3"})");
    // The two tags that were taken and the one that expired must all be gone.
    EXPECT_TRUE(o.tags.empty());

    // The state of another match, with no objective, clears it all.
    jogo();
    // This match state has no zones, tags or weapon list, so no objective from the last match may
    // stay on the screen.
    EXPECT_FALSE(s.modos.active);
    EXPECT_EQ(s.modos.hint, "");
}

TEST(Modos, ZonesAndTruth) {
    modos::Modos o;
    o.zonas(Json::parse(R"([{}, {"n":5,"p":[1,2,3],"r":"x","h":2,"o":0,"pr":0.3}])"));
    ASSERT_EQ(o.zones.size(), 2u);
    // An empty object still makes a zone, filled with the defaults: radius 4, height 1.8 and no
    // owner.
    EXPECT_EQ(o.zones[0].name, "?");
    EXPECT_EQ(o.zones[0].radius, 4);
    EXPECT_FLOAT_EQ(o.zones[0].height, 1.8f);
    EXPECT_EQ(o.zones[0].owner, -1);
    // The number 5 is not turned into a name, unlike ids, which become text.
    EXPECT_EQ(o.zones[1].name, "?");
    EXPECT_EQ(o.zones[1].pos, glm::vec3(1, 2, 3));
    EXPECT_EQ(o.zones[1].owner, 0);
    EXPECT_FLOAT_EQ(o.zones[1].progress, 0.3f);
    // A value that is not an array clears the zones instead of keeping the old ones.
    o.zonas(Json("x"));
    EXPECT_TRUE(o.zones.empty());
    Json muitas = Json::array();
    // Far more than the limit; the first ones are kept up to it and the rest is left out.
    for (int i = 0; i < 1000; ++i)
        muitas.push_back(Json::object());
    o.zonas(muitas);
    EXPECT_EQ(o.zones.size(), settings::partida_max_zonas);

    // The same rule as in JavaScript: zero, null, false and the empty text are false. The text "0"
    // is true, and so are an empty array and an empty object, so a flag sent as a text counts as
    // set whatever number it spells.
    const std::pair<const char*, bool> casos[] = {
        {"null", false}, {"false", false}, {"true", true}, {"0", false},
        {"0.0", false},  {"-1", true},     {"0.5", true},  {"\"\"", false},
        {"\"0\"", true}, {"[]", true},     {"{}", true},   {"18446744073709551615", true}};
    for (auto [j, v] : casos)
        EXPECT_EQ(input::verdade(Json::parse(j)), v) << j;
}
