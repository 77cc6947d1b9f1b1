// The frame camera's maths, apart from the App so that each rule can be checked alone: the
// aspect and the two perspective projections, the look-at view, the frustum planes, the death
// orbit around a pivot and the hurt shake's trigger. Pure functions; main thread in the game.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "app/app.h"
#include "online/online.h"

namespace qz::app::camera {

// Degrees to radians as the game's numbers are tuned to.
inline constexpr float grau = 0.0174533f;

// Width over height of a drawable; a side of 0 counts as 1.
float aspecto(uint32_t w, uint32_t h);

// The world camera's perspective (near 0.1, far 2000) and the first-person one (near 0.01,
// far 10, posed in camera space), from the half field of view in radians.
glm::mat4 projecao(float meia, float aspecto);
glm::mat4 projecao_1p(float meia, float aspecto);

// A right-handed look-at from `pos` along `dir` with y up. A direction that cannot be
// normalised, or one along the vertical, looks along -z instead of giving a broken matrix.
glm::mat4 olhar(glm::vec3 pos, glm::vec3 dir);

// The six planes of a view-projection (row 4 plus and minus rows 1, 2 and 3, not normalised),
// as `gfx::visible` takes them.
std::array<glm::vec4, 6> planos(const glm::mat4& vp);
// Only the four side planes; the near and far ones let everything through.
std::array<glm::vec4, 6> planos_laterais(const glm::mat4& vp);

// A ray query on the map: the distance to the first wall along a unit direction, within the
// maximum; none when nothing is hit.
using Raio = std::function<std::optional<float>(glm::vec3 origem, glm::vec3 dir, float max)>;

// The death orbit's angle around `pivo`: of 24 probes 15° apart, slightly raised,
// the one with the most free room (a wall 7.5 or farther counts as none); the earliest wins
// a tie.
float orbita_angulo(glm::vec3 pivo, const Raio& raio);

struct Olho {
    glm::vec3 pos{0.0f}, dir{0.0f, 0.0f, -1.0f};
};

// The orbit's eye `tau` seconds after it started, circling the dead player's spot `dv` and
// looking at it; chooses the angle first when the orbit just started (state 0 to 1). The
// camera never comes nearer the pivot than 2.5, also when a wall stands closer.
Olho orbita(online::DeathView& dv, float tau, const Raio& raio);
// How long the orbit lasts, in session seconds.
inline constexpr float orbita_dura = 5.5f;

// The hurt shake: a health drop of more than half a point since the last frame starts a short
// shake; `ultimo` becomes `hp` in every case. True when one started.
bool dano(float& ultimo, float hp, Tremor& t);

} // namespace qz::app::camera
