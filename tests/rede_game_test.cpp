// The frame's network phase against the fixture game server: a scripted match that loads its
// world through the session's action, state frames from two players at 20 Hz, and a connection
// that keeps dropping while the match is played.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "base/clock.h"
#include "base/jobs.h"
#include "base/log.h"
#include "net/dominios.h"
#include "sim/player.h"
#include "support/game.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;
using namespace std::chrono_literals;
using P = online::SessionPhase;

namespace {

// The "e2e st" lines are printed only when the switch is set before its first reading.
const bool e2e_ligado = [] {
    ::setenv("QZ_E2E", "1", 1);
    return true;
}();

Json texto(const Json& j) {
    return Json{{"do", "text"}, {"data", j.dump()}};
}

// A server state frame: kind 1, the sender id, the time stamp, the entries as a client
// writes them.
std::string quadro_hex(const std::string& from, double t, const std::vector<net::StEnt>& ents) {
    const Bytes c = net::enc_st(ents, t);
    std::string h = fmt::format("01{:02x}", from.size());
    for (unsigned char ch : from)
        h += fmt::format("{:02x}", ch);
    for (size_t i = 1; i < c.size(); ++i)
        h += fmt::format("{:02x}", c[i]);
    return h;
}

net::StEnt ent(const std::string& id, float x) {
    net::StEnt e;
    e.id = id;
    e.x = x;
    e.weapon = "103004";
    return e;
}

Json jogo(const std::string& mapa) {
    return Json::parse(
        fmt::format(R"({{"t":"game","you":"eu","now":0,"game":{{"map":"{}","time":3,"ents":[)"
                    R"({{"id":"eu","team":0,"chara":"601001"}},)"
                    R"({{"id":"a","name":"Ana","team":1,"chara":"602003","weapon":"103004"}},)"
                    R"({{"id":"b","name":"Bia","team":1,"chara":"601001","weapon":"103004"}}]}}}})",
                    mapa));
}

class RedeJogo : public testing::Test {
  protected:
    test::TmpDir raiz;
    test::Web web;
    const std::string web_desvio = std::getenv("QZ_CONNECT_TO"); // the web fixture's, any host
    test::Game g;
    std::unique_ptr<app::App> app;

