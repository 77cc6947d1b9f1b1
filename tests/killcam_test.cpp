// The kill-cam replay and the other players' timed events, without the renderer: when a
// requested replay starts, plays and ends, what the server hears, the killer hidden and its
// recorded eye as the camera; events that fall due in any order, and a predicted kill that the
// server never confirms standing up again.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/app.h"
#include "base/log.h"
#include "support/sessao_falsa.h"

using namespace qz;

namespace {

constexpr float kDt = 1.0f / 60.0f;

struct Killcam : testing::Test {
    test::SessaoFalsa f;
    app::App& a = *f.app;
    online::Online& s = f.s();

    void SetUp() override {
        auto w = std::make_unique<world::Loaded>();
        w->charas.resize(2);
        a.match.loaded = std::move(w);
        s.my_id = "eu";
        s.remotes["k1"].id = "k1";
        s.remotes["k1"].fed = true;
        s.remotes["o1"].id = "o1";
        s.remotes["o1"].fed = true;
    }
    // Moves the session clock to `t` seconds.
    void ate(double t) { f.relogio.anda(t - s.now()); }
    // `n` pose samples of `id`, 0.05 s apart, ending at `fim`.
    void grava(const std::string& id, size_t n, float fim, glm::vec3 p = {}, bool agachado = false,
               float yaw = 0, float pitch = 0) {
        for (size_t i = n; i-- > 0;)
            a.replay.kc.rec(id, p, agachado, false, fim - 0.05f * static_cast<float>(i), yaw,
                            pitch);
    }
    // The local player killed at 100 by `killer`, with the kill-cam asked for.
    void morre(const std::string& killer = "k1") {
        ate(100);
        s.dead = true;
        s.death_time = 100;
        s.killcam_request = online::KillcamRequest{killer, 'H', "103004"};
    }
    size_t kcskips() {
        const auto e = f.enviados();
        return static_cast<size_t>(std::ranges::count(e, std::string(R"({"t":"kcskip"})")));
    }
    bool oculto(std::string_view id) const {
        return std::ranges::find(a.hidden_this_frame, id) != a.hidden_this_frame.end();
    }
};

} // namespace

// A death at t = 100: armed for 0.8 s, then recorded time 96.5 ... 100.5 plays at the clock's
// pace, and its end tells the server, once, while the player is still dead.
TEST_F(Killcam, ADeathAt100Replays96Point5To100Point5After0Point8s) {
    grava("k1", 40, 100);
    grava("eu", 40, 100);
    morre();
    a.killcam_tick(kDt);
    EXPECT_TRUE(a.replay.kc_armed);
    EXPECT_FALSE(a.replay.killcam_playing);
    ate(100.79);
    a.killcam_tick(kDt);
    EXPECT_FALSE(a.replay.killcam_playing);
    ate(100.81);
    a.killcam_tick(kDt);
    ASSERT_TRUE(a.replay.killcam_playing);
    EXPECT_FLOAT_EQ(a.replay.kc_from, 96.5f);
    EXPECT_FLOAT_EQ(a.replay.kc_to, 100.5f);
    EXPECT_FLOAT_EQ(a.replay.kc_now, 96.5f);
    ate(103.31);
    a.killcam_tick(kDt);
    EXPECT_NEAR(a.replay.kc_now, 99.0f, 1e-3);
    EXPECT_NEAR(a.replay.kc_prev, 96.5f, 1e-3);
    ate(104.79);
    a.killcam_tick(kDt);
    EXPECT_TRUE(a.replay.killcam_playing);
    EXPECT_EQ(kcskips(), 0u);
    ate(104.82);
    a.killcam_tick(kDt);
    EXPECT_FALSE(a.replay.killcam_playing);
    EXPECT_FALSE(a.replay.kc_body);
    EXPECT_EQ(kcskips(), 1u);
    ate(106);
    a.killcam_tick(kDt);
    EXPECT_EQ(kcskips(), 0u);
}

