// The spectator of a dead local player: which modes watch and from when, whom it picks, how the
// fire and aim controls step through the players, how long the view stays on a watched player
// who died, and the third-person camera kept in front of a wall with its narrower field of
// view. The session's clock is the test's.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "app/app.h"
#include "app/camera.h"
#include "support/memoria.h"
#include "support/sessao_falsa.h"

using namespace qz;

namespace {

constexpr float kDt = 1.0f / 60.0f;

struct Espectar : testing::Test {
    test::SessaoFalsa f;
    app::App& a = *f.app;
    online::Online& s = f.s();

    void SetUp() override {
        a.match.loaded = std::make_unique<world::Loaded>();
        s.my_id = "eu";
        s.team = 0;
        s.match_mode = "elim";
        s.phase.kind = online::SessionPhase::Playing;
    }
    void jogador(const std::string& id, int32_t team, bool morto = false) {
        online::Remote& r = s.remotes[id];
        r.id = id;
        r.team = team;
        r.fed = true;
        r.dead = morto;
    }
    // Moves the session clock to `t` seconds.
    void ate(double t) { f.relogio.anda(t - s.now()); }
    // The local player killed at 100, the clock at `depois` seconds past it.
    void morto_ha(double depois) {
        s.dead = true;
        s.death_time = 100;
        ate(100 + depois);
    }
    // One frame with the fire and aim controls as given.
    std::optional<std::string> quadro(bool fogo = false, bool mira = false, float dt = kDt) {
        a.cmd.fire = fogo;
        a.cmd.aim = mira;
        f.relogio.anda(dt);
        a.spectator_tick(dt);
        return a.espect.spect_target;
    }
};

} // namespace

// Whether a dead player watches at all: only in the round modes, and strictly after 3.5 s.
TEST_F(Espectar, RoundModesWatchOnlyAfterThreeAndAHalfSeconds) {
    struct Caso {
        const char* modo;
        double depois; // seconds after the death when the frame runs
        bool morto;
        bool assiste;
    };
    const Caso casos[] = {
        {"ffa", 10, true, false},   {"dm", 10, true, false},   {"elim", 3.5, true, false},
        {"elim", 3.51, true, true}, {"royale", 5, true, true}, {"escape", 5, true, true},
        {"zombie", 5, true, true},  {"bomb", 5, true, true},   {"bomb", 5, false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.modo) + " " + std::to_string(c.depois));
        test::SessaoFalsa g;
        app::App& b = *g.app;
        online::Online& t = g.s();
        b.match.loaded = std::make_unique<world::Loaded>();
        t.my_id = "eu";
        t.match_mode = c.modo;
        t.remotes["m1"].fed = true;
        t.dead = c.morto;
        t.death_time = 100;
        g.relogio.anda(100 + c.depois - t.now());
        b.spectator_tick(0);
        EXPECT_EQ(b.espect.spect_active, c.assiste);
        EXPECT_EQ(b.espect.spect_target.has_value(), c.assiste);
    }
}

// In "royale" nobody is a team mate: with other teams not allowed the living players of every
// team are still offered, and fire walks through all of them in id order.
TEST_F(Espectar, RoyaleOffersEveryLivingPlayer) {
    s.match_mode = "royale";
    jogador("c", 0);
    jogador("a", 1);
    jogador("b", 0, true);
    jogador("d", 2);
    morto_ha(4);
    std::vector<std::string> vistos{*quadro()};
    for (int i = 0; i < 3; ++i) {
        quadro(true);
        vistos.push_back(*quadro(false));
    }
    EXPECT_EQ(vistos, (std::vector<std::string>{"a", "c", "d", "a"}));
}

// The killer is watched while no team mate lives; a living team mate comes first.
TEST_F(Espectar, TheLastKillerWhenNoTeamMateLives) {
    jogador("k", 1);
    jogador("z", 1);
    jogador("m", 0, true);
    s.last_killer = "k";
    morto_ha(4);
    EXPECT_EQ(quadro(), "k");

    test::SessaoFalsa g;
    app::App& b = *g.app;
    online::Online& t = g.s();
    b.match.loaded = std::make_unique<world::Loaded>();
    t.my_id = "eu";
    t.match_mode = "elim";
    for (const char* id : {"k", "m"}) {
        t.remotes[id].fed = true;
        t.remotes[id].team = id[0] == 'k' ? 1 : 0;
    }
    t.last_killer = "k";
    t.dead = true;
    t.death_time = 100;
    g.relogio.anda(104 - t.now());
    b.spectator_tick(kDt);
    EXPECT_EQ(b.espect.spect_target, "m");
}

// A killer id the session does not know as a player is never watched.
TEST_F(Espectar, NeverAnIdOutsideThePlayerTable) {
    jogador("x", 1);
    s.last_killer = "fantasma";
    morto_ha(4);
    EXPECT_EQ(quadro(), "x");
    s.remotes.erase("x");
    EXPECT_EQ(quadro(), std::nullopt);
    EXPECT_EQ(quadro(true), std::nullopt);
}