    void SetUp() override {
        // The game host's own mappings first, then the web fixture's for every other host.
        ::setenv("QZ_CONNECT_TO",
                 fmt::format("{},{}", std::getenv("QZ_CONNECT_TO"), web_desvio).c_str(), 1);
        log_arquivo(raiz.path());
        dominios::Lista l = dominios::Lista::padrao();
        l.d = {web.host(), "qz.test"};
        dominios::instala(l, web.host());
        ::setenv("QZ_SERVER", g.wss("/ws").c_str(), 1);
        std::filesystem::create_directories(raiz / "cache");
        app = app::App::novo(raiz / "cache", "mapa08");
    }
    void TearDown() override {
        app.reset();
        EXPECT_TRUE(jobs::espera(60s));
        const auto fim = std::chrono::steady_clock::now() + 10s;
        while (net::threads_vivas() > 0 && std::chrono::steady_clock::now() < fim)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(net::threads_vivas(), 0);
        net::set_tempos({});
        ::unsetenv("QZ_SERVER");
        dominios::reset_para_teste();
    }
    void entra() {
        app->online =
            online::Online::start(raiz.path(), {.nick = "ana", .tok = "tk1", .dev = "d1"});
    }
    // Network phases until `ok` holds; false after `limite`.
    bool conduz(const std::function<bool()>& ok, std::chrono::milliseconds limite = 20s) {
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (!ok()) {
            if (std::chrono::steady_clock::now() > fim) return false;
            app->net_tick();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
};

} // namespace

TEST_F(RedeJogo, AScriptedMatchLoadsThroughTheSessionsAction) {
    g.script("/ws", {{"open",
                      {texto({{"t", "welcome"}, {"sid", "s1"}, {"tok", "tk2"}, {"room", nullptr}}),
                       texto(jogo("teste")), texto({{"t", "go"}})}}});
    entra();
    ASSERT_TRUE(conduz([&] { return bool(app->match.world_rx); }));
    EXPECT_EQ(app->load_text, "Carregando teste...");
    EXPECT_EQ(app->online->remotes.size(), 2u);
    const auto fim = std::chrono::steady_clock::now() + 120s;
    while (!app->mundo_chegou() && !app->match.load_error && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(app->match.loaded) << app->match.load_error.value_or("no answer");
    // The world's arrival tells the server "acct", the match start "loaded", and the match is
    // being played.
    app->match_start();
    EXPECT_EQ(app->online->phase.kind, P::Playing);
    const auto sabe = [](const test::Conexao& c, const char* t) {
        for (const std::string& x : c.textos())
            if (Json::parse(x, nullptr, false).value("t", "") == t) return true;
        return false;
    };
    ASSERT_TRUE(g.espera([&](const auto& c) { return !c.empty() && sabe(c.back(), "loaded"); }));
    std::vector<std::string> tipos;
    for (const std::string& x : g.conns().back().textos())
        if (const std::string t = Json::parse(x, nullptr, false).value("t", "");
            t == "acct" || t == "loaded")
            tipos.push_back(t);
    EXPECT_EQ(tipos, (std::vector<std::string>{"acct", "loaded"}));
    // The other players' characters reached the load (the loading screen's entries).
    bool ana = false;
    for (const auto& [k, i] : app->match.loaded->chara_index)
        ana = ana || std::get<0>(k) == 602003;
    EXPECT_TRUE(ana);
    EXPECT_EQ(app->online->match_mode, "dm");
    EXPECT_FALSE(app->online->waiting);
}

TEST_F(RedeJogo, TwoPlayersAtTwentyHertzWithJitter) {
    Json abre = Json::array(
        {texto({{"t", "welcome"}, {"sid", "s1"}, {"room", nullptr}}), texto(jogo("teste"))});
    const double base = 1.8e12;
    int n_quadros = 0;
    for (int i = 0; i < 40; ++i) {
        // ±15 ms around a 50 ms step, the same pattern for both senders.
        const double j = (i * 37 % 31) - 15;
        for (const char* id : {"a", "b"}) {
            abre.push_back(
                {{"do", "bin"}, {"hex", quadro_hex(id, base + 50.0 * i + j, {ent(id, float(i))})}});
            ++n_quadros;
        }
        if (i == 20) // the same time stamp again
            abre.push_back(
                {{"do", "bin"}, {"hex", quadro_hex("a", base + 50.0 * i + j, {ent("a", 99)})}});
        abre.push_back({{"do", "wait"}, {"ms", 50}});
    }
    abre.push_back(texto({{"t", "chat"}, {"nick", "fim"}, {"text", "fim"}}));
    g.script("/ws", {{"open", abre}});
    entra();
    testing::internal::CaptureStdout();
    const bool fim = conduz([&] { return app->online->last_chat == "fim: fim"; });
    const std::string saida = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(fim);
    online::Online& s = *app->online;
    for (const char* id : {"a", "b"}) {
        const online::Remote& r = s.remotes.at(id);
        EXPECT_EQ(r.snaps.size(), 32u) << id;
        for (size_t i = 0; i < r.snaps.size(); ++i)
            EXPECT_NE(r.snaps[i].s.x, 99.0f) << id; // the repeat was dropped
        const double d = s.clocks.at(id).delay;
        EXPECT_NE(d, 0.12) << id;
        EXPECT_GE(d, 0.05) << id;
        EXPECT_LE(d, 0.3) << id;
        EXPECT_FLOAT_EQ(r.delay, static_cast<float>(d)) << id;
    }
    // One line per timed frame taken.
    std::istringstream linhas(saida);
    std::string l;
    int n = 0;
    while (std::getline(linhas, l))
        if (l.starts_with("e2e st ")) ++n;
    EXPECT_EQ(n, n_quadros) << saida;
    EXPECT_NE(saida.find("e2e st a "), std::string::npos);
    app->online->net.close();
}

TEST_F(RedeJogo, NineDropsWhilePlayingGiveEightReconnectsThenTheEnd) {
    test::TmpDir relogio_dir;
    std::atomic<double> mono{1000};
    clock::set_mono([&] { return mono.load(); });
    const Json cai = {{"on", {{"resume", {{{"do", "drop"}}}}}}};
    Json conns = Json::array(
        {{{"open", {texto({{"t", "welcome"}, {"sid", "s1"}, {"tok", "tk2"}, {"room", nullptr}})}},
          {"on", {{"rooms", {{{"do", "wait"}, {"ms", 200}}, {{"do", "drop"}}}}}}}});
    for (int i = 0; i < 8; ++i)
        conns.push_back(cai);
    g.script("/ws", {{"conns", conns}});
    entra();
    online::Online& s = *app->online;
    ASSERT_TRUE(conduz([&] { return s.phase.kind == P::Lobby; }));
    s.phase = {P::Playing, {}};
    s.battle_key = "bk9";
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(conduz([&] { return s.reconnect_pending; })) << i;
        EXPECT_EQ(s.reconnect_tries, uint32_t(i));
        EXPECT_EQ(s.phase.kind, P::Playing);
        mono = mono + 1.9;
        app->net_tick();
        EXPECT_TRUE(s.reconnect_pending) << "not before 2 s";
        mono = mono + 0.1;
        app->net_tick();
        EXPECT_FALSE(s.reconnect_pending);
    }
    ASSERT_TRUE(conduz([&] { return s.phase.kind == P::Failed; }));
    EXPECT_FALSE(s.phase.text.empty());
    EXPECT_EQ(s.drop_text, s.phase.text);
    ASSERT_TRUE(g.espera([](const auto& c) { return c.size() == 9 && !c[8].end.is_null(); }));
    const auto c = g.conns();
    for (size_t i = 1; i < c.size(); ++i) {
        const auto t = c[i].textos();
        ASSERT_FALSE(t.empty()) << i;
        const Json r = Json::parse(t[0]);
        EXPECT_EQ(r["t"], "resume");
        EXPECT_EQ(r["sid"], "s1");
        EXPECT_EQ(r["tok"], "tk2");
        EXPECT_EQ(r["nick"], "ana");
        EXPECT_EQ(r["dev"], "d1");
        EXPECT_EQ(r["bk"], "bk9");
    }
    clock::set_mono({});
}

// A server that goes silent while the match is played: the connection ends with its time-out
// and the network phase schedules the reconnect; in the lobby the same silence is no fault.
TEST_F(RedeJogo, SilentServerWhilePlayingIsReconnected) {
    net::Tempos t = net::tempos();
    t.ocioso = 500ms;
    net::set_tempos(t);
    g.script(
        "/ws",
        {{"open", {texto({{"t", "welcome"}, {"sid", "s1"}, {"tok", "tk2"}, {"room", nullptr}})}}});
    entra();
    online::Online& s = *app->online;
    ASSERT_TRUE(conduz([&] { return s.phase.kind == P::Lobby; }));
    EXPECT_FALSE(conduz([&] { return s.reconnect_pending || s.phase.kind != P::Lobby; }, 1500ms));
    s.phase = {P::Playing, {}};
    ASSERT_TRUE(conduz([&] { return s.reconnect_pending; }));
    EXPECT_EQ(s.phase.kind, P::Playing);
    EXPECT_EQ(s.drop_text, "tempo esgotado: nenhuma mensagem em 0.5 s");
    EXPECT_EQ(s.reconnect_tries, 1u);
    app->online->net.close();
}

namespace {

// The session of a scripted welcome, turned into a match being played on a floor at y = 0 by
// the local player "eu" of team 0, standing at the origin; no world load runs.
void em_jogo(app::App& a) {
    online::Online& s = *a.online;
    s.my_id = "eu";
    s.team = 0;
    s.phase = {P::Playing, {}};
    a.front = app::Frente::Online;
    auto w = std::make_unique<world::Loaded>();
    w->charas.resize(2);
    const std::vector<float> chao = {-20, 0, -20, 20, 0, -20, 20,  0, 20,
                                     -20, 0, -20, 20, 0, 20,  -20, 0, 20};
    w->scene.hero.add_tris(chao);
    a.match.loaded = std::move(w);
    a.player.emplace(glm::vec3(0.0f));
}

online::Remote& remoto(online::Online& s, const std::string& id, glm::vec3 pe, int32_t time) {
    online::Remote& r = s.remotes[id];
    r.id = id;
    r.team = time;
    r.pos = pe;
    r.fed = true;
    return r;
}

// The texts the server received on its last connection, parsed, of the kinds in `t`.
std::vector<Json> recebidos(const test::Game& g, std::initializer_list<std::string_view> t) {
    std::vector<Json> r;
    const auto c = g.conns();
    if (c.empty()) return r;
    for (const std::string& x : c.back().textos()) {
        Json j = Json::parse(x, nullptr, false);
        if (std::ranges::find(t, j.value("t", "")) != t.end()) r.push_back(std::move(j));
    }
    return r;
}

} // namespace

// The local player's grenades as the server sees them: the announcement of each throw, then
// the hits of a blast on an enemy and on the thrower, and a medkit that heals a bot this client
// runs.
TEST_F(RedeJogo, ThrownGrenadesAreAnnouncedThenReportTheirHitsAndHeals) {
    g.script(
        "/ws",
        {{"open", {texto({{"t", "welcome"}, {"sid", "s1"}, {"tok", "tk2"}, {"room", nullptr}})}}});
    entra();
    online::Online& s = *app->online;
    ASSERT_TRUE(conduz([&] { return s.phase.kind == P::Lobby; }));
    em_jogo(*app);
    remoto(s, "a", {2, 0, -2}, 1);
    remoto(s, "bot1", {0, 0, 6}, 0).hp = 40;
    s.owned_bots.insert("bot1");

    // A frag that goes off as it leaves the hand.
    weapon::WStats frag = *weapon::kit("k400");
    frag.item = 0;
    frag.explosion->time = 0;
    frag.explosion->throw_speed = 10;
    app->camera_pos = {0, 1.6f, 0};
    app->look_dir = {0, 0, -1};
    app->mira.throw_countdown = 0.01f;
    app->mira.pending_throw = frag;
    app->throw_tick(1.0f / 60);
    app->update_nades(1.0f / 60);

    // A medkit dropped at the hurt bot's feet.
    weapon::WStats kit = frag;
    kit.item = 501001;
    kit.explosion = weapon::Explosion{
        .kind = "medkit", .damage = 40, .range = 0.85f, .time = 10, .throw_speed = 0};
    app->camera_pos = {0, 0.5f, 6};
    app->mira.throw_countdown = 0.01f;
    app->mira.pending_throw = kit;
    app->throw_tick(1.0f / 60);
    app->update_nades(1.0f / 60);
    EXPECT_TRUE(app->nades.empty());

    ASSERT_TRUE(g.espera([&](const auto&) { return !recebidos(g, {"heal"}).empty(); }));
    const std::vector<Json> m = recebidos(g, {"fx", "hit", "heal"});
    ASSERT_EQ(m.size(), 5u) << Json(m).dump();
    EXPECT_EQ(m[0], Json::parse(R"({"t":"fx","k":"nade","id":"eu","p":[0.0,1.6,0.0],)"
                                R"("v":[0.0,0.0,-10.0],"wi":407001,"sl":4,"med":0})"));
    std::vector<std::string> alvos;
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(m[i]["t"], "hit");
        EXPECT_EQ(m[i]["from"], "eu");
        EXPECT_EQ(m[i]["w"], 407001);
        EXPECT_GT(m[i]["dmg"].get<double>(), 0);
        alvos.push_back(m[i]["target"]);
    }
    std::ranges::sort(alvos);
    EXPECT_EQ(alvos, (std::vector<std::string>{"a", "eu"}));
    EXPECT_EQ(m[3], Json::parse(R"({"t":"fx","k":"nade","id":"eu","p":[0.0,0.5,6.0],)"
                                R"("v":[0.0,0.0,0.0],"wi":501001,"sl":5,"med":1})"));
    EXPECT_EQ(m[4], Json::parse(R"({"t":"heal","target":"bot1"})"));
    app->online->net.close();
}

// Another player's grenade, announced by the server, lies where it fell and goes off here: the
// camera shakes, and no hit is reported for it whoever stands near.
TEST_F(RedeJogo, AnnouncedGrenadeExplodesLocallyWithoutReports) {
    g.script("/ws", {{"open",
                      {texto({{"t", "welcome"}, {"sid", "s1"}, {"tok", "tk2"}, {"room", nullptr}}),
                       texto({{"t", "fx"},
                              {"from", "b"},
                              {"k", "nade"},
                              {"id", "b"},
                              {"p", {0, 0.1, -3}},
                              {"v", {0, 0, 0}},
                              {"w", "407001"},
                              {"sl", 4},
                              {"med", 0}})}}});
    entra();
    online::Online& s = *app->online;
    ASSERT_TRUE(conduz([&] { return !s.nades.empty(); }));
    em_jogo(*app);
    remoto(s, "r", {1, 0, -3}, 1);
    app->audio.log_sons = true; // every sound played is logged
    app->throw_tick(1.0f / 60);
    ASSERT_EQ(app->nades.size(), 1u);
    EXPECT_EQ(app->nades[0].mine, 0);
    EXPECT_EQ(app->nades[0].item_id, 407001);
    for (int i = 0; i < 120 && !app->nades.empty(); ++i) {
        app->throw_tick(1.0f / 60);
        app->update_nades(1.0f / 60);
    }
    EXPECT_TRUE(app->nades.empty());
    EXPECT_EQ(app->camera_shake.active, 1u);
    EXPECT_NEAR(app->camera_shake.amplitude, 5 * 0.9f * 0.9f, 1e-3f);
    // Without an effect database to show the explosion, its sound plays at the blast.
    const std::string log = test::read_file(raiz / "jogo.log");
    EXPECT_NE(log.find(R"("sound/weapon/throw/k-400/wm_k400_explosion.wav")"), std::string::npos)
        << log;
    // A marker after the blast: once the server has it, nothing else came before.
    s.net.send(Json{{"t", "marca"}});
    ASSERT_TRUE(g.espera([&](const auto&) { return !recebidos(g, {"marca"}).empty(); }));
    EXPECT_TRUE(recebidos(g, {"hit", "fx"}).empty());
    app->online->net.close();
}

// The drop control against the fixture server: the request for the rifle in hand, the server's
// answer that takes it and lays it on the floor ahead (settled there by the client), no
// request while it lies out of reach, then one request when the player stands over it and the
// rifle back in hand with its notice and log line.
TEST_F(RedeJogo, ADroppedRifleLiesOnTheFloorAndIsPickedUpAgain) {
    const Json larga = {{"t", "wdrop"},
                        {"by", "eu"},
                        {"s", 1},
                        {"add", {{"id", 51}, {"w", 103004}, {"p", {0.3, 1, -1.2}}, {"ttl", 60}}}};
    g.script(
        "/ws",
        {{"open", {texto({{"t", "welcome"}, {"sid", "s1"}, {"tok", "tk2"}, {"room", nullptr}})}},
         {"on",
          {{"wdrop", {texto(larga)}},
           {"wpick", {{{"do", "pick"}, {"you", "eu"}, {"w", {{"51", 103004}}}}}}}}});
    entra();
    online::Online& s = *app->online;
    ASSERT_TRUE(conduz([&] { return s.phase.kind == P::Lobby; }));
    em_jogo(*app);
    app::App& a = *app;
    weapon::WStats rifle, pistola;
    rifle.id = "m4a1";
    rifle.name = "M4A1";
    rifle.item = 103004;
    rifle.slot = 1;
    rifle.mag = 30;
    pistola.id = "k5";
    pistola.item = 202060;
    pistola.slot = 2;
    pistola.mag = 12;
    a.slots = {rifle, pistola};
    a.slot_models = {5u, std::nullopt};
    a.ammo_reset();
    a.slot = -1;
    a.switch_(0);
    a.player->mover.pos = {0, 0, -3};
    const auto passo = [&] {
        a.net_tick();
        a.dropped_weapons();
    };

    a.input.req_drop = true;
    ASSERT_TRUE(conduz([&] {
        passo();
        return a.slots.size() == 1;
    })) << "the server took the rifle";
    EXPECT_EQ(a.slots[0].id, pistola.id);
    EXPECT_EQ(a.slot, 0);
    ASSERT_EQ(s.wdrop.itens.size(), 1u);
    EXPECT_EQ(s.wdrop.itens[0].pos, glm::vec3(0.3f, 0, -1.2f)) << "on the floor";
    for (int i = 0; i < 20; ++i)
        passo();
    EXPECT_TRUE(recebidos(g, {"wpick"}).empty()) << "1.8 m away";

    a.player->mover.pos = {0, 0, -1.5f};
    ASSERT_TRUE(conduz([&] {
        passo();
        return a.slots.size() == 2;
    })) << "given back";
    EXPECT_EQ(a.slots[0].item, 103004);
    EXPECT_EQ(a.slot, 0);
    EXPECT_EQ(a.slot_models[0], 5u) << "its model from before the drop";
    ASSERT_TRUE(a.hud.notice);
    EXPECT_EQ(a.hud.notice->text, "Pegou M4A1");
    EXPECT_TRUE(s.wdrop.itens.empty());
    const std::vector<Json> pedidos = recebidos(g, {"wdrop", "wpick"});
    ASSERT_GE(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0], Json::parse(R"({"t":"wdrop","s":1})"));
    EXPECT_EQ(pedidos[1], Json::parse(R"({"t":"wpick","id":51})"));
    EXPECT_NE(test::read_file(raiz / "jogo.log").find("wdrop: pegou 103004 (classe 1)"),
              std::string::npos);
    a.online->net.close();
}

