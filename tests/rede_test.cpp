// The frame's network phase on a session whose connection is the test's pair of channels:
// state-frame intake, connection errors, the match clock and result, the menu screens' traffic,
// action codes and the session action.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/log.h"
#include "net/dominios.h"
#include "support/sessao_falsa.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

using P = online::SessionPhase;

// The entry carries just an id and an x; the remaining fields keep their defaults, so a test can
// recognise a frame again by the x in its snapshot.
net::StEnt ent(std::string id, float x = 0) {
    net::StEnt e;
    e.id = std::move(id);
    e.x = x;
    return e;
}

// A stamp of 0 makes the frame untimed. Timed tests pass a stamp based on the session's wall_ms0
// together with an arrival time in the same milliseconds, since the lag is the difference of the
// two.
net::St st(std::string from, double t, std::vector<net::StEnt> ents, double recv_ms = 0) {
    return net::St{.from = std::move(from), .ents = std::move(ents), .t = t, .recv_ms = recv_ms};
}

// A session in a match: own id "eu", remote players "a" and "b", bot "bot1" run by "a", bot
// "bot2" run by this client.
struct Partida : test::SessaoFalsa {
    // Indexing the remotes creates the four entries, and each also needs its id written into it.
    // The own id "eu" gets no entry, so a frame about it has nowhere to go.
    Partida() {
        online::Online& o = s();
        o.my_id = "eu";
        for (const char* id : {"a", "b", "bot1", "bot2"})
            o.remotes[id].id = id;
        o.bot_weapons = {{"bot1", "m4a1"}, {"bot2", "m4a1"}};
        // Who runs a bot is recorded twice: bot_owners names the runner of each bot, while
        // owned_bots lists those run here. Both must agree, or the ownership cases would test a
        // state that contradicts itself.
        o.bot_owners = {{"bot1", "a"}, {"bot2", "eu"}};
        o.owned_bots = {"bot2"};
    }
    // The lookup uses at(), so an id without a remote throws instead of quietly adding an entry
    // with no snapshots.
    size_t snaps(const std::string& id) { return s().remotes.at(id).snaps.size(); }
};

// A class whose one test writes the log into a file of its own.
class Log : public testing::Test {
  protected:
    // Each test gets a directory of its own, so the lines read back belong to that test alone.
    test::TmpDir dir;
    void SetUp() override { log_arquivo(dir.path()); }
    std::string linhas() { return test::read_file(dir / "jogo.log"); }
};

} // namespace

// With no stamp to go by, the snapshot is placed at the session's current time, here 5 s after its
// start, and the delay is the fixed 0.1 s. No sender clock is created, because there is no lag to
// measure.
TEST(Intake, UntimedFrameTakesNowAndATenthOfASecond) {
    Partida p;
    p.relogio.anda(5);
    online::recebe_st(p.s(), st("a", 0, {ent("a")}));
    const online::Remote& r = p.s().remotes.at("a");
    ASSERT_EQ(r.snaps.size(), 1u);
    EXPECT_FLOAT_EQ(r.snaps[0].t, 5.0f);
    EXPECT_FLOAT_EQ(r.delay, 0.1f);
    EXPECT_TRUE(p.s().clocks.empty());
    // A second t = 0 frame is not held back by the sender's ordering.
    p.relogio.anda(0.05);
    online::recebe_st(p.s(), st("a", 0, {ent("a")}));
    EXPECT_EQ(p.snaps("a"), 2u);
}

TEST(Intake, FirstTimedFrameMovesTheDelayTowardsItsTarget) {
    Partida p;
    const double base = p.s().wall_ms0;
    // Arrival 30 ms after the sender's stamp: one lag sample, no gap yet (g = 50).
    online::recebe_st(p.s(), st("a", base + 1000, {ent("a")}, base + 1030));
    const online::SenderClock& c = p.s().clocks.at("a");
    EXPECT_NEAR(c.delay, 0.12 + (0.062 - 0.12) * 0.1, 1e-12); // 0.1142
    // The offset is arrival minus stamp, 1030 - 1000. Adding it to the stamp brings the sender's
    // time onto this client's clock, which is why the snapshot lies at 1.03 s and not at 1.00 s.
    EXPECT_DOUBLE_EQ(c.offset, 30);
    EXPECT_DOUBLE_EQ(c.last, base + 1000);
    const online::Remote& r = p.s().remotes.at("a");
    EXPECT_NEAR(r.delay, 0.1142f, 1e-6);
    EXPECT_NEAR(r.snaps[0].t, 1.03f, 1e-4); // (t + p0 - base) / 1000
}