// Which requests start a replay: ten samples of both the killer and the local player do; nine of
// either, no killer, or the local player as the killer are declined at once.
TEST_F(Killcam, WhichRequestsStartAReplay) {
    struct Caso {
        const char* nome;
        std::string killer;
        size_t dele, meus;
        bool arma;
    } casos[] = {
        {"10 and 10", "k1", 10, 10, true},   {"killer 9", "k1", 9, 10, false},
        {"own 9", "k1", 10, 9, false},       {"no killer", "", 10, 10, false},
        {"own killer", "eu", 10, 10, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        a.replay = {};
        f.enviados();
        grava("k1", c.dele, 100);
        grava("eu", c.meus, 100);
        morre(c.killer);
        a.killcam_tick(kDt);
        EXPECT_EQ(a.replay.kc_armed, c.arma);
        EXPECT_FALSE(s.killcam_request) << "the request is taken";
        EXPECT_EQ(kcskips(), c.arma ? 0u : 1u);
    }
}

// During the wait a jump or the skip control ends the replay before it plays and tells the
// server; a respawn ends it without a word.
TEST_F(Killcam, JumpSkipOrRespawnEndTheReplay) {
    enum Como { Pulo, Toque, Renasce };
    for (Como como : {Pulo, Toque, Renasce}) {
        SCOPED_TRACE(como);
        a.replay = {};
        f.enviados();
        grava("k1", 20, 100);
        grava("eu", 20, 100);
        morre();
        a.killcam_tick(kDt);
        ASSERT_TRUE(a.replay.kc_armed);
        ate(100.4);
        if (como == Pulo) a.cmd.jump = true;
        if (como == Toque) a.on_tap("kc_skip");
        if (como == Renasce) s.dead = false;
        a.killcam_tick(kDt);
        a.cmd.jump = false;
        EXPECT_FALSE(a.replay.kc_armed);
        ate(101);
        a.killcam_tick(kDt);
        EXPECT_FALSE(a.replay.killcam_playing);
        EXPECT_EQ(kcskips(), como == Renasce ? 0u : 1u);
    }
}

// While it plays the killer is never drawn, a player without samples is not either, a recorded
// one is posed from the recording; the camera is the killer's recorded eye, crouched or
// standing.
TEST_F(Killcam, TheKillersRecordedEyeIsTheCamera) {
    struct Caso {
        bool agachado;
        float olho;
    } casos[] = {{true, 1.101f}, {false, 1.648f}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.agachado);
        a.replay = {};
        grava("k1", 80, 100, {2, 0.5f, 3}, c.agachado, 0.0f, 0.0f);
        grava("eu", 80, 100);
        morre();
        a.killcam_tick(kDt);
        ate(101);
        a.killcam_tick(kDt);
        ASSERT_TRUE(a.replay.killcam_playing);
        EXPECT_TRUE(oculto("k1"));
        EXPECT_TRUE(oculto("o1")) << "no samples";
        ASSERT_TRUE(a.replay.olho);
        EXPECT_NEAR(a.replay.olho->y, 0.5f + c.olho, 1e-4);
        EXPECT_NEAR(a.replay.olho->x, 2, 1e-4);
        EXPECT_NEAR(a.replay.direcao->z, -1, 1e-4) << "yaw 0 looks toward -z";
        a.camera_tick(640, 360, true, kDt);
        EXPECT_NEAR(a.camera_pos.y, 0.5f + c.olho, 1e-4);
        // The world pass's figures leave the killer out, whose body stands around the eye.
        a.chara_slots = {0, 1};
        online::Remote& k1 = s.remotes.at("k1");
        k1.skin.assign(1, glm::mat4(1.0f));
        a.figures();
        EXPECT_TRUE(std::ranges::none_of(
            a.world_figs, [&](const gfx::Figura& g) { return g.ossos.data() == k1.skin.data(); }));
        a.hidden_this_frame.clear();
        a.figures();
        EXPECT_TRUE(std::ranges::any_of(a.world_figs, [&](const gfx::Figura& g) {
            return g.ossos.data() == k1.skin.data();
        })) << "drawn when not hidden";
        // The killer posed from the recording, whose position is not its live one.
        EXPECT_TRUE(s.remotes.at("k1").forced);
        s.dead = false;
        a.killcam_tick(kDt);
        EXPECT_FALSE(s.remotes.at("k1").forced) << "live again once the replay is over";
    }
}

// The local player's body in the replay: hidden while the recording shows it dead before it was
// seen alive, shown (falling) once it was.
TEST_F(Killcam, TheOwnBodyShowsOnlyOnceSeenAlive) {
    grava("k1", 80, 100);
    // Alive until 99, dead from then on.
    for (int i = 0; i < 80; ++i) {
        const float t = 96.0f + 0.05f * static_cast<float>(i);
        a.replay.kc.rec("eu", {}, 0, t >= 99.0f, t, 0, 0);
    }
    morre();
    a.killcam_tick(kDt);
    ate(100.81);
    a.killcam_tick(kDt);
    a.killcam_corpo(kDt);
    EXPECT_FALSE(oculto("eu")) << "alive at 96.5";
    EXPECT_TRUE(a.replay.kc_seen_alive);
    ASSERT_TRUE(a.replay.kc_body);
    EXPECT_EQ(a.replay.kc_body->killer, "k1");
    ate(103.5);
    a.killcam_tick(kDt);
    a.killcam_corpo(kDt);
    EXPECT_FALSE(oculto("eu")) << "dead at 99.2, seen alive before";

    // A recording that shows the body dead all along never shows it.
    a.replay = {};
    for (int i = 0; i < 80; ++i)
        a.replay.kc.rec("eu", {}, 0, true, 96.0f + 0.05f * static_cast<float>(i), 0, 0);
    grava("k1", 80, 100);
    morre();
    a.killcam_tick(kDt);
    ate(101);
    a.killcam_tick(kDt);
    a.killcam_corpo(kDt);
    ate(103.5);
    a.killcam_tick(kDt);
    a.killcam_corpo(kDt);
    EXPECT_TRUE(oculto("eu"));
    EXPECT_FALSE(a.replay.kc_seen_alive);
}