// The own state frames reach the game server: five seconds of frames at 60 a second on the
// test's clock give it 100 ± 2 binary frames, each led by the player's entry.
TEST_F(RedeJogo, OwnStateFramesReachTheServerTwentyTimesASecond) {
    std::atomic<double> mono{1000};
    clock::set_mono([&] { return mono.load(); });
    g.script(
        "/ws",
        {{"open", {texto({{"t", "welcome"}, {"sid", "s1"}, {"tok", "tk2"}, {"room", nullptr}})}}});
    entra();
    online::Online& s = *app->online;
    ASSERT_TRUE(conduz([&] { return s.phase.kind == P::Lobby; }));
    s.phase = {P::Playing, {}};
    s.my_id = "eu";
    app->player.emplace(glm::vec3(1.5f, 0.0f, -3.0f));
    app->cmd.forward = 1;
    for (int i = 0; i < 300; ++i) {
        mono = mono + 1.0 / 60;
        app->state_send();
    }
    clock::set_mono({});
    const auto binarios = [](const test::Conexao& c) { return c.bins().size(); };
    ASSERT_TRUE(g.espera([&](const auto& c) { return !c.empty() && binarios(c.back()) >= 98; }));
    std::this_thread::sleep_for(300ms); // any late ones
    const std::vector<Bytes> bins = g.conns().back().bins();
    EXPECT_NEAR(static_cast<double>(bins.size()), 100.0, 2.0);
    for (const Bytes& b : bins) {
        // The server's reading of a client frame: the sender id put in front.
        Bytes quadro{1, 2, 'e', 'u'};
        quadro.insert(quadro.end(), b.begin() + 1, b.end());
        const std::vector<net::St> st = net::dec_frame(quadro);
        ASSERT_EQ(st.size(), 1u);
        ASSERT_EQ(st[0].ents.size(), 1u);
        EXPECT_EQ(st[0].ents[0].id, "eu");
        EXPECT_FLOAT_EQ(st[0].ents[0].x, 1.5f);
        EXPECT_FLOAT_EQ(st[0].ents[0].move_z, -1.0f);
    }
}