// A frame whose stamp is not newer than the sender's last one must be dropped before it touches
// any statistics; otherwise repeats would distort the lag window and the arrival gaps that the
// delay is computed from.
TEST(Intake, SenderOrderingDropsRepeatsAndOlderFrames) {
    Partida p;
    const double b = p.s().wall_ms0;
    online::recebe_st(p.s(), st("a", b + 100, {ent("a")}, b + 120));
    online::recebe_st(p.s(), st("a", b + 100, {ent("a")}, b + 170)); // the same stamp again
    online::recebe_st(p.s(), st("a", b + 50, {ent("a")}, b + 180));  // older
    EXPECT_EQ(p.snaps("a"), 1u);
    // Three frames came in but one lag sample exists, and no arrival gap has been counted, so the
    // two dropped frames left no trace.
    EXPECT_EQ(p.s().clocks.at("a").lag.size(), 1u);
    EXPECT_EQ(p.s().clocks.at("a").arrival_stats.count, 0u);
    online::recebe_st(p.s(), st("a", b + 150, {ent("a")}, b + 175));
    const online::SenderClock& c = p.s().clocks.at("a");
    EXPECT_EQ(p.snaps("a"), 2u);
    EXPECT_EQ(c.gaps.size(), 1u);
    EXPECT_EQ(c.arrival_stats.count, 1u);
    // The gap runs from the last accepted arrival: 175 - 120 = 55. Had the dropped frames moved
    // that mark, it would have been measured from 170 or 180 instead.
    EXPECT_DOUBLE_EQ(c.arrival_stats.sum, 55);
    EXPECT_DOUBLE_EQ(c.arrival_stats.max, 55);
    // Frames without a sender id have an ordering of their own.
    online::recebe_st(p.s(), st("", b + 500, {ent("b")}));
    online::recebe_st(p.s(), st("", b + 500, {ent("b")}));
    EXPECT_EQ(p.snaps("b"), 1u);
}

// The x of each frame is its number, so the survivors can be told apart: after 33 frames the
// buffer of 32 starts at 2 and ends at 33. The frames are untimed, which keeps sender ordering out
// of the test.
TEST(Intake, TheThirtyThirdSnapshotDropsTheOldest) {
    Partida p;
    for (int i = 1; i <= 33; ++i) {
        p.relogio.anda(0.05);
        online::recebe_st(p.s(), st("a", 0, {ent("a", static_cast<float>(i))}));
    }
    const online::Remote& r = p.s().remotes.at("a");
    ASSERT_EQ(r.snaps.size(), 32u);
    EXPECT_EQ(r.snaps[0].s.x, 2.0f);
    EXPECT_EQ(r.snaps.back().s.x, 33.0f);
}

// A snapshot is taken when the entry names a known remote that is not run here, and the frame
// comes either from the server (empty sender) or from whoever is responsible for it: the player
// itself, or the bot's runner.
TEST(Intake, EntriesThisClientMayTake) {
    struct Caso {
        const char* nome;
        std::string from, id;
        bool tomada;
    };
    const Caso casos[] = {
        {"own player", "", "eu", false},
        {"own bot", "", "bot2", false},
        {"own bot from its runner's frame", "eu", "bot2", false},
        {"a bot from its runner", "a", "bot1", true},
        {"a bot from a third sender", "b", "bot1", false},
        {"a player from another player", "b", "a", false},
        {"unknown player", "", "zz", false},
        {"a player from the server", "", "a", true},
        {"a player's own frame", "a", "a", true},
    };
    for (const Caso& c : casos) {
        Partida p;
        online::recebe_st(p.s(), st(c.from, 0, {ent(c.id)}));
        // The unknown id may have no remote at all, so the lookup must tolerate a missing entry
        // and counts it as zero snapshots.
        const auto it = p.s().remotes.find(c.id);
        const size_t n = it == p.s().remotes.end() ? 0 : it->second.snaps.size();
        EXPECT_EQ(n, c.tomada ? 1u : 0u) << c.nome;
    }
}

