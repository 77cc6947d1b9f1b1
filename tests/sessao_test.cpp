// The multiplayer session against the fixture game server: log-in, the lobby and room
// messages, resuming on another server and the battle hops. A small driver stands in for the
// frame's network phase: messages into on_msg0, a Connect into reconnect.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

#include "base/clock.h"
#include "base/json.h"
#include "base/log.h"
#include "net/dominios.h"
#include "net/net.h"
#include "online/online.h"
#include "store/conta.h"
#include "support/game.h"
#include "support/tmpdir.h"

using namespace qz;
using namespace std::chrono_literals;
using P = online::SessionPhase;
using O = online::MsgOutcome;

namespace {

// Secrets the log must never show.
constexpr const char* kSid = "sid-S-4471";
constexpr const char* kTok = "tok-T2-9083";
// The token the account starts with. A welcome brings kTok instead, so the two show whether the
// stored or the issued token is in use.
constexpr const char* kTokVelho = "tok-T1-5520";
constexpr const char* kPw = "senha-QZ-3318";
constexpr const char* kChave = "chave-K-6262";

// A script step for the fixture server that sends j as one text message; the data is the
// serialized string, not the object.
Json texto(const Json& j) {
    return Json{{"do", "text"}, {"data", j.dump()}};
}

// Without a room argument the message still has "room", set to null, which is not the same as
// leaving the key out.
Json welcome(std::string_view sid, const Json& room = nullptr) {
    return {{"t", "welcome"}, {"sid", sid}, {"tok", kTok}, {"nick", "n"}, {"room", room}};
}

// Runs a session against the fixture server: inicia starts it, conduz feeds it the messages that
// arrived, and recebidos shows what the server got from it. Nothing the server sends reaches the
// session's state until conduz, or a test doing the same work, takes it from the queue.
class Sessoes : public ::testing::Test {
  protected:
    void SetUp() override {
        // The log goes to the test's own folder, where TearDown searches it.
        log_arquivo(dir_.path());
        dominios::Lista l;
        l.d = {"qz.test"};
        dominios::instala(l, "qz.test");
        ::setenv("QZ_SERVER", g_.wss("/ws").c_str(), 1);
        // Values left in the shell that runs the tests would change the hello message.
        for (const char* v : {"QZ_LOGIN", "QZ_PW", "QZ_REG", "QZ_TESTE_WS"})
            ::unsetenv(v);
    }
    void TearDown() override {
        // The session goes first so that its network threads end. They may still write to the log,
        // so the search below waits until none is alive, for at most 10 s.
        s_.reset();
        const auto fim = std::chrono::steady_clock::now() + 10s;
        while (net::threads_vivas() > 0 && std::chrono::steady_clock::now() < fim)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(net::threads_vivas(), 0);
        const std::string l = log_texto();
        // Checked after each test of this fixture, so a new message or log line that leaks a
        // secret fails wherever it is exercised.
        for (const char* s : {kSid, kTok, kTokVelho, kPw, kChave})
            EXPECT_EQ(l.find(s), std::string::npos) << "the log shows " << s << "\n" << l;
        for (const char* v : {"QZ_SERVER", "QZ_LOGIN", "QZ_PW", "QZ_REG"})
            ::unsetenv(v);
        dominios::reset_para_teste();
    }

    std::string log_texto() const { return test::read_file(dir_ / "jogo.log"); }
    // Read from disk each time, so a comparison with it proves that the account was saved and not
    // just changed in memory.
    conta::Account conta() const { return conta::Account::load(dir_.path()); }

    // Replaces any earlier session, so references returned by a previous call are dead afterwards.
    // The pairing code is optional; without it the hello carries the stored token.
    online::Online& inicia(std::optional<std::string> pair = std::nullopt) {
        s_.emplace(online::Online::start(
            dir_.path(), {.nick = "ana", .tok = kTokVelho, .dev = "d1"}, std::move(pair)));
        return *s_;
    }

