/*
 * Drives a Player through generated geometry with scripted commands and checks position, speed,
 * eye height, jumps and fall damage. Runs are described by a Passos and played by roda, which
 * updates the player once per frame and gathers a Visto, because much of what is checked happens
 * during a run and is gone by its last frame. The triangle world is built once and shared
 * read-only. The item tables are global state that alters speed, jump height and ramp, so they
 * have to be reset and filled before a run starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include <glm/geometric.hpp>

#include "content/itens.h"
#include "sim/physics/mover.h"
#include "sim/player.h"
#include "support/geometria.h"

using namespace qz;
using namespace qz::player;
using physics::TriGrid;

namespace {

using qz::test::caixa;
using qz::test::chao;
using qz::test::quad;
using qz::test::tri;
using qz::test::Tris;

// The test world (yaw 0 walks toward -Z):
// - a floor at y = 0 over [-40, 40]^2;
// - a 0.4 m step over x [-12, -8], z [-10, -6]; a 0.45 m block over x [8, 12], z [-10, -6];
// - a ceiling 1.45 above the floor over x [-24, -20], z [-20, -14] (too low to walk under);
// - a ceiling 1.8 above the floor over x [20, 28], z [-20, -12] (walk under, jumps are cut);
// - a 60 degree slope rising along +X from x = 30 at z [20, 28].
const TriGrid& mundo() {
    // Built on the first call and kept for the rest of the process. The lambda lets the finished
    // grid be const, so no test can alter the world another one walks on.
    static const TriGrid g = [] {
        Tris t;
        chao(t, -40, -40, 40, 40, 0);
        caixa(t, {-12, 0, -10}, {-8, 0.4f, -6});
        caixa(t, {8, 0, -10}, {12, 0.45f, -6});
        quad(t, {-24, 1.45f, -20}, {-24, 1.45f, -14}, {-20, 1.45f, -14}, {-20, 1.45f, -20});
        quad(t, {20, 1.8f, -20}, {20, 1.8f, -12}, {28, 1.8f, -12}, {28, 1.8f, -20});
        // Six metres of run at 60 degrees: tan 60 = 1.732, so the upper edge lies at y = 10.39 and
        // the surface at x = 33 is at 5.196.
        const float h = 6 * std::tan(std::numbers::pi_v<float> / 3);
        quad(t, {30, 0, 20}, {30, 0, 28}, {36, h, 28}, {36, h, 20});
        TriGrid g(4.0f, 400);
        g.add_tris(t);
        return g;
    }();
    return g;
}

constexpr physics::Regras kNormal{};

// What a run saw, frame by frame.
struct Visto {
    // The extremes start far outside the world, so the first frame replaces both.
    float y_max = -1e9f, y_min = 1e9f;
    bool deslizou = false, saltou_deslizando = false, reapareceu = false;
    // Stays at -1e9 when no jump happens, so a height check on it fails instead of passing by
    // accident.
    float y_max_apos_salto = -1e9f;
    bool saltou = false;
};

// The cases fill this by position, so the field order matters: {salto_em(0.4f), 240, 60, {.lua =
// true}} is command, frames, frame rate, rules.
struct Passos {
    std::function<MoveCmd(int, const Player&)> cmd;
    int quadros = 60;
    float fps = 60;
    physics::Regras regras{};
};

// Plays the whole run and leaves the end state in p. The command function gets the player as it
// stands before the update, which lets a command react to ground time or a jump in progress.
Visto roda(Player& p, const TriGrid& g, const Passos& r) {
    Visto v;
    for (int i = 0; i < r.quadros; ++i) {
        // State from before the update: whether a jump began on a slide, or a height was reached
        // from below zero, can only be told by comparing both sides of the frame.
        const bool deslizando = p.mover.sliding;
        const float antes = p.mover.pos.y;
        p.update(r.cmd(i, p), g, r.regras, 1.0f / r.fps);
        v.y_max = std::max(v.y_max, p.mover.pos.y);
        v.y_min = std::min(v.y_min, p.mover.pos.y);
        v.deslizou |= p.mover.sliding;
        // jump_t is negative while no jump is in progress.
        if (p.mover.jump_t >= 0) {
            v.saltou = true;
            v.saltou_deslizando |= deslizando;
        }
        // Counts from the first jump frame on, so the 0.3 m from which several cases drop before
        // jumping does not enter the maximum.
        if (v.saltou) v.y_max_apos_salto = std::max(v.y_max_apos_salto, p.mover.pos.y);
        // The exact comparison works because the restart puts the body at 5 in that same frame.
        // Requiring a negative height before it keeps a body that merely passes 5 from counting.
        v.reapareceu |= antes < 0 && p.mover.pos.y == 5.0f;
    }
    return v;
}

MoveCmd frente(int, const Player&) {
    return {.sy = 1};
}
MoveCmd nada(int, const Player&) {
    return {};
}
// One jump press in the frame where the ground time reaches t.
std::function<MoveCmd(int, const Player&)> salto_em(float t) {
    // The window is 15 ms wide, less than the 16.7 ms of a frame at 60 fps, so a stay on the
    // ground gets one press at most. The times used are whole frames (0.1 s = 6, 0.4 s = 24); a
    // time between two frames could miss the window.
    return [t](int, const Player& p) {
        MoveCmd c;
        c.jump =
            p.mover.on_ground && p.mover.ground_t >= t - 0.005f && p.mover.ground_t < t + 0.01f;
        return c;
    };
}

// The item tables outlive a test, so they are cleared on both sides: before, against leftovers of
// other suites, and after, so that nothing written here reaches them.
struct Limpo : testing::Test {
    void SetUp() override { itens::reset_para_teste(); }
    void TearDown() override { SetUp(); }
};
using Movimento = Limpo;

} // namespace

TEST_F(Movimento, CasesOnAGeneratedWorld) {
    // One row of the table: where the body starts, what it is told to do, an optional setup of the
    // item tables and the checks on the end state and on the run.
    struct Case {
        const char* nome;
        glm::vec3 inicio;
        Passos run;
        std::function<void()> prepara;
        std::function<void(const Player&, const Visto&)> confere;
    };
    // Full jump height in metres under the normal rules; the jump cases scale it, as in 0.55 x
    // 1.05 = 0.5775. A const float is not a constant expression, so the lambdas have to capture
    // it.
    const float F = 1.05f;
    const Case cases[] = {
        {"flat floor: one second forward reaches 6.695 along the ramp",
         {0, 0, 0},
         {frente, 60},
         {},
         [](const Player& p, const Visto&) {
             EXPECT_NEAR(glm::length(p.mover.vel), 6.695f, 1e-3f);
             EXPECT_NEAR(p.mover.vel.z, -6.695f, 1e-3f);
             EXPECT_LT(p.mover.pos.z, -5.0f);
             EXPECT_NEAR(p.mover.pos.y, 0, 1e-5f);
         }},
        {"a 0.4 m step is climbed",
         {-10, 0, -3},
         {frente, 60},
         {},
         [](const Player& p, const Visto&) {
             // Even a full second at 6.695 m/s from z = -3 ends at -9.695, short of the far edge
             // at -10, so the body is still on top of the step.
             EXPECT_NEAR(p.mover.pos.y, 0.4f, 1e-4f);
             EXPECT_LT(p.mover.pos.z, -7.0f);
         }},
        {"a 0.45 m block stops the body",
         {10, 0, -3},
         {frente, 60},
         {},
         [](const Player& p, const Visto& v) {
             // The highest point of the run is checked, not the last one, so climbing the block
             // and coming down again would fail too.
             EXPECT_NEAR(v.y_max, 0, 1e-5f);
             EXPECT_GT(p.mover.pos.z, -6.05f);
         }},
        {"a drop just above the safe height hurts",
         {0, 5.85f, 0},
         {nada, 120},
         {},
         [](const Player& p, const Visto&) {
             EXPECT_TRUE(p.mover.on_ground);
             EXPECT_EQ(p.mover.fall_damage, 31); // trunc(29.25) + 2
         }},
        {"a drop just below it does not",
         {0, 5.75f, 0},
         {nada, 120},
         {},
         [](const Player& p, const Visto&) {
             EXPECT_TRUE(p.mover.on_ground);
             // 5.75 m x 5 = 28.75 costs nothing while 29.25 above costs 31, so the limit lies
             // within these ten centimetres.
             EXPECT_EQ(p.mover.fall_damage, 0);
         }},
        {"jump 0.05 s after landing does nothing",
         {0, 0.3f, 0},
         {salto_em(0.05f), 60},
         {},
         [](const Player&, const Visto& v) { EXPECT_FALSE(v.saltou); }},
        {"jump 0.1 s after landing: 0.55 of the height",
         {0, 0.3f, 0},
         {salto_em(0.1f), 60},
         {},
         [F](const Player&, const Visto& v) { EXPECT_NEAR(v.y_max_apos_salto, 0.55f * F, 1e-4f); }},
        {"jump 0.2 s after landing: 0.7",
         {0, 0.3f, 0},
         {salto_em(0.2f), 60},
         {},
         [F](const Player&, const Visto& v) { EXPECT_NEAR(v.y_max_apos_salto, 0.7f * F, 1e-4f); }},
        {"jump 0.4 s after landing: full height",
         {0, 0.3f, 0},
         {salto_em(0.4f), 90},
         {},
         [F](const Player&, const Visto& v) { EXPECT_NEAR(v.y_max_apos_salto, F, 1e-4f); }},
        {"jump 0.6 s after landing: 0.85",
         {0, 0.3f, 0},
         {salto_em(0.6f), 90},
         {},
         [F](const Player&, const Visto& v) { EXPECT_NEAR(v.y_max_apos_salto, 0.85f * F, 1e-4f); }},
        {"crouched jump adds 15 %",
         {0, 0.3f, 0},
         {[](int i, const Player& p) {
              // Crouch is held for the whole run, so the body is already crouched when the single
              // jump press arrives.
              MoveCmd c = salto_em(0.4f)(i, p);
              c.crouch = true;
              return c;
          },
          90},
         {},
         [F](const Player&, const Visto& v) { EXPECT_NEAR(v.y_max_apos_salto, 1.15f * F, 1e-4f); }},
        {"a steep slope slides and cannot be jumped from",
         {33, 5.6f, 24},
         {[](int, const Player&) { return MoveCmd{.jump = true}; }, 240},
         {},
         [](const Player& p, const Visto& v) {
             // The start at 5.6 is about 0.4 m above the slope. Jump is held in every frame, so a
             // slide that allowed jumping at any moment would be caught.
             EXPECT_TRUE(v.deslizou);
             EXPECT_FALSE(v.saltou_deslizando);
             EXPECT_LT(p.mover.pos.x, 31.0f);
         }},
        {"a ceiling at 1.45 cannot be walked under",
         {-22, 0, -11},
         {frente, 60},
         {},
         [](const Player& p, const Visto&) {
             // The ceiling begins at z = -14; the body may pass that edge by 5 cm at most.
             EXPECT_GT(p.mover.pos.z, -14.05f);
             EXPECT_NEAR(p.mover.pos.y, 0, 1e-5f);
         }},
        {"a ceiling at 1.8 cuts the jump",
         {24, 0, -16},
         {salto_em(0.4f), 90},
         {},
         [](const Player& p, const Visto& v) {
             // Without this check a jump that never started would satisfy the height limit below.
             // A free jump would reach 1.05.
             EXPECT_TRUE(v.saltou);
             EXPECT_LT(v.y_max_apos_salto, 0.5f);
             EXPECT_NEAR(p.mover.pos.y, 0, 1e-5f);
         }},
        {"walking under the 1.8 ceiling is free",
         {24, 0, -10},
         {frente, 60},
         {},
         [](const Player& p, const Visto&) { EXPECT_LT(p.mover.pos.z, -15.0f); }},
        {"crouching still lowers the eye to 1.101",
         {0, 0, 0},
         {[](int, const Player&) { return MoveCmd{.crouch = true}; }, 60},
         {},
         [](const Player& p, const Visto&) { EXPECT_NEAR(p.eye, kOlhoAgachado, 1e-6f); }},
        {"crouching in motion: eye 1.303 and 35 % speed",
         {0, 0, 0},
         {[](int, const Player&) { return MoveCmd{.sy = 1, .crouch = true}; }, 60},
         {},
         [](const Player& p, const Visto&) {
             EXPECT_NEAR(p.eye, kOlhoAgachadoAndando, 1e-6f);
             // 6.695 x 0.35 = 2.343 m/s.
             EXPECT_NEAR(glm::length(p.mover.vel), 6.695f * 0.35f, 1e-3f);
         }},
        {"out of the world restarts at height 5",
         {60, 0, 60},
         {nada, 300},
         {},
         [](const Player&, const Visto& v) {
             // The floor ends at 40, so nothing lies under (60, 60) and the body falls until it is
             // put back.
             EXPECT_TRUE(v.reapareceu);
             EXPECT_GE(v.y_min, -60.0f);
         }},
        {"items: move speed, equipment and movement modifier",
         {0, 0, 0},
         {frente, 60},
         [] {
             itens::grava_tfx({{"CharaMoveSpeed", 1.0f}});
             // The backward bonus is large on purpose: if it leaked into forward motion the speed
             // would be far off.
             itens::grava_equip({{"MoveSpeed_Front", 0.2f}, {"MoveSpeed_Back", 5.0f}}, 0, 0);
             itens::grava_itens({36}, {.mov = -0.1f});
         },
         [](const Player& p, const Visto&) {
             // The flat bonus comes first, 6.695 + 1 = 7.695, then the percentages are summed
             // before they multiply: 1 + 0.2 - 0.1 = 1.1, giving 8.46 m/s.
             EXPECT_NEAR(glm::length(p.mover.vel), 7.695f * 1.1f, 1e-3f);
         }},
        {"items: jump height",
         {0, 0.3f, 0},
         {salto_em(0.4f), 90},
         [] {
             itens::grava_tfx({{"CharaJump", 0.5f}});
         },
         [F](const Player&, const Visto& v) { EXPECT_NEAR(v.y_max_apos_salto, F + 0.5f, 1e-4f); }},
        {"items: a longer ramp",
         {0, 0, 0},
         {frente, 15},
         [] {
             itens::grava_tfx({{"CharaAddSpeed", 0.3f}});
         },
         [](const Player& p, const Visto&) {
             // 14 sub-steps of a 0.5 s ramp (the first frame lands).
             const float esperado =
                 6.695f * std::sin(std::numbers::pi_v<float> / 2 * (14.0f / 60) / 0.5f);
             // 14/60 s is 0.47 of the ramp, and the sine there is 0.669, so about 4.48 m/s. A run
             // longer than the ramp would show only the top speed and say nothing of its length.
             EXPECT_NEAR(glm::length(p.mover.vel), esperado, 1e-3f);
         }},
        {"hostile item values do not poison the body",
         {0, 0, 0},
         {frente, 60},
         [] {
             itens::grava_tfx({{"CharaMoveSpeed", 1e30f}, {"CharaAddSpeed", -5}});
         },
         [](const Player& p, const Visto&) {
             EXPECT_TRUE(std::isfinite(p.mover.pos.x) && std::isfinite(p.mover.pos.z));
             EXPECT_NEAR(p.mover.pos.y, 0, 1e-5f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nome);
        // The fixture resets once per test, not per row, so each row clears what the previous one
        // wrote before its own setup runs.
        itens::reset_para_teste();
        if (c.prepara) c.prepara();
        Player p(c.inicio);
        const Visto v = roda(p, mundo(), c.run);
        c.confere(p, v);
    }
}

TEST_F(Movimento, SpeedByStickDirection) {
    // The stick at 22.5 degrees from the X axis: (0.924, 0.383), length 1.
    const float c = std::cos(std::numbers::pi_v<float> / 8),
                s = std::sin(std::numbers::pi_v<float> / 8);
    struct Case {
        const char* nome;
        MoveCmd cmd;
        float esperado;
        // Rows that leave this out run as kind 2, whose expected speeds do not follow base_speed;
        // the kind 1 rows are fractions of it, such as 5.0 x 0.855 = 4.275.
        uint8_t kind = 2;
    };
    const Case cases[] = {
        {"front", {.sy = 1}, 6.695f},
        {"back", {.sy = -1}, 6.0f},
        {"right", {.sx = 1}, 6.0f},
        {"left", {.sx = -1}, 6.0f},
        {"diagonal", {.sx = 0.7f, .sy = 0.7f}, 6.0f},
        {"stick beyond 1 is clamped", {.sx = 0, .sy = 3}, 6.695f},
        {"walk front", {.sy = 1, .walk = true}, 4.2f},
        {"walk side", {.sx = 1, .walk = true}, 4.0f},
        // 22.5 degrees from the X axis is a diagonal: the diagonal equipment bonus applies.
        {"22.5 degrees", {.sx = c, .sy = s}, 6.0f * 1.5f},
        {"other body, front", {.sy = 1}, 5.0f, 1},
        {"other body, side", {.sx = 1}, 5.0f * 0.855f, 1},
        {"other body, walking front", {.sy = 1, .walk = true}, 5.0f * 0.55f, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.nome);
        itens::reset_para_teste();
        // Every row gets the diagonal bonus, so the straight rows also show that it does not reach
        // them.
        itens::grava_equip({{"MoveSpeed_Diagonal", 0.5f}}, 0, 0);
        Player p({0, 0, 0});
        p.kind = k.kind;
        p.base_speed = 5.0f;
        // This row checks the bare diagonal speed, hence no bonus. The reset happens after the
        // Player exists and still counts, because the tables are consulted during the updates. The
        // string_view compares text; two char pointers would compare addresses.
        if (std::string_view(k.nome) == "diagonal") itens::reset_para_teste();
        // Half a second is enough for the starting ramp to be over.
        roda(p, mundo(), {[&](int, const Player&) { return k.cmd; }, 30});
        EXPECT_NEAR(glm::length(p.mover.vel), k.esperado, 1e-3f);
    }
}

TEST_F(Movimento, LookAnglesAndEyeEasing) {
    // Look deltas are subtracted: ten times -0.5 turns the yaw to +5.0, which wraps to about
    // -1.283, and pushes the pitch up into its limit.
    Player p({0, 0, 0});
    for (int i = 0; i < 10; ++i)
        p.update({.dyaw = -0.5f, .dpitch = -0.5f}, mundo(), kNormal, 1.0f / 60);
    EXPECT_FLOAT_EQ(p.yaw, 5.0f - 2 * std::numbers::pi_v<float>); // wrapped into (-pi, pi]
    EXPECT_FLOAT_EQ(p.pitch, 1.4f);
    p.update({.dpitch = 10}, mundo(), kNormal, 1.0f / 60);
    // 1.4 - 10 = -8.6, held at the lower limit.
    EXPECT_FLOAT_EQ(p.pitch, -1.4f);

    // Yaw pi/2 looks toward -X: the forward stick moves along -X.
    Player q({0, 0, 0});
    q.yaw = std::numbers::pi_v<float> / 2;
    roda(q, mundo(), {frente, 30});
    EXPECT_LT(q.mover.vel.x, -6.0f);

    // Crouching still: the first frame at 5.47 m/s, the next ones at 1.8233 m/s; standing up
    // again at 1.8233 m/s until the eye passes 1.647.
    Player e({0, 0, 0});
    const float dt = 1.0f / 60;
    e.update({.crouch = true}, mundo(), kNormal, dt);
    EXPECT_NEAR(e.eye, 1.648f - 5.47f * dt, 1e-6f);
    e.update({.crouch = true}, mundo(), kNormal, dt);
    EXPECT_NEAR(e.eye, 1.648f - 5.47f * dt - 1.8233334f * dt, 1e-6f);
    // The eye travels 1.648 - 1.101 = 0.547 m, 0.3 s at the slower speed, so a second of frames
    // surely ends at the crouched height and the next check starts from a known value.
    for (int i = 0; i < 60; ++i)
        e.update({.crouch = true}, mundo(), kNormal, dt);
    e.update({}, mundo(), kNormal, dt);
    EXPECT_NEAR(e.eye, 1.101f + 1.8233334f * dt, 1e-6f);
    for (int i = 0; i < 60; ++i)
        e.update({}, mundo(), kNormal, dt);
    EXPECT_NEAR(e.eye, 1.648f, 1e-6f);
}

TEST_F(Movimento, FreeFlightAndItsEnd) {
    Player p({0, 0, 0});
    // Settles the body on the floor first, so that flight starts from a standing player.
    roda(p, mundo(), {nada, 10});
    // Through the 0.45 m block and up, 12 m/s per axis.
    for (int i = 0; i < 60; ++i)
        p.update({.sy = 1, .jump = true, .fly = true}, mundo(), kNormal, 1.0f / 60);
    EXPECT_TRUE(p.flying);
    EXPECT_NEAR(p.mover.pos.z, -12.0f, 1e-3f);
    EXPECT_NEAR(p.mover.pos.y, 12.0f, 1e-3f);
    // The reached height is kept because the damage truncates: a sum of 11.9999 gives 59 + 2, one
    // of exactly 12 gives 60 + 2.
    const float alto = p.mover.pos.y;
    // Leaving out fly in the command ends the flight; two seconds are enough to fall 12 m.
    const Visto v = roda(p, mundo(), {nada, 120});
    EXPECT_FALSE(p.flying);
    EXPECT_TRUE(p.mover.on_ground);
    EXPECT_NEAR(p.mover.pos.y, 0, 1e-5f);
    // A fresh fall from where flight ended (12 m, give or take the float sums).
    EXPECT_EQ(p.mover.fall_damage, static_cast<int>(std::trunc(alto * 5)) + 2);
    // The upward speed of the flight must not carry over into the fall, or the body would rise
    // past this height.
    EXPECT_LE(v.y_max, 12.0f + 1e-3f);
}

TEST_F(Movimento, KindZeroCannotJumpAndLowGravityJumpsHigher) {
    Player p({0, 0.3f, 0});
    p.kind = 0;
    EXPECT_FALSE(roda(p, mundo(), {salto_em(0.4f), 90}).saltou);

    Player q({0, 0.3f, 0});
    // The run is longer than the other jumps because this one rises to 2.73 m, 2.6 times the
    // normal height, and has to land before the damage is read.
    const Visto v = roda(q, mundo(), {salto_em(0.4f), 240, 60, {.lua = true}});
    EXPECT_NEAR(v.y_max_apos_salto, 2.73f, 1e-4f);
    EXPECT_EQ(q.mover.fall_damage, 0);
}

// The same timed input at 30, 60 and 120 frames per second. Velocity changes only in whole
// 1/60 s sub-steps while the position moves by every frame's full dt: at 30 fps each frame
// applies two sub-steps before moving, at 120 fps the velocity lags half a sub-step. Each
// speed change (start, turn, stop) therefore shifts the path by at most about one sub-step of
// travel, 6.7 m/s x 1/60 s = 0.11 m; jump heights and falls are exact curves of time, sampled
// at the frames. Three changes allow about 0.35 m.
TEST_F(Movimento, SameInputAtDifferentFrameRates) {
    // The script depends on time alone, not on the frame number: forward from 0.5 s, forward and
    // right from 1.5 s, nothing from 2.5 s.
    auto cmd_em = [](float t, const Player& p) {
        MoveCmd c;
        if (t >= 0.5f && t < 2.5f) c.sy = 1;
        if (t >= 1.5f && t < 2.5f) c.sx = 1;
        // Over half a second on the ground gives the same jump at each rate, and the test on
        // jump_t stops further presses once it has begun. The 0.2 s window still holds six frames
        // at 30 fps.
        c.jump = t >= 2.0f && p.mover.ground_t > 0.5f && p.mover.jump_t < 0 && !p.mover.sliding &&
                 t < 2.2f;
        return c;
    };
    auto final = [&](float fps) {
        Player p({1, 0, 1});
        // Four seconds at each rate: 120, 240 and 480 frames. The stick is released 1.5 s before
        // the end, so the compared positions are those of a body that has landed.
        const int n = static_cast<int>(std::lround(4.0f * fps));
        roda(p, mundo(), {[&](int i, const Player& q) { return cmd_em(i / fps, q); }, n, fps});
        return p.mover.pos;
    };
    const glm::vec3 a = final(30), b = final(60), c = final(120);
    EXPECT_LT(glm::length(a - b), 0.35f);
    EXPECT_LT(glm::length(c - b), 0.35f);
    EXPECT_NEAR(a.y, 0, 1e-5f);
    EXPECT_NEAR(c.y, 0, 1e-5f);
    // Guards the comparisons above, which would also hold if the body never moved.
    EXPECT_GT(glm::length(b - glm::vec3(1, 0, 1)), 5.0f);
}