// Both remotes are marked dead, but for "b" this client merely predicted the kill. Its state must
// keep flowing, since a prediction can turn out wrong, while "a" stays frozen.
TEST(Intake, DeadPlayersTakeNothingUnlessTheDeathWasOnlyPredicted) {
    Partida p;
    p.s().remotes.at("a").dead = true;
    p.s().remotes.at("b").dead = true;
    p.s().remotes.at("b").kill_predicted = 1;
    online::recebe_st(p.s(), st("", 0, {ent("a"), ent("b")}));
    EXPECT_EQ(p.snaps("a"), 0u);
    EXPECT_EQ(p.snaps("b"), 1u);
}

// Sender names come from the network, so a table entry for an unknown one would let the map grow
// without bound. The strangers' frames also fail to move "a", as a player's entry is not accepted
// from a third sender.
TEST(Intake, SenderTablesOnlyForKnownPlayersAndTheyGoWithThem) {
    Partida p;
    const double b = p.s().wall_ms0;
    for (int i = 0; i < 100; ++i)
        online::recebe_st(p.s(), st("stranger" + std::to_string(i), b + 10, {ent("a")}, b + 20));
    EXPECT_TRUE(p.s().clocks.empty());
    EXPECT_EQ(p.snaps("a"), 0u);
    online::recebe_st(p.s(), st("a", b + 10, {ent("a")}, b + 20));
    ASSERT_EQ(p.s().clocks.size(), 1u);
    p.s().remotes.erase("a"); // "gone"
    // Erasing the remote does not touch the clocks by itself; the next network phase removes the
    // clock left without a player.
    p.app->net_tick();
    EXPECT_TRUE(p.s().clocks.empty());
}

// The frames have no entries, yet they still feed the sender's clock: timing is kept per frame,
// not per entry. Arrival lags cycle through 0 to 6 ms, so the last 90 samples contain both
// extremes and the offset settles on the smallest, 0.
TEST(Intake, WindowsKeepNinetySamples) {
    Partida p;
    const double b = p.s().wall_ms0;
    for (int i = 1; i <= 200; ++i)
        online::recebe_st(p.s(), st("a", b + 50.0 * i, {}, b + 50.0 * i + (i % 7)));
    const online::SenderClock& c = p.s().clocks.at("a");
    EXPECT_EQ(c.lag.size(), 90u);
    EXPECT_EQ(c.gaps.size(), 90u);
    // By now the starting delay of 0.12 no longer matters: after 200 steps of a tenth, about
    // 0.9^200 of the first difference is left, far below the tolerance.
    EXPECT_DOUBLE_EQ(c.offset, 0);
    // Steady 50 ms gaps and a 6 ms spread: the target is (6 + 50) / 1000 + 0.012.
    EXPECT_NEAR(c.delay, 0.068, 1e-3);
}

// These stamps must take the same path as t = 0. Comparisons with NaN are false, so one kept as
// the sender's last stamp would defeat the ordering check, and an infinite one would make every
// later finite stamp look old.
TEST(Intake, TimeStampsThatAreNoTimeAreUntimed) {
    for (double t : {std::nan(""), std::numeric_limits<double>::infinity(), -5.0}) {
        Partida p;
        p.relogio.anda(2);
        online::recebe_st(p.s(), st("a", t, {ent("a")}));
        ASSERT_EQ(p.snaps("a"), 1u) << t;
        EXPECT_FLOAT_EQ(p.s().remotes.at("a").snaps[0].t, 2.0f);
        EXPECT_TRUE(p.s().clocks.empty());
    }
}

// ---- Connection errors ----

