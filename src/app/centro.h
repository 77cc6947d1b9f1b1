// What the match side draws in and around the screen centre, as plain functions of their
// inputs: the crosshair, the scope picture, the screen point of a world point, the aim test of
// a name tag, the bearings of the damage arcs and grenade warnings, the round-start countdown's
// sounds, the test nick styles and the scripted HUD test's switches and slow-frame watch.
// The App's steps (mira.cpp, dano.cpp, renasce.cpp, teste_hud.cpp) feed them the frame's state.
// Main thread, except `teste_nst`, `cenario_teste`, `acerto_teste` and `QuadroLento`, which any
// thread may use.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "ui/hud.h"
#include "ui/ui.h"

namespace qz::app {

// The colours the centre's texts and pictures share.
inline constexpr ui::Cor cor_clara = {0.9f, 0.93f, 0.97f, 1.0f};
inline constexpr hud::Cor cor_branca = {1, 1, 1, 1};

inline constexpr ui::Cor cruz_verde = {0, 1, 0, 0.95f};
inline constexpr ui::Cor cruz_vermelha = {1, 0, 0, 0.95f};

// The crosshair of one frame: screen `W` x `H`, HUD scale `D`, the weapon's crosshair size
// (pixels at scale 1), whether it is melee or a thrown weapon, the spread (degrees), the style
// option (3 circle, 2 diamond, 1 cross with a dot, else cross) and whether an enemy is under it.
struct Cruz {
    float W = 0, H = 0, D = 1;
    float tamanho = 0;
    bool melee = false, arremesso = false;
    float spread = 0;
    int64_t estilo = 0;
    bool inimigo = false;
};
// Appends the crosshair's quads to `out`; nothing when its length is not above 0.
void cruz(const Cruz& c, std::vector<ui::Quad>& out);

// The scope picture `key` of pixel size `tam` over a `W` x `H` screen: the side bars (when the
// 4:3 area is narrower than the screen), both halves of the scope (the right one mirrored) and,
// for scope kinds 2, 4, 6 and 10, the reticle at the centre, `D` HUD pixels a texel.
void escopo(hud::Hud& hud, std::string_view key, std::array<float, 2> tam, float W, float H,
            float D, int32_t tipo);

// Where world point `p` shows on a `W` x `H` screen under view-projection `vp`: none behind the
// camera (clip w not above 0) or beyond 1.1 of the view's half size on either axis.
std::optional<std::array<float, 2>> projeta(const glm::mat4& vp, glm::vec3 p, float W, float H);

// The look direction of yaw `psi` and pitch `theta` (radians; yaw 0 looks toward -z).
glm::vec3 olhar(float psi, float theta);

// How far along the look from eye `e` (yaw `psi`, pitch `theta`) it passes through the standing
// body whose feet are at `pe` (a vertical cylinder of radius 0.38, 1.8 m high, 1.25 crouched):
// the nearer crossing, else the farther, within 200 m and within the body's height. None for a
// look that is (nearly) vertical or misses.
std::optional<float> mira_no_corpo(glm::vec3 e, float psi, float theta, glm::vec3 pe,
                                   bool agachado);

// The screen bearing (radians, clockwise from straight up) of a thing whose world bearing
// about the y axis from the player (atan2 of x, z offsets) is `a`, for a player of yaw `psi`.
float rumo_na_tela(float a, float psi);

// The round-start countdown's memory between frames and what one frame of it asks: the number
// to show (0 none) and the sound to play.
struct Contagem {
    uint32_t mostrado = 0; // the last number shown, 0 none
    double desde = 0;      // when it was first shown (monotonic seconds)
};
enum class SomContagem : uint8_t { Nenhum, Numero, Largada };
// One frame of the countdown at monotonic `agora`: `restante` seconds before the round goes,
// or none where no countdown runs in this frame. Updates `c`.
SomContagem conta(Contagem& c, std::optional<double> restante, double agora);
// The path of the countdown's sound for `n` (1 to 3), and of the start sound with variant `r`
// (1 to 3).
std::string_view som_numero(uint32_t n);
std::string_view som_largada(uint32_t r);

// `t` from (x, top y) at `size` pixels (not scaled by the layer), first one pixel right and down
// in `sombra`, then in `cor`.
void sombreado(ui::Ui& u, std::string_view t, ui::Cor cor, ui::Cor sombra, float x, float y,
               float size);

// A nick style as the nick drawing takes it: palette index and effect word.
struct EstiloNick {
    int64_t nc = 0, fx = 0;
    bool operator==(const EstiloNick&) const = default;
};
// The test nick style of placeholder player `i` under the developer switch QZ_TESTE (read once
// per process): the four styles in turn when its text contains "nicks", else the plain one.
EstiloNick teste_nst(size_t i);
// The same over scenario text `cenario`.
EstiloNick teste_nst(std::string_view cenario, size_t i);
// The scenario text of the scripted HUD test: QZ_TESTE as read once per process; empty when
// the switch is unset, empty or not UTF-8.
std::string_view cenario_teste();
// The developer switch QZ_ACERTO, read once per process: set (to any value) shows the scripted
// test's hit marker whatever the hit-marker option says.
bool acerto_teste();

// The scripted HUD test's slow-frame watch: the instant of the previous frame it saw, under a
// mutex. Frame `n` at monotonic `agora` (seconds) gives the line "quadro lento n {}: {} ms"
// when n > 30 and more than 40 ms passed since the previous call, else nothing; either way
// `agora` becomes the previous instant.
class QuadroLento {
  public:
    std::optional<std::string> passo(uint32_t n, double agora);

  private:
    std::mutex m_;
    std::optional<double> antes_;
};

} // namespace qz::app