    // The frame's network phase until `ok` holds (false after the time-out).
    // A bound on the wait, not a timing check: a chain of secure connections to the fixture
    // takes seconds on a loaded machine under the sanitizers.
    bool conduz(const std::function<bool()>& ok, std::chrono::milliseconds limite = 30s) {
        const auto fim = std::chrono::steady_clock::now() + limite;
        // The condition is tested before a message is taken, so the messages behind the one that
        // met it stay queued for the next call. If it already holds, nothing is read.
        while (!ok()) {
            if (std::chrono::steady_clock::now() > fim) return false;
            // The short time-out brings the loop back to the condition and the deadline even when
            // the server is silent.
            auto in = s_->net.rx.recv_timeout(5ms);
            if (!in) continue;
            if (auto* m = std::get_if<net::In::Msg>(&in->v)) {
                O o = s_->on_msg0(std::move(m->j));
                // The reconnect must come before the push below: c points into o, which is moved
                // from there.
                if (auto* c = std::get_if<O::Connect>(&o.v)) s_->reconnect(c->url, c->key);
                saidas_.push_back(std::move(o));
            } else if (auto* t = std::get_if<net::In::Text>(&in->v)) {
                s_->drop_text = t->s;
            }
        }
        return true;
    }
    // Returns at once if the session is already in phase k, so to see the same phase reached twice
    // a test must change it in between.
    bool ate_fase(P::Kind k) {
        return conduz([&] { return s_->phase.kind == k; });
    }
    // Waits until the server saw `n` messages on its connection `i` (of this test's host).
    std::vector<std::string> recebidos(size_t i, size_t n) {
        EXPECT_TRUE(g_.espera([&](const auto& c) { return c.size() > i && c[i].msgs.size() >= n; }))
            << "connection " << i << " with " << n << " messages";
        auto c = g_.conns();
        // A missing connection gives an empty list; the callers use at(), which then throws
        // instead of reading out of bounds.
        return c.size() > i ? c[i].textos() : std::vector<std::string>{};
    }

    test::TmpDir dir_;
    test::Game g_;
    // Declared after the folder and the server, so it is destroyed before them even if TearDown
    // did not get to reset it.
    std::optional<online::Online> s_;
    std::vector<O> saidas_;
};

} // namespace

TEST_F(Sessoes, LoginMessage) {
    // The part shared by the cases without a developer login. It ends in a comma, ready for the
    // "tok" or "pair" that closes the object. The text is compared whole, so the order of the keys
    // counts.
    const std::string base =
        R"({"t":"hello","nick":"ana","login":"","pw":"","plat":"mobile","cross":false,)"
        R"("dev":"d1","fp":"","sts":1,"bin":1,)";
    struct Caso {
        const char* nome;
        std::vector<std::pair<const char*, const char*>> env;
        std::optional<std::string> pair;
        std::string esperado;
    };
    // A pairing code takes the place of the stored token. A developer login needs both QZ_LOGIN
    // and a valid QZ_PW, and then neither token nor code is sent, even if a code was given. QZ_REG
    // counts when it is set, even to an empty string, but adds its two fields only together with
    // that login.
    const Caso casos[] = {
        {"stored token", {}, {}, base + R"("tok":"tok-T1-5520"})"},
        {"pairing code", {}, "P-77", base + R"("pair":"P-77"})"},
        {"developer login and registration",
         {{"QZ_LOGIN", "dev1"}, {"QZ_PW", kPw}, {"QZ_REG", ""}},
         {},
         R"({"t":"hello","nick":"dev1","login":"dev1","pw":"senha-QZ-3318","plat":"mobile",)"
         R"("cross":false,"dev":"d1","fp":"","sts":1,"bin":1,"register":1,)"
         R"("email":"dev1@registro.qz.test"})"},
        {"developer login without registration",
         {{"QZ_LOGIN", "dev1"}, {"QZ_PW", kPw}},
         "P-77",
         R"({"t":"hello","nick":"dev1","login":"dev1","pw":"senha-QZ-3318","plat":"mobile",)"
         R"("cross":false,"dev":"d1","fp":"","sts":1,"bin":1})"},
        {"login alone changes nothing",
         {{"QZ_LOGIN", "dev1"}, {"QZ_REG", ""}},
         {},
         base + R"("tok":"tok-T1-5520"})"},
        {"a password that is not UTF-8 counts as unset",
         {{"QZ_LOGIN", "dev1"}, {"QZ_PW", "\xff"}},
         {},
         base + R"("tok":"tok-T1-5520"})"},
    };
    // The server lives through all the cases and each session opens one connection, so the case
    // number is also the connection's index.
    size_t i = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        for (auto [k, v] : c.env)
            ::setenv(k, v, 1);
        online::Online& s = inicia(c.pair);
        EXPECT_EQ(s.phase.kind, P::Connecting);
        EXPECT_EQ(recebidos(i, 1).at(0), c.esperado);
        // The hello has been seen by now, so clearing the variables cannot alter it. Left set,
        // they would carry over into the next case.
        s_.reset();
        for (auto [k, v] : c.env)
            ::unsetenv(k);
        ++i;
    }
}