TEST(Erros, WhenASessionFailsAndWhenItTriesAgain) {
    // The fields sid, livre, resultado and tentativas are the session's state before the error;
    // agenda tells whether a reconnect must be scheduled, and false means the session must end as
    // failed.
    struct Caso {
        const char* nome;
        P::Kind fase;
        std::string sid;
        bool livre, resultado;
        uint32_t tentativas;
        bool agenda;
    };
    // A reconnect needs a session id, no result yet, fewer than eight tries used, and either the
    // playing phase or the free flag left by an earlier schedule. The seventh-try row goes from 7
    // to 8 and is still allowed; with 8 already used the session fails.
    const Caso casos[] = {
        {"playing", P::Playing, "s1", false, false, 0, true},
        {"playing, no session id", P::Playing, "", false, false, 0, false},
        {"fresh connecting", P::Connecting, "s1", false, false, 0, false},
        {"fresh room", P::Room, "s1", false, false, 0, false},
        {"resuming after a scheduled reconnect", P::Resuming, "s1", true, false, 1, true},
        {"playing with a result out", P::Playing, "s1", false, true, 0, false},
        {"playing, seventh try", P::Playing, "s1", false, false, 7, true},
        {"playing, tries used up", P::Playing, "s1", false, false, 8, false},
    };
    for (const Caso& c : casos) {
        test::SessaoFalsa f;
        online::Online& s = f.s();
        s.phase = {c.fase, {}};
        s.sid = c.sid;
        s.reconnect_free = c.livre;
        s.reconnect_tries = c.tentativas;
        // A result just out: the way back to the lobby 36 s later is not this case's.
        if (c.resultado) s.result = online::Resultado{.created = f.relogio.mono};
        // A text on the incoming channel stands for the connection's end and carries its reason.
        // The session reacts to it when the network phase next empties the channel.
        f.in.send(net::In::Text{"caiu"});
        f.app->net_tick();
        EXPECT_EQ(s.reconnect_pending, c.agenda) << c.nome;
        if (c.agenda) {
            // Scheduling leaves the phase alone, so a match stays in play while the connection is
            // down; the free flag is used up, and the retry is due 2 s on from the clock's start,
            // as time has not moved here.
            EXPECT_EQ(s.phase.kind, c.fase) << c.nome;
            EXPECT_EQ(s.reconnect_tries, c.tentativas + 1) << c.nome;
            EXPECT_FALSE(s.reconnect_free) << c.nome;
            EXPECT_FLOAT_EQ(s.reconnect_at, 2.0f) << c.nome;
        } else {
            EXPECT_EQ(s.phase.kind, P::Failed) << c.nome;
            EXPECT_EQ(s.phase.text, "caiu") << c.nome;
        }
    }
}

// An error without a text still needs something to show, so a default is filled in. Once failed, a
// later error updates drop_text but must not replace the reason already on display.
TEST(Erros, AnEmptyTextFailsWithItsOwnAndAFailedTextStays) {
    test::SessaoFalsa f;
    f.in.send(net::In::Text{""});
    f.app->net_tick();
    EXPECT_EQ(f.s().phase.kind, P::Failed);
    EXPECT_EQ(f.s().phase.text, "Conexão encerrada.");
    f.in.send(net::In::Text{"outro"});
    f.app->net_tick();
    EXPECT_EQ(f.s().phase.text, "Conexão encerrada.");
    EXPECT_EQ(f.s().drop_text, "outro");
}

