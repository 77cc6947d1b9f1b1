// Other players' shots in an online match: a shot that falls due shows its trail, its impact on
// the wall and the wall's sound; it starts at the shooter's muzzle while the shooter's body is
// posed; six seconds of shots stay with the kill-cam and a replay shows those of its stretch;
// the fire sounds of the weapons other players hold are asked for ahead.
// No renderer: the effects are read from the frame's request list, the sounds from the log.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "app/app.h"
#include "base/log.h"
#include "gfx/gpu.h"
#include "support/sessao_falsa.h"
#include "support/treino.h"

using namespace qz;

namespace {

const glm::vec3 kO{0, 1, 0};
const glm::vec3 kV{0, 0, -1};

struct TirosRemotos : testing::Test {
    test::SessaoFalsa f;
    app::App& a = *f.app;
    online::Online& s = f.s();

    void SetUp() override {
        log_arquivo(f.raiz.path());
        a.audio.log_sons = true;
        auto w = std::make_unique<world::Loaded>();
        w->primary_weapon = test::arma("m4a1", 1, 30, 90, 1);
        // A wall facing the shooters across z = -10.
        const float q = 3, z = -10;
        w->scene.shot.add_tris(
            std::vector<float>{-q, -q, z, q, -q, z, q, q, z, -q, -q, z, q, q, z, -q, q, z});
        a.match.loaded = std::move(w);
        s.my_id = "eu";
        s.phase.kind = online::SessionPhase::Playing;
        online::Remote& r = s.remotes["r1"];
        r.id = "r1";
        r.fed = true;
        r.weapon = "m4a1";
    }
    // Moves the session clock to `t` seconds.
    void ate(double t) { f.relogio.anda(t - s.now()); }
    void tiro(const std::string& quem, std::string arma = "m4a1", glm::vec3 o = kO,
              glm::vec3 v = kV) {
        s.remote_shots.push_back(
            {.weapon = std::move(arma), .origin = o, .dir = v, .shooter = quem});
    }
    std::vector<app::Efeito> pedidos(app::Efeito::Tipo t) {
        std::vector<app::Efeito> r;
        for (const app::Efeito& e : a.tiros.efeitos)
            if (e.tipo == t) r.push_back(e);
        a.tiros.efeitos.clear();
        return r;
    }
    std::string log() const { return test::read_file(f.raiz / "jogo.log"); }
};

} // namespace

// A shot the server scheduled falls due, then shows: the trail to the wall, the impact where it
// stops, and the wall's concrete sound placed in the world.
TEST_F(TirosRemotos, AScheduledShotHitsTheWallWithItsSound) {
    ate(10);
    s.remote_fx.push_back({online::RemoteFx::Shot{
        .at = 10.2f, .id = "r1", .weapon = "m4a1", .origin = kO, .dir = kV}});
    a.eventos_remotos();
    a.remote_shots();
    EXPECT_TRUE(pedidos(app::Efeito::Tipo::Impacto).empty()); // not due yet
    ate(10.25);
    a.eventos_remotos();
    EXPECT_TRUE(s.remote_fx.empty());
    a.remote_shots();
    EXPECT_TRUE(s.remote_shots.empty());
    const auto imp = pedidos(app::Efeito::Tipo::Impacto);
    ASSERT_EQ(imp.size(), 1u);
    EXPECT_LT(glm::distance(imp[0].a, glm::vec3(0, 1, -10)), 1e-4f);
    EXPECT_EQ(imp[0].item, 1);
    // The wall's sound, placed in the world.
    const std::string l = log();
    const size_t p = l.find("wm_hit_concrete_");
    ASSERT_NE(p, std::string::npos) << l;
    EXPECT_EQ(l.substr(l.find('\n', p) - 2, 2), "3d") << l;
    ASSERT_EQ(a.replay.kc.shot_history.size(), 1u);
    EXPECT_FLOAT_EQ(a.replay.kc.shot_history[0].t, 10.25f);
}