// The native home's buttons log in on the game server: "online" with the stored token; "entrar"
// with the eight typed characters as the pairing code in the token's place, the code emptied
// and the first session's connection closed.
TEST_F(RedeJogo, TheHomeButtonsLogInWithTheTokenOrThePairingCode) {
    app->account = {.nick = "ana", .tok = "tk1", .dev = "d1"};
    const auto ola = [](const test::Conexao& c) {
        const auto t = c.textos();
        return t.empty() ? Json() : Json::parse(t.front(), nullptr, false);
    };
    app->on_tap("online");
    EXPECT_EQ(app->front, app::Frente::Online);
    ASSERT_TRUE(app->online.has_value());
    ASSERT_TRUE(g.espera([&](const auto& c) { return c.size() == 1 && !c[0].msgs.empty(); }));
    Json h = ola(g.conns()[0]);
    EXPECT_EQ(h.value("t", ""), "hello");
    EXPECT_EQ(h.value("nick", ""), "ana");
    EXPECT_EQ(h.value("tok", ""), "tk1");
    EXPECT_FALSE(h.contains("pair")) << h.dump();

    for (const char* k : {"kQ", "kZ", "k2", "k7", "kP", "kL", "kM", "kX"})
        app->on_tap(k);
    ASSERT_EQ(app->casa.codigo, "QZ27PLMX");
    app->on_tap("entrar");
    EXPECT_TRUE(app->casa.codigo.empty());
    EXPECT_EQ(app->front, app::Frente::Online);
    ASSERT_TRUE(g.espera(
        [](const auto& c) { return c.size() == 2 && !c[0].end.is_null() && !c[1].msgs.empty(); }));
    h = ola(g.conns()[1]);
    EXPECT_EQ(h.value("t", ""), "hello");
    EXPECT_EQ(h.value("pair", ""), "QZ27PLMX");
    EXPECT_FALSE(h.contains("tok")) << h.dump();
}
