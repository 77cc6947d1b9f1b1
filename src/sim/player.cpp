#include "sim/player.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "content/itens.h"

namespace qz::player {

namespace {

enum Classe { kSide, kFront, kBack, kDiagonal };

constexpr float kCorrer[4] = {6.0f, 6.695f, 6.0f, 6.0f}; // side, front, back, diagonal
constexpr float kAndar[4] = {4.0f, 4.2f, 4.0f, 4.0f};
constexpr const char* kZab[4] = {"MoveSpeed_Side", "MoveSpeed_Front", "MoveSpeed_Back",
                                 "MoveSpeed_Diagonal"};

float ou_zero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// The angle `a` (finite) as the same direction within (-pi, pi].
float volta(float a) {
    constexpr float pi = std::numbers::pi_v<float>;
    const float r = std::remainder(a, 2 * pi); // within [-pi, pi], exactly
    return r <= -pi ? r + 2 * pi : r;
}

Classe classe(float sx, float sy) {
    const float a = std::atan2(sy, sx) / (std::numbers::pi_v<float> / 4.0f);
    int o = static_cast<int>(std::round(a)) % 8; // round: halves away from zero
    if (o < 0) o += 8;
    if (o % 2 == 1) return kDiagonal;
    if (o == 2) return kFront;
    if (o == 6) return kBack;
    return kSide;
}

} // namespace

void Player::update(const MoveCmd& cmd, const physics::TriGrid& g, const physics::Regras& regras,
                    float dt) {
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    if (!std::isfinite(yaw)) yaw = 0;
    if (!std::isfinite(pitch)) pitch = 0;
    if (!std::isfinite(eye)) eye = kOlhoPe;

    // 1. Look. The yaw is kept within (-pi, pi]: far from zero, a float has no room for the
    // small turns of a drag.
    yaw = volta(yaw - ou_zero(cmd.dyaw));
    pitch = std::clamp(pitch - ou_zero(cmd.dpitch), -1.4f, 1.4f);
    const float s = std::sin(yaw), c = std::cos(yaw);
    const glm::vec3 frente(-s, 0, -c), direita(c, 0, -s);

    // 2. Stick.
    const float sx = std::clamp(ou_zero(cmd.sx), -1.0f, 1.0f);
    const float sy = std::clamp(ou_zero(cmd.sy), -1.0f, 1.0f);

    // 3. Free flight.
    if (cmd.fly) {
        const float up = (cmd.jump ? 1.0f : 0.0f) - (cmd.crouch ? 1.0f : 0.0f);
        mover.pos += 12.0f * dt * glm::vec3(c * sx - s * sy, up, -s * sx - c * sy);
        flying = true;
        return;
    }
    // 4. Leaving free flight drops the body from where it is.
    if (flying) {
        mover.reset(mover.pos);
        flying = false;
    }

    // 5. Direction class of the stick.
    const Classe k = classe(sx, sy);

    // 6.
    mover.crouch = kind == 2 && cmd.crouch;

    // 7. Speed.
    float speed;
    if (kind == 2) {
        const float tab = cmd.walk ? kAndar[k] : kCorrer[k];
        speed = (tab + itens::tfx("CharaMoveSpeed")) * (mover.crouch ? mv[1] : mv[0]) / 100.0f;
    } else {
        speed = base_speed;
        if (k != kFront) speed *= 0.855f;
        if (cmd.walk) speed *= 0.55f;
    }
    speed *= wfactor * (1.0f + itens::fx().mov + itens::zab(kZab[k]));

    // 8. Jump start.
    if (cmd.jump && kind != 0) mover.salta(regras, itens::tfx("CharaJump"));

    // 9. Wish direction and the crouching eye target.
    const bool parado = sx * sx + sy * sy == 0.0f;
    const glm::vec3 wish = parado ? glm::vec3(0) : direita * sx + frente * sy;
    const float olho_agachado = parado ? kOlhoAgachado : kOlhoAgachadoAndando;

    // 10, 11.
    const float rampa = std::max(itens::tfx("CharaAddSpeed") + 0.2f, 0.001f);
    mover.step(g, regras, wish, speed, dt, rampa);

    // 12. Eye height.
    const float taxa = eye < 1.647f ? 1.8233334f : 5.47f;
    const float alvo = mover.crouch ? olho_agachado : kOlhoPe;
    eye += std::clamp(alvo - eye, -taxa * dt, taxa * dt);
}

} // namespace qz::player