// The watched team mate dies: the view stays on the body for 3 s, then moves to the next living
// team mate in id order, wrapping round.
TEST_F(Espectar, AWatchedTeamMateWhoDiesKeepsTheViewForThreeSeconds) {
    jogador("a", 0);
    jogador("b", 0);
    jogador("c", 0);
    jogador("e", 1);
    morto_ha(4);
    EXPECT_EQ(quadro(), "a");
    quadro(true);
    quadro(false);
    EXPECT_EQ(quadro(true), "c");
    s.remotes["c"].dead = true;
    for (int i = 0; i < 24; ++i) // 3 s exactly
        EXPECT_EQ(quadro(false, false, 0.125f), "c") << i;
    EXPECT_EQ(quadro(false, false, 0.125f), "a"); // past 3 s: wraps round to the first
}

// Fire held down steps once, each new press again; aim steps back in every frame it is set.
TEST_F(Espectar, FireStepsOncePerPressAimStepsBackEveryFrame) {
    for (const char* id : {"a", "b", "c", "d"})
        jogador(id, 0);
    morto_ha(4);
    struct Passo {
        bool fogo, mira;
        const char* alvo;
    };
    const Passo passos[] = {
        {false, false, "a"}, {true, false, "b"}, {true, false, "b"}, {true, false, "b"},
        {false, false, "b"}, {true, false, "c"}, {false, true, "b"}, {false, true, "a"},
        {false, true, "d"},  {true, true, "a"},  {true, true, "d"},
    };
    for (size_t i = 0; i < std::size(passos); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(quadro(passos[i].fogo, passos[i].mira), passos[i].alvo);
    }
}

// Watching, stepping with aim held every frame and stepping with fire, among players whose ids
// are too long to live inside a text's own storage, allocates nothing once the lists have room.
TEST_F(Espectar, SteppingFramesAllocateNothing) {
    for (const char* id : {"jogador-numero-um-comprido", "jogador-numero-dois-comprido",
                           "jogador-numero-tres-comprido"})
        jogador(id, 0);
    morto_ha(4);
    for (int i = 0; i < 8; ++i)
        quadro(i % 2 == 0, i >= 4);
    // As the frame does: the hidden list starts empty (the test's `quadro` copies the target).
    const size_t antes = test::alocacoes_nesta_thread();
    for (int i = 0; i < 12; ++i) {
        a.hidden_this_frame.clear();
        a.cmd.fire = i % 4 == 0;
        a.cmd.aim = !a.cmd.fire;
        f.relogio.anda(kDt);
        a.spectator_tick(kDt);
    }
    EXPECT_EQ(test::alocacoes_nesta_thread() - antes, 0u);
}

// First person hides the watched body and looks from its eye; third person stands 2 m behind
// it, pulled in front of a wall that lies between.
TEST_F(Espectar, TheThirdPersonCameraStaysInFrontOfAWall) {
    jogador("a", 0);
    online::Remote& r = s.remotes["a"];
    r.pos = glm::vec3(0, 0, 0);
    r.yaw = 0; // looks toward -z; behind is +z
    morto_ha(4);
    quadro();
    a.espectar_camera(kDt);
    EXPECT_NE(std::ranges::find(a.hidden_this_frame, "a"), a.hidden_this_frame.end());
    EXPECT_LT(glm::distance(a.camera_pos, glm::vec3(0, 1.648f, 0)), 1e-4f);

    a.on_tap("obs_tp");
    ASSERT_TRUE(a.espect.spect_third);
    a.hidden_this_frame.clear();
    quadro();
    a.espectar_camera(kDt);
    EXPECT_TRUE(a.hidden_this_frame.empty());
    EXPECT_LT(glm::distance(a.camera_pos, glm::vec3(0, 1.7f, 2)), 1e-4f);

    // A wall across z = 1 between the eye and that point: the camera stops short of it.
    const float s3 = 3;
    const std::vector<float> parede{-s3, -s3, 1, s3, -s3, 1, s3,  s3, 1,
                                    -s3, -s3, 1, s3, s3,  1, -s3, s3, 1};
    a.match.loaded->scene.hero.add_tris(parede);
    a.espect.spect_valid = 0;
    quadro();
    a.espectar_camera(kDt);
    // The ray meets the wall at d = 1.0003; the camera comes 0.15 short of it along the ray.
    const float d = glm::length(glm::vec3(0, 0.026f, 1));
    const glm::vec3 u = glm::normalize(glm::vec3(0, 0.052f, 2));
    EXPECT_LT(glm::distance(a.camera_pos, glm::vec3(0, 1.648f, 0) + u * (d - 0.15f)), 1e-3f);
}

// The third-person view is drawn with a 45° field of view; watching in first person keeps the
// current one, and a frame without a camera takes the options' field whatever the spectator's
// choice.
TEST_F(Espectar, TheThirdPersonViewHasAFortyFiveDegreeField) {
    jogador("a", 0);
    morto_ha(4);
    a.fov_current = 80;
    struct Caso {
        bool terceira, camera;
        float fov; // degrees; 0: the options'
    };
    for (const Caso c : {Caso{true, true, 45}, Caso{false, true, 80}, Caso{true, false, 0}}) {
        SCOPED_TRACE(std::to_string(c.terceira) + std::to_string(c.camera));
        a.espect.spect_third = c.terceira;
        quadro();
        a.espectar_camera(kDt);
        a.camera_tick(640, 360, c.camera, kDt);
        const float fov = c.fov > 0 ? c.fov : a.web_opt().fov;
        EXPECT_NEAR(a.half_fov, fov * app::camera::grau * 0.5f, 1e-6f);
        EXPECT_NEAR(a.proj[1][1], 1 / std::tan(a.half_fov), 1e-5f);
    }
}