TEST_F(Sessoes, LobbyRoomAndRefusals) {
    // "open" is sent as soon as the client connects; under "on" the key is the "t" of a client
    // message and the value the answer. The test can thus draw out a server message by sending a
    // made-up one such as "quero".
    g_.script("/ws", {{"open", {texto(welcome(kSid))}},
                      {"on",
                       {{"quero", {texto({{"t", "room"}, {"room", {{"id", 3}}}})}},
                        {"sai", {texto({{"t", "kicked"}})}},
                        {"dup", {texto({{"t", "dup"}, {"text", ""}})}},
                        {"nega", {texto({{"t", "authfail"}})}}}}});
    online::Online& s = inicia();
    ASSERT_TRUE(ate_fase(P::Lobby));
    EXPECT_EQ(s.sid, kSid);
    EXPECT_EQ(s.account.nick, "n");
    // Message 0 is the hello; the request for the room list follows once the welcome has been
    // handled.
    EXPECT_EQ(recebidos(0, 2).at(1), R"({"t":"rooms"})");
    EXPECT_EQ(conta().tok, kTok);
    EXPECT_EQ(conta().nick, "n");
    EXPECT_EQ(conta().dev, "d1");
    // The welcome is also passed on to the lobby's queue.
    ASSERT_EQ(s.lobby_queue.size(), 1u);
    EXPECT_EQ(s.lobby_queue[0]["t"], "welcome");

    s.net.send({{"t", "quero"}});
    ASSERT_TRUE(ate_fase(P::Room));
    EXPECT_EQ(s.room, Json::parse(R"({"id":3})"));

    // Set by hand so that the kick has something to clear.
    s.ready = true;
    s.net.send({{"t", "sai"}});
    ASSERT_TRUE(ate_fase(P::Lobby));
    EXPECT_FALSE(s.room);
    EXPECT_FALSE(s.ready);
    // Index 4, after hello, rooms, quero, sai: coming back to the lobby asks for the room list
    // again.
    EXPECT_EQ(recebidos(0, 5).at(4), R"({"t":"rooms"})");

    s.net.send({{"t", "dup"}});
    ASSERT_TRUE(ate_fase(P::Failed));
    // The server's text was empty and stays so, with no default wording put in its place.
    EXPECT_EQ(s.phase.text, "");
    EXPECT_EQ(conta().tok, kTok); // a duplicate keeps the token

    // Without this the phase would still be Failed and the wait below would return before the
    // refusal had been handled.
    s.phase = {};
    s.net.send({{"t", "nega"}});
    ASSERT_TRUE(ate_fase(P::Failed));
    EXPECT_EQ(s.phase.text, "Acesso recusado.");
    // A refusal clears the token in memory and on disk, unlike the duplicate above, while the nick
    // is kept.
    EXPECT_EQ(s.account.tok, "");
    EXPECT_EQ(conta().tok, "");
    EXPECT_EQ(conta().nick, "n");
}