// The host list, the resolver and the environment variable belong to the whole process, so they
// are set up here and undone at the end; later tests would otherwise inherit them.
TEST_F(Log, DirectFallbackOnlyWhileResumingAndOnlyToAnAcceptedAddress) {
    setenv("QZ_TESTE_WS", "1", 1);
    dominios::Lista l = dominios::Lista::padrao();
    l.d = {"qz.test"};
    dominios::instala(l, "qz.test");
    // The fallback's connection fails at once instead of looking the name up.
    net::set_resolver([](const std::string&) -> Res<std::vector<std::string>> {
        return std::unexpected(std::string("sem rede"));
    });
    {
        // Not resuming: the address is used up, the session fails.
        test::SessaoFalsa f;
        f.s().direct_fallback_url = "wss://qz.test/ws";
        f.in.send(net::In::Text{"x"});
        f.app->net_tick();
        // The address is cleared even though it was not used, so it gets one chance at most.
        EXPECT_FALSE(f.s().direct_fallback_url);
        EXPECT_EQ(f.s().phase.kind, P::Failed);
    }
    {
        // An address on no listed host is refused.
        test::SessaoFalsa f;
        f.s().phase = {P::Resuming, {}};
        f.s().direct_fallback_url = "wss://evil.example/ws";
        f.in.send(net::In::Text{"x"});
        f.app->net_tick();
        EXPECT_EQ(f.s().phase.kind, P::Failed);
        // The nodir marker is written when the fallback is taken; a refused address must leave no
        // such file behind.
        EXPECT_FALSE(test::exists(f.raiz / "nodir"));
    }
    test::SessaoFalsa f;
    f.s().phase = {P::Resuming, {}};
    f.s().battle_key = "bk";
    f.s().direct_fallback_url = "ws://qz.test:1/ws";
    f.in.send(net::In::Text{"recusada"});
    f.app->net_tick();
    // Changing address is not a failure: the phase stays at resuming, and the battle key is kept
    // for the new connection. The old channel is told to close, and nothing else is sent on it.
    EXPECT_EQ(f.s().phase.kind, P::Resuming);
    EXPECT_EQ(f.s().url, "ws://qz.test:1/ws");
    EXPECT_EQ(f.s().battle_key, "bk");
    EXPECT_EQ(f.enviados(), std::vector<std::string>{"close"});
    // The marker holds the wall time in ms one day on, without a line break.
    EXPECT_EQ(test::read_file(f.raiz / "nodir"),
              std::to_string(1'700'000'000'000ull + 86'400'000ull));
    f.s().net.close();
    net::set_resolver({});
    const std::string linhas_log = linhas();
    EXPECT_NE(linhas_log.find("net: direto falhou (recusada), indo por ws://qz.test:1/ws\n"),
              std::string::npos)
        << linhas_log;
    EXPECT_NE(linhas_log.find("net: endereco direto recusado: wss://evil.example/ws"),
              std::string::npos);
    unsetenv("QZ_TESTE_WS");
    dominios::reset_para_teste();
}

// ---- After the receive loop ----

TEST(Rede, MatchTimeLeftWhilePlaying) {
    // The time left is ends_at minus the session's time, limited to 0 to 86400 s: 100 - 40 = 60,
    // infinity gives one day, and 10 - 40 = -30 gives 0. Outside the playing phase the value is
    // not updated.
    test::SessaoFalsa f;
    online::Online& s = f.s();
    s.ends_at = 100;
    f.relogio.anda(40);
    f.app->net_tick();
    EXPECT_EQ(s.time_left, 0.0f); // not playing
    s.phase = {P::Playing, {}};
    f.app->net_tick();
    EXPECT_FLOAT_EQ(s.time_left, 60.0f);
    s.ends_at = std::numeric_limits<float>::infinity();
    f.app->net_tick();
    EXPECT_FLOAT_EQ(s.time_left, 86400.0f);
    s.ends_at = 10;
    f.app->net_tick();
    EXPECT_FLOAT_EQ(s.time_left, 0.0f);
}

TEST(Rede, StagedResultOnTimeThenTheLobbyAfterThirtySixSeconds) {
    test::SessaoFalsa f;
    online::Online& s = f.s();
    // The contract makes the return to the lobby observable: under one, it sets finish_at, which
    // the checks below use as their signal.
    f.app->match.contract = app::Ficha{};
    online::Resultado r;
    r.created = f.relogio.mono;
    s.result_kept = r;
    s.result_kept_at = 3;
    // The staged result is due at 3 s, so 2.9 s is just too early. The later 36 s count from the
    // result's creation and not from its showing, hence 2.9 + 0.1 + 32.9 = 35.9 still does
    // nothing.
    f.relogio.anda(2.9);
    f.app->net_tick();
    EXPECT_FALSE(s.result);
    f.relogio.anda(0.1);
    f.app->net_tick();
    ASSERT_TRUE(s.result);
    EXPECT_FALSE(s.result_kept);
    // 35.9 s after the result's own time stamp nothing; at 36 the lobby (under a contract the
    // game then ends 0.3 s later).
    f.relogio.anda(32.9);
    f.app->net_tick();
    EXPECT_FALSE(f.app->match.contract->finish_at);
    f.relogio.anda(0.1);
    f.app->net_tick();
    ASSERT_TRUE(f.app->match.contract->finish_at);
    EXPECT_NEAR(*f.app->match.contract->finish_at, f.relogio.mono + 0.3, 1e-9);
}

