// The local player's body: turns the frame's movement command into look angles, a target speed
// (stick direction, walk, crouch, items, carried weapon), jump starts, one mover step against
// the map's collision grid, and the eased eye height; plus free flight without collision.
// Main thread only. Remote players and the building of the command belong to the game loop.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>

#include <glm/vec3.hpp>

#include "sim/physics/mover.h"
#include "sim/physics/trigrid.h"

namespace qz::player {

// One frame's movement command. Stick components are clamped to [-1, 1]; deltas are
// subtracted from the look angles; in free flight jump moves up and crouch moves down.
struct MoveCmd {
    float sx = 0; // strafe right (+)
    float sy = 0; // forward (+)
    float dyaw = 0;
    float dpitch = 0;
    bool jump = false;
    bool crouch = false;
    bool walk = false;
    bool fly = false;
};

// The unit view direction of a look at `yaw` (0 toward -Z) and `pitch` (up positive):
// (-sin yaw cos pitch, sin pitch, -cos yaw cos pitch). Shared by the camera, firing and the HUD.
inline glm::vec3 direcao(float yaw, float pitch) {
    return {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

// Eye heights of a human body above its feet.
inline constexpr float kOlhoPe = 1.648f;
inline constexpr float kOlhoAgachadoAndando = 1.303f;
inline constexpr float kOlhoAgachado = 1.101f;

struct Player {
    physics::Mover mover; // the walking body (position, velocity, fall damage ...)
    // The four move-speed percentages of the weapon in hand, as the weapon catalog gives them:
    // standing and crouching speeds (the only two the step reads), then two more.
    std::array<float, 4> mv = {100, 35, 100, 100};
    float base_speed = 0; // speed of a non-human body (m/s)
    float cam_h = 0;      // camera height of a non-human body
    uint8_t kind = 2;     // 2 human; 0 cannot jump
    float yaw = 0;        // radians, 0 looks toward -Z; within (-pi, pi] after an update
    float pitch = 0;      // radians, within [-1.4, 1.4]
    float eye = kOlhoPe;  // eye height of a human body
    float wfactor = 1;    // carried weapon and mode speed factor, set before each update
    bool flying = false;

    Player() = default;
    explicit Player(glm::vec3 p) : mover(p) {}

    // One frame under the match's rules; dt already clamped to [0, 0.1] by the game loop.
    void update(const MoveCmd& cmd, const physics::TriGrid& g, const physics::Regras& regras,
                float dt);
};

} // namespace qz::player