// Events of other players fall due by their own time: a due one behind a later one is applied,
// the later one keeps its place.
TEST_F(Killcam, ADueEventBehindALaterOneIsNotHeldUp) {
    ate(10);
    s.remote_fx.push_back({online::RemoteFx::Shot{.at = 12, .id = "k1", .weapon = "103004"}});
    s.remote_fx.push_back({online::RemoteFx::Anim{.at = 9, .id = "o1", .clip = "x/Up_A.q8a"}});
    s.remote_fx.push_back({online::RemoteFx::Shot{.at = 10, .id = "o1", .weapon = "103004"}});
    s.remote_fx.push_back({online::RemoteFx::Anim{.at = 11, .id = "k1", .clip = "x/Up_B.q8a"}});
    a.eventos_remotos();
    ASSERT_EQ(s.remote_fx.size(), 2u);
    EXPECT_EQ(std::get<online::RemoteFx::Shot>(s.remote_fx[0].v).at, 12);
    EXPECT_EQ(std::get<online::RemoteFx::Anim>(s.remote_fx[1].v).at, 11);
    EXPECT_EQ(s.remotes.at("o1").attack_clip_pending, "x/Up_A.q8a");
    EXPECT_TRUE(s.remotes.at("o1").attack_pending);
    EXPECT_FALSE(s.remotes.at("k1").attack_pending);
    ate(12);
    a.eventos_remotos();
    EXPECT_TRUE(s.remote_fx.empty());
    EXPECT_TRUE(s.remotes.at("k1").attack_pending);
}

// A kill this client predicted and the server never confirmed: the player lies dead for 1.5 s,
// then stands up without a killer.
TEST_F(Killcam, AnUnconfirmedPredictedKillStandsUpAfter1Point5s) {
    ate(20);
    online::Remote& r = s.remotes.at("o1");
    r.dead = true;
    r.killer = "eu";
    r.kill_predicted = 1;
    r.predicted_at = 20;
    ate(21.49);
    a.remotos(kDt);
    EXPECT_TRUE(r.dead);
    ate(21.51);
    a.remotos(kDt);
    EXPECT_FALSE(r.dead);
    EXPECT_FALSE(r.killer);
    EXPECT_EQ(r.kill_predicted, 0u);
}

// With QZ_NETSTAT the statistics lines come every 5 s of the session clock: a sender's arrival
// intervals (none for a sender without arrivals since the last lines), then the frames drawn
// without a new state and the display delays; each line's counts start again after it.
TEST_F(Killcam, TheNetworkStatisticsLinesEvery5s) {
    ::setenv("QZ_NETSTAT", "1", 1);
    log_arquivo(f.raiz.path());
    ate(10);
    online::ArrivalStats& k = s.clocks["k1"].arrival_stats;
    k.count = 2;
    k.sum = 100;
    k.sum_sq = 5200;
    k.max = 60;
    s.clocks["o1"];
    s.remotes.at("k1").frames = 10;
    s.remotes.at("k1").late_frames = 3;
    s.remotes.at("k1").delay = 0.1209f;
    s.remotes.at("o1").fed = false;
    s.remotes.at("o1").frames = 4;
    a.netstat();
    const std::string l = test::read_file(f.raiz / "jogo.log");
    EXPECT_NE(l.find("netstat k1: 2 chegadas, intervalo medio 50.0 ms, desvio 10.0, max 60\n"),
              std::string::npos)
        << l;
    EXPECT_EQ(l.find("netstat o1"), std::string::npos);
    EXPECT_NE(l.find("netstat desenho: 3 de 14 quadros sem estado novo (extrapolando/alcancando); "
                     "atrasos [120]\n"),
              std::string::npos)
        << l;
    EXPECT_EQ(k.count, 0u);
    EXPECT_EQ(s.remotes.at("k1").frames, 0u);
    // Only the statistics lines: the fixture's effects job, failing to reach its server, may log
    // a line of its own at any moment.
    const auto estatisticas = [](const std::string& log) {
        std::string r;
        for (size_t i = 0; (i = log.find("netstat ", i)) != std::string::npos;) {
            const size_t fim = log.find('\n', i);
            r += log.substr(i, fim - i) + '\n';
            i = fim;
        }
        return r;
    };
    ate(14.9);
    a.netstat();
    EXPECT_EQ(estatisticas(test::read_file(f.raiz / "jogo.log")), estatisticas(l));
    ate(15.01);
    a.netstat();
    EXPECT_NE(test::read_file(f.raiz / "jogo.log").find("atrasos [120]\n", l.size()),
              std::string::npos);
}