// A screen that records what it is told.
struct Gravadora : telas::Tela {
    // The vector is borrowed from the test and must be alive whenever a message can reach the
    // screen. Entering and messages go into the same list, so their order can be checked too.
    std::vector<std::string>* log;
    explicit Gravadora(std::vector<std::string>* l) : log(l) {}
    void draw(telas::Ctx&, telas::Dc&) override {}
    void tap(telas::Ctx&, std::string_view) override {}
    void on_msg(telas::Ctx&, const Json& m) override { log->push_back(m.dump()); }
    void enter(telas::Ctx&) override { log->push_back("enter"); }
};

// A welcome puts the rooms screen at the base of the history, whatever was showing before. If it
// is the first and names no room, home is then pushed on top, entered and given the message;
// otherwise the rooms screen receives it.
TEST(Rede, MenuInbox) {
    struct Caso {
        const char* nome;
        bool primeiro;
        telas::Id atual;
        std::string msg;
        std::vector<telas::Id> historia;
        telas::Id fica;
        // These are the logs expected of the two recording screens. An empty list matters as much
        // as a full one: it shows that the message was delivered to one screen and not to both.
        std::vector<std::string> home, salas;
    };
    const std::string w = R"({"t":"welcome","nick":"ana","room":null})";
    const std::string wr = R"({"t":"welcome","nick":"ana","room":{"id":1}})";
    const Caso casos[] = {
        {"first welcome without a room goes home",
         true,
         telas::Id::Loja,
         w,
         {telas::Id::Salas, telas::Id::Home},
         telas::Id::Home,
         {"enter", w},
         {}},
        {"first welcome with a room stays in the rooms",
         true,
         telas::Id::Loja,
         wr,
         {telas::Id::Salas},
         telas::Id::Salas,
         {},
         {wr}},
        {"a later welcome back to the rooms without entering",
         false,
         telas::Id::Home,
         w,
         {telas::Id::Salas},
         telas::Id::Salas,
         {},
         {w}},
        {"an account answer goes to the current screen",
         true,
         telas::Id::Home,
         R"({"t":"acct","acct":{"coins":3}})",
         {telas::Id::Salas},
         telas::Id::Home,
         {R"({"t":"acct","acct":{"coins":3}})"},
         {}},
    };
    for (const Caso& c : casos) {
        test::SessaoFalsa f;
        telas::Telas& t = f.app->menus.telas;
        std::vector<std::string> home, salas;
        t.screens[telas::Id::Home] = std::make_unique<Gravadora>(&home);
        t.screens[telas::Id::Salas] = std::make_unique<Gravadora>(&salas);
        t.welcome_pending = c.primeiro;
        t.current = c.atual;
        t.history = {telas::Id::Salas};
        // The message goes straight into the lobby queue, so the test covers its delivery to the
        // screens without the session's own handling of incoming messages.
        f.s().lobby_queue.push_back(Json::parse(c.msg));
        f.app->net_tick();
        EXPECT_TRUE(f.s().lobby_queue.empty()) << c.nome;
        EXPECT_EQ(t.history, c.historia) << c.nome;
        EXPECT_EQ(t.current, c.fica) << c.nome;
        // Gravadora dumps with sorted keys; compare parsed.
        ASSERT_EQ(home.size(), c.home.size()) << c.nome;
        // The word "enter" is no valid JSON text and would not parse, so it is wrapped as a JSON
        // string on both sides.
        for (size_t i = 0; i < home.size(); ++i)
            EXPECT_EQ(home[i] == "enter" ? Json("enter") : Json::parse(home[i]),
                      c.home[i] == "enter" ? Json("enter") : Json::parse(c.home[i]))
                << c.nome;
        ASSERT_EQ(salas.size(), c.salas.size()) << c.nome;
        for (size_t i = 0; i < salas.size(); ++i)
            EXPECT_EQ(Json::parse(salas[i]), Json::parse(c.salas[i])) << c.nome;
        if (c.msg.find("welcome") != std::string::npos)
            EXPECT_EQ(f.app->account.nick, "ana") << c.nome;
        else
            EXPECT_EQ(t.ctx.account, Json::parse(R"({"coins":3})")) << c.nome;
    }
}