// Where the trail starts and which weapon the shot counts as, by the shooter's state.
TEST_F(TirosRemotos, MuzzleAndWeaponFollowTheShooter) {
    struct Caso {
        const char* nome;
        const char* atirador;
        const char* arma;
        bool posado, morto;
        glm::vec3 inicio;
        int64_t item;
    };
    const glm::vec3 sem_boca = kO + 0.8f * kV;
    const glm::vec3 boca{5, 1, 0.6f}; // the model's default muzzle, moved by the hand matrix
    const Caso casos[] = {
        {"posed shooter: from its muzzle", "r1", "m4a1", true, false, boca, 1},
        {"dead shooter: from the origin", "r1", "m4a1", true, true, sem_boca, 1},
        {"body not posed yet", "r1", "m4a1", false, false, sem_boca, 1},
        {"empty name: the shooter's weapon", "r1", "", false, false, sem_boca, 1},
        {"unknown shooter, empty name", "x9", "", false, false, sem_boca, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        online::Remote& r = s.remotes["r1"];
        r.dead = c.morto;
        r.bones.assign(c.posado ? 1 : 0, glm::mat4(1.0f));
        r.weapon_right = glm::translate(glm::mat4(1.0f), glm::vec3(5, 1, 0));
        tiro(c.atirador, c.arma, glm::vec3(0, 1, 0));
        a.remote_shots();
        const auto ras = pedidos(app::Efeito::Tipo::Rastro);
        ASSERT_EQ(ras.size(), 1u);
        EXPECT_LT(glm::distance(ras[0].a, c.inicio), 1e-4f);
        EXPECT_EQ(ras[0].item, c.item);
    }
}

// Six seconds of history on the session clock: a shot taken at 10.0 is still there at 16.0 and
// gone with the next shot at 16.01; a replay whose stretch holds 10.0 shows it again, and the
// live shots of a replay's frame are neither shown nor kept.
TEST_F(TirosRemotos, TheHistoryKeepsSixSecondsAndAReplayShowsItsStretch) {
    auto& h = a.replay.kc.shot_history;
    ate(10);
    tiro("r1");
    a.remote_shots();
    pedidos(app::Efeito::Tipo::Rastro);
    ate(16);
    tiro("r1", "m4a1", glm::vec3(1, 1, 0));
    a.remote_shots();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_FLOAT_EQ(h.front().t, 10.0f);

    struct Caso {
        float prev, now;
        size_t mostrados;
    };
    const Caso casos[] = {{9.9f, 10.0f, 1}, {9.0f, 9.99f, 0}, {10.0f, 10.5f, 0}, {9.0f, 16.0f, 2}};
    a.replay.killcam_playing = true;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.prev);
        pedidos(app::Efeito::Tipo::Rastro);
        a.replay.kc_prev = c.prev;
        a.replay.kc_now = c.now;
        tiro("r1", "m4a1", glm::vec3(9, 9, 9)); // live: neither shown nor kept
        a.remote_shots();
        const auto ras = pedidos(app::Efeito::Tipo::Rastro);
        EXPECT_EQ(ras.size(), c.mostrados);
        for (const app::Efeito& e : ras)
            EXPECT_NE(e.a.x, 9.0f);
        EXPECT_EQ(h.size(), 2u);
    }
    a.replay.killcam_playing = false;
    ate(16.01);
    tiro("r1");
    a.remote_shots();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_FLOAT_EQ(h.front().t, 16.0f);
}

// Shots that point nowhere are dropped whole; the history never holds more than 512 shots.
TEST_F(TirosRemotos, BadShotsAreDroppedAndTheHistoryIsCapped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ate(5);
    tiro("r1", "m4a1", glm::vec3(nan, 1, 0));
    tiro("r1", "m4a1", kO, glm::vec3(0, 0, -inf));
    a.remote_shots();
    EXPECT_TRUE(a.tiros.efeitos.empty());
    EXPECT_TRUE(a.replay.kc.shot_history.empty());

    for (int i = 0; i < 600; ++i)
        tiro("r1", "m4a1", glm::vec3(static_cast<float>(i), 1, 0));
    a.remote_shots();
    ASSERT_EQ(a.replay.kc.shot_history.size(), 512u);
    EXPECT_EQ(a.replay.kc.shot_history.front().origin.x, 88.0f); // the oldest went first
}

// The watched player's shots mark its first-person view; a third-person spectator never does.
TEST_F(TirosRemotos, OnlyAFirstPersonWatchMarksTheWatchedPlayersShots) {
    struct Caso {
        bool terceira;
        const char* atirador;
        bool marca;
    };
    const Caso casos[] = {{false, "r1", true}, {false, "x9", false}, {true, "r1", false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.atirador) + (c.terceira ? " third" : " first"));
        a.espect.spect_active = true;
        a.espect.spect_target = "r1";
        a.espect.spect_third = c.terceira;
        a.espect.watched_fired = false;
        tiro(c.atirador);
        a.remote_shots();
        EXPECT_EQ(a.espect.watched_fired, c.marca);
    }
}

// The fire sounds of the weapons other players hold are asked for before their first shot: a
// held weapon that neither the world's table nor the found-sound table holds is looked up and
// kept; one the world's table holds is not; without a world nothing is.
TEST_F(TirosRemotos, TheHeldWeaponsFireSoundsAreAskedForAhead) {
    struct Caso {
        const char* nome;
        const char* arma;  // the roster's weapon
        const char* texto; // the last state's weapon, which wins when not empty
        bool no_mundo;     // the world's table holds "m4a1"
        bool com_mundo;
        std::vector<std::string> pedidos; // the names kept in the found-sound table
    };
    const Caso casos[] = {
        {"held, not in any table", "m4a1", "", false, true, {"m4a1"}},
        {"the last state's weapon", "m4a1", "k2", false, true, {"k2"}},
        {"already in the world's table", "m4a1", "", true, true, {}},
        {"holding nothing", "", "", false, true, {}},
        {"no world", "m4a1", "", false, false, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        online::Remote& r = s.remotes["r1"];
        r.weapon = c.arma;
        r.weapon_text = c.texto;
        a.fire_sounds.limpa();
        auto w = std::make_unique<world::Loaded>();
        if (c.no_mundo) w->fire_sounds["m4a1"] = "sound/m4a1.wav";
        if (c.com_mundo)
            a.match.loaded = std::move(w);
        else
            a.match.loaded.reset();
        a.remote_shots();
        EXPECT_EQ(a.fire_sounds.size(), c.pedidos.size());
        for (const std::string& p : c.pedidos)
            EXPECT_NE(a.fire_sounds.acha(p), nullptr) << p;
    }
}