TEST_F(Sessoes, ResumeOnAnotherServer) {
    g_.script("/ws", {{"open", {texto(welcome(kSid))}}});
    // b1: the session was not flagged resumed, so it asks to get back into the match.
    g_.script("/b1", {{"open", {texto(welcome(kSid, nullptr))}}});
    // b2 and b3: resumed by the game loop, with the same session and with another.
    g_.script("/b2", {{"open", {texto(welcome(kSid))}}});
    g_.script("/b3", {{"open", {texto(welcome("sid-nova"))}}});
    online::Online& s = inicia();
    ASSERT_TRUE(ate_fase(P::Lobby));
    // State from before the drop, planted to show what a reconnect keeps, the room and the
    // remotes, and what it resets, the phase and its text.
    s.remotes["r1"].nick = "rita";
    s.room = Json{{"id", 9}};
    s.phase = {P::Failed, "caiu"};

    s.reconnect(g_.wss("/b1"), kChave);
    // These hold as soon as reconnect returns, before any message from the new server is handled.
    EXPECT_EQ(s.phase.kind, P::Resuming);
    EXPECT_EQ(s.phase.text, "");
    EXPECT_EQ(s.url, g_.wss("/b1"));
    EXPECT_EQ(s.battle_key, kChave);
    // Two things are awaited, the new connection and the end of the old one, as nothing fixes
    // which the server notices first.
    ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 2 && !c[0].end.is_null(); }));
    EXPECT_TRUE(g_.conns()[0].end.contains("close")) << g_.conns()[0].end.dump();
    const Json resume = Json::parse(recebidos(1, 1).at(0));
    EXPECT_EQ(g_.conns()[1].path, "/b1");
    EXPECT_EQ(resume["t"], "resume");
    EXPECT_EQ(resume["sid"], kSid);
    // The resume carries the token from the welcome, not the one the session started with.
    EXPECT_EQ(resume["tok"], kTok);
    EXPECT_EQ(resume["nick"], "n");
    EXPECT_EQ(resume["dev"], "d1");
    EXPECT_EQ(resume["bk"], kChave);

    // A welcome in the Resuming phase, with resumed unset, leads to Rejoining and to the "ingame"
    // message checked next.
    ASSERT_TRUE(ate_fase(P::Rejoining));
    EXPECT_EQ(recebidos(1, 2).at(1), R"({"t":"ingame"})");
    EXPECT_EQ(s.room, Json::parse(R"({"id":9})")); // "room": null keeps the room
    EXPECT_EQ(s.remotes.at("r1").nick, "rita");

    s.reconnect(g_.wss("/b2"), std::nullopt);
    // Set after reconnect, yet in time: the welcome waits in the queue until conduz takes it.
    s.resumed = true;
    s.reconnect_tries = 3;
    // The phase stays Resuming on this path, so the cleared flag is the sign that the welcome was
    // handled.
    ASSERT_TRUE(conduz([&] { return !s.resumed; }));
    EXPECT_FALSE(Json::parse(recebidos(2, 1).at(0)).contains("bk"));
    ASSERT_FALSE(s.feed.empty());
    EXPECT_EQ(s.feed.back().first, "Conexão restabelecida");
    EXPECT_EQ(s.reconnect_tries, 0u);
    EXPECT_EQ(s.phase.kind, P::Resuming);
    // The same sid came back, so the caller has nothing to do; below, a different sid gives
    // NewSession. The last outcome belongs to that welcome because conduz stores it before testing
    // the condition again.
    EXPECT_TRUE(std::holds_alternative<O::Nothing>(saidas_.back().v));

    s.reconnect(g_.wss("/b3"), std::nullopt);
    s.resumed = true;
    ASSERT_TRUE(conduz([&] { return !s.resumed; }));
    EXPECT_TRUE(std::holds_alternative<O::NewSession>(saidas_.back().v));
    EXPECT_EQ(s.sid, "sid-nova");
    EXPECT_EQ(s.phase.kind, P::Resuming);
    // Neither resumed welcome was answered: the next message the server sees is this one.
    s.net.send({{"t", "marca"}});
    EXPECT_EQ(recebidos(3, 2).at(1), R"({"t":"marca"})");
    // The server on /b2 got the resume and nothing else.
    EXPECT_EQ(g_.conns()[2].textos().size(), 1u);
}