// The account must be an object; a string in its place is ignored instead of wiping the coins
// already shown.
TEST(Rede, AnAccountThatIsNoObjectKeepsTheOldOne) {
    test::SessaoFalsa f;
    f.app->menus.telas.ctx.account = Json{{"coins", 1}};
    f.s().lobby_queue.push_back(Json{{"t", "acct"}, {"acct", "x"}});
    f.app->net_tick();
    EXPECT_EQ(f.app->menus.telas.ctx.account, Json({{"coins", 1}}));
}

// The menus' requests are queued before the welcome is handled, yet they leave after the session's
// own "rooms" request: the network phase works through the incoming messages first and empties the
// outbox afterwards.
TEST(Rede, OutboxInOrderAfterTheSessionsOwnAnswers) {
    test::SessaoFalsa f;
    f.app->menus.telas.ctx.out = {Json{{"t", "rooms"}, {"req", 1}},
                                  Json{{"t", "join"}, {"req", 2}}};
    f.in.send(net::In::Msg{Json::parse(R"({"t":"welcome","sid":"s1"})")});
    f.app->net_tick();
    EXPECT_EQ(f.enviados(),
              (std::vector<std::string>{R"({"t":"rooms"})", R"({"t":"rooms","req":1})",
                                        R"({"t":"join","req":2})"}));
    EXPECT_TRUE(f.app->menus.telas.ctx.out.empty());
    EXPECT_EQ(f.s().phase.kind, P::Lobby);
}

// With the session removed, the codes must still be consumed. Among the codes tried, 1 is the one
// that sets the contract's finish_at, so its presence shows which tap was made; the others leave
// it unset.
TEST(Rede, ActionCodesBecomeTapsWithOrWithoutASession) {
    struct Caso {
        uint8_t codigo;
        bool termina; // "menu" ends a contract game
    };
    for (const Caso c :
         {Caso{0, false}, Caso{1, true}, Caso{2, false}, Caso{3, false}, Caso{7, false}}) {
        test::SessaoFalsa f;
        f.app->online.reset();
        f.app->match.contract = app::Ficha{};
        f.app->menus.screen_actions = {c.codigo};
        f.app->net_tick();
        EXPECT_TRUE(f.app->menus.screen_actions.empty());
        EXPECT_EQ(f.app->match.contract->finish_at.has_value(), c.termina) << int(c.codigo);
    }
}

// The action must cope with an empty session: the caption is set although there is nothing to
// reconnect.
TEST(Rede, JoinWithoutASessionSetsTheCaption) {
    test::SessaoFalsa f;
    f.app->online.reset();
    f.app->session_action({online::MsgOutcome::Connect{"wss://qz.test/b1", "k"}});
    EXPECT_EQ(f.app->load_text, "Entrando na partida...");
}

// The server's name must be one plain path component: 1 to 64 bytes, with letters, digits,
// underscore, hyphen and single dots accepted. Separators, spaces, two dots in a row and non-ASCII
// bytes are refused. The string with a zero byte needs its length given, or the literal would end
// at "a".
TEST(Carga, MapNamesFromTheServer) {
    struct Caso {
        std::string nome;
        bool ok;
    };
    const Caso casos[] = {
        {"mapa08", true},
        {"de_dust-2.v1", true},
        {"", false},
        {"..", false},
        {"a..b", false},
        {"../etc", false},
        {"a/b", false},
        {"a\\b", false},
        {"mapa 1", false},
        {std::string(64, 'm'), true},
        {std::string(65, 'm'), false},
        {"m\xc3\xa1", false},
        {std::string("a\0b", 3), false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(app::mapa_simples(c.nome), c.ok) << c.nome;
}

// The name is checked before any load begins, so no receiver for a world exists afterwards. Under
// a contract, the same error text becomes its closing message and the game ends 4 s later.
TEST(Carga, AMapThatIsNoPlainNameIsALoadError) {
    test::SessaoFalsa f;
    f.app->match.contract = app::Ficha{};
    f.app->session_action({online::MsgOutcome::LoadWorld{"../../conta"}});
    EXPECT_FALSE(f.app->match.world_rx);
    ASSERT_TRUE(f.app->match.load_error);
    EXPECT_NE(f.app->match.load_error->find("mapa"), std::string::npos);
    EXPECT_EQ(f.app->match.contract->finish_msg, *f.app->match.load_error);
    EXPECT_NEAR(*f.app->match.contract->finish_at, f.relogio.mono + 4, 1e-9);
}