TEST_F(Sessoes, TwoBattleHops) {
    // A message that sends the client to another server: u is the address to connect to and k the
    // key it must present there.
    const auto battle = [&](std::string_view path, std::string_view k) {
        return texto({{"t", "battle"}, {"battle", {{"u", g_.wss(path)}, {"k", k}}}});
    };
    g_.script("/ws", {{"open", {texto(welcome(kSid))}}});
    // Answers with a battle message straight away, without a welcome, which starts the first hop.
    g_.script("/volta", {{"open", {battle("/b", kChave)}}});
    g_.script("/b",
              {{"open", {texto(welcome(kSid))}}, {"on", {{"ingame", {battle("/b2", "K2")}}}}});
    // Offers a third hop and then sends an error. The error is a marker: once its text shows up,
    // the battle message before it has been handled as well.
    g_.script(
        "/b2",
        {{"open", {texto(welcome(kSid))}},
         {"on", {{"ingame", {battle("/b3", "K3"), texto({{"t", "error"}, {"text", "fim"}})}}}}});
    online::Online& s = inicia();
    ASSERT_TRUE(ate_fase(P::Lobby));
    s.reconnect(g_.wss("/volta"), std::nullopt);
    ASSERT_TRUE(conduz([&] { return s.error_text == "fim"; }));
    // The third offer changed nothing: the count stays at 2 and the address at /b2.
    EXPECT_EQ(s.hops, 2u);
    EXPECT_EQ(s.url, g_.wss("/b2"));
    EXPECT_EQ(s.phase.kind, P::Rejoining);
    // The last outcome is the error's, so the one before it belongs to the third battle message:
    // Nothing, where a followed hop gives Connect.
    EXPECT_TRUE(std::holds_alternative<O::Nothing>(saidas_.at(saidas_.size() - 2).v));

    const auto cs = g_.conns();
    // In order /ws, /volta, /b and /b2, with none to /b3.
    ASSERT_EQ(cs.size(), 4u);
    EXPECT_EQ(cs[2].path, "/b");
    // The key from each battle message comes back as "bk" in the resume sent to that server.
    EXPECT_EQ(Json::parse(cs[2].textos().at(0))["bk"], kChave);
    EXPECT_EQ(cs[3].path, "/b2");
    EXPECT_EQ(Json::parse(cs[3].textos().at(0))["bk"], "K2");
    const std::string l = log_texto();
    // The log names the address and the hop's number but not the key, which TearDown searches for.
    EXPECT_NE(l.find("net: partida no servidor de batalha " + g_.wss("/b") + " (ida 1)\n"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("net: partida no servidor de batalha " + g_.wss("/b2") + " (ida 2)\n"),
              std::string::npos);
    EXPECT_EQ(l.find("(ida 3)"), std::string::npos);
}

// ---- One match played by the fixture server (tests/fixtures/game/transcripts/partida.json) ----

namespace {

// JSON has no number for infinity, so it is written as the string "inf", which the transcript can
// state as well. The sign is lost.
Json seg(float t) {
    return std::isinf(t) ? Json("inf") : Json(t);
}

// The session values a match's messages change, as the transcript names them.
Json vista(const online::Online& s) {
    Json v = Json::object();
    v["my_id"] = s.my_id;
    v["team"] = s.team;
    v["hp"] = s.hp;
    v["max_hp"] = s.max_hp;
    v["dead"] = s.dead;
    v["respawned"] = s.respawned;
    v["round_restart"] = s.round_restart;
    v["round"] = s.round;
    v["score"] = {s.score_a, s.score_b};
    // An absent optional becomes null, here and below, so that its key exists in both snapshots
    // and a change shows up as a value.
    v["waiting"] = s.waiting ? Json{s.waiting->first, s.waiting->second} : Json();
    v["map"] = s.map;
    v["match_mode"] = s.match_mode;
    v["alive_from"] = seg(s.alive_from);
    v["protect_until"] = seg(s.protect_until);
    v["ends_at"] = seg(s.ends_at);
    v["round_go"] = seg(s.round_go);
    v["death_time"] = seg(s.death_time);
    v["last_killer"] = s.last_killer;
    v["kit"] = s.kit;
    v["weapon_loads"] = s.weapon_loads;
    v["remotes"] = Json::object();
    for (const auto& [id, r] : s.remotes)
        v["remotes"][id] = {{"nick", r.nick},
                            {"team", r.team},
                            {"hp", r.hp},
                            {"max_hp", r.max_hp},
                            {"dead", r.dead},
                            {"weapon", r.weapon},
                            {"killer", r.killer ? Json(*r.killer) : Json()},
                            {"letter", std::string(1, r.death_letter)},
                            {"weapon_no", r.weapon_no}};
    v["kd"] = Json::object();
    for (const auto& [id, k] : s.kd)
        v["kd"][id] = {k.first, k.second};
    std::vector<std::string> donos(s.owned_bots.begin(), s.owned_bots.end());
    // Sorted so that the comparison does not depend on the order in which the container yields its
    // elements; arming and tags get the same treatment.
    std::ranges::sort(donos);
    v["owned_bots"] = donos;
    v["bot_weapons"] = Json::object();
    for (const auto& [id, w] : s.bot_weapons)
        v["bot_weapons"][id] = w;
    v["bot_respawns"] = s.bot_respawns;
    v["feed"] = Json::array();
    // Texts only: the second member of the entry is left out, so a change in it goes unnoticed.
    for (const auto& [t, at] : s.feed)
        v["feed"].push_back(t);
    v["breaks"] = Json::array();
    for (const auto& b : s.breaks)
        v["breaks"].push_back({b.id, b.dmg, b.by ? Json(*b.by) : Json()});
    v["radio"] = Json::array();
    for (const auto& r : s.radio_queue)
        v["radio"].push_back({r.id, r.r});
    // Compared by count alone, like pending_results below; the contents are not checked.
    v["remote_fx"] = s.remote_fx.size();
    v["damage_events"] = Json::array();
    for (const auto& d : s.damage_events)
        v["damage_events"].push_back({d.old_hp, d.new_hp, d.from});
    // The kind is turned into a one-letter string, since a bare char would enter the JSON as a
    // number.
    v["killcam"] = s.killcam_request
                       ? Json{s.killcam_request->killer,
                              std::string(1, static_cast<char>(s.killcam_request->kind)),
                              s.killcam_request->weapon}
                       : Json();
    v["pending_results"] = s.pending_results.size();
    if (s.result) {
        const online::Resultado& r = *s.result;
        Json linhas = Json::array(), eu = Json::array();
        for (const auto& l : r.rows) {
            // Ids in row order, so the ranking itself is checked, with the rows marked as the
            // player's own listed apart.
            linhas.push_back(l.id);
            if (l.me) eu.push_back(l.id);
        }
        v["result"] = {{"rows", linhas},
                       {"me", eu},
                       {"score", r.score},
                       {"mode", r.mode},
                       {"map", r.map},
                       {"rank_up", r.rank_up ? Json(*r.rank_up) : Json()},
                       {"team", r.team},
                       {"rk", r.rk.value_or(Json())},
                       {"ev", r.ev.value_or(Json())}};
    } else {
        v["result"] = nullptr;
    }
    const bomba::Bomba& b = s.bomba;
    Json sons = Json::array();
    for (const auto& x : b.sounds)
        sons.push_back(x.path);
    std::vector<std::string> arming(b.arming.begin(), b.arming.end());
    std::ranges::sort(arming);
    v["bomba"] = {
        {"planted", b.bomb_planted},
        {"explode_at", b.explode_at},
        {"arming", arming},
        {"banner", {b.banner.text, b.banner.until}},
        {"title", b.result_title
                      ? Json{b.result_title->text, b.result_title->won, b.result_title->until}
                      : Json()},
        {"mark", b.round_result ? Json{b.round_result->won, b.round_result->until} : Json()},
        {"sounds", sons}};
    const modos::Modos& o = s.modos;
    Json zonas = Json::array();
    for (const auto& z : o.zones)
        zonas.push_back({z.name, z.owner});
    std::vector<std::string> tags;
    for (const auto& [id, t] : o.tags)
        tags.push_back(id);
    std::ranges::sort(tags);
    v["modos"] = {{"active", o.active},
                  {"zones", zonas},
                  {"tags", tags},
                  {"banner", {o.banner.text, o.banner.until}}};
    return v;
}

} // namespace

TEST_F(Sessoes, MatchTranscript) {
    const auto doc =
        json::le(test::read_file(QZ_SOURCE_DIR "/tests/fixtures/game/transcripts/partida.json"));
    ASSERT_TRUE(doc) << doc.error();
    const Json& passos = (*doc)["passos"];
    // All the messages are sent when the connection opens. The pace is set by this test, which
    // takes them from the queue one at a time.
    Json abertura = Json::array();
    for (const Json& p : passos)
        abertura.push_back(texto(p["msg"]));
    g_.script("/ws", {{"open", abertura}});

    // The session clock reads 10 s while the match plays.
    clock::set_mono([] { return 100.0; });
    online::Online& s = inicia();
    clock::set_mono([] { return 110.0; });

    for (size_t i = 0; i < passos.size(); ++i) {
        const Json& p = passos[i];
        SCOPED_TRACE(p["msg"].dump());
        // Starts from the state just before the message, then applies the listed changes. A change
        // that is not listed therefore fails too, and a mismatch in one step is not carried into
        // the next.
        Json esperado = vista(s);
        // The keys of "muda" are JSON pointers, so a step can name a nested value such as
        // /remotes/ID/hp without repeating the object around it.
        for (const auto& [k, v] : p["muda"].items())
            esperado[Json::json_pointer(k)] = v;
        // Paths that must vanish, such as a remote that left. The last part of the pointer is
        // erased from its parent by name, so the parent has to be an object.
        if (const Json* sai = json::campo(p, "sai"))
            for (const Json& k : *sai) {
                const Json::json_pointer ptr(k.get<std::string>());
                esperado[ptr.parent_pointer()].erase(ptr.back());
            }

        std::optional<net::In> in;
        const auto fim = std::chrono::steady_clock::now() + 10s;
        // Takes a single message, where conduz could handle several before the state was compared.
        // The time-out is 10 s for each message, measured on the real clock and not on the fixed
        // one.
        while (!(in = s.net.rx.recv_timeout(5ms)) && std::chrono::steady_clock::now() < fim) {
        }
        ASSERT_TRUE(in) << "message " << i << " never arrived";
        auto* m = std::get_if<net::In::Msg>(&in->v);
        ASSERT_NE(m, nullptr) << "message " << i;
        const O o = s.on_msg0(std::move(m->j));

        // Points into o, so o has to stay alive until the checks are done. A world is loaded
        // exactly at the steps that have "load", and any other step must not ask for one.
        const auto* lw = std::get_if<O::LoadWorld>(&o.v);
        if (const Json* load = json::campo(p, "load")) {
            ASSERT_NE(lw, nullptr);
            EXPECT_EQ(lw->map, load->get<std::string>());
        } else {
            EXPECT_EQ(lw, nullptr);
        }
        const Json visto = vista(s);
        // One failure for each path that differs, without stopping the run. A path missing on one
        // side is printed as null.
        for (const auto& d : Json::diff(esperado, visto))
            ADD_FAILURE() << "step " << i << ": " << d["path"] << " is "
                          << visto.value(Json::json_pointer(d["path"].get<std::string>()), Json())
                          << ", expected "
                          << esperado.value(Json::json_pointer(d["path"].get<std::string>()),
                                            Json());
    }
    EXPECT_EQ(s.phase.kind, P::Room);
    clock::set_mono({});
}
