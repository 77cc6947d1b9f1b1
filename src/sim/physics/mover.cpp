/*
 * Advances the parts of a walking body that need no grid query: repair of bad numbers, ramped
 * ground speed, the jump curve, the fall parabola and landing. They work on shared state in Mover,
 * where jump_t >= 0 means a jump is running and otherwise a false on_ground means a fall. Height
 * comes from a start height and a timer rather than from summed velocity, so whatever starts a
 * jump or fall must set both. alvo_vertical proposes a height, pousa decides between floor, slide
 * and air, and fora_do_mundo stores the result.
 */
#include "sim/physics/mover.h"
#include "sim/physics/mover_grade.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "base/sat.h"
#include "base/settings.h"

namespace qz::physics {

namespace {

constexpr float kSub = 1.0f / 60.0f;
// Caps the catch-up after a long frame at about 15 sub-steps.
constexpr float kAccMax = 0.25f;
constexpr float kFundo = -60.0f;
constexpr float kRenasce = 5.0f;
constexpr float kMeioPi = std::numbers::pi_v<float> / 2.0f;

using movimento::bom;
using movimento::kInf;
using movimento::kTopo;

void fin(float& v, float padrao) {
    if (!std::isfinite(v)) v = padrao;
}

glm::vec2 unit_or_zero(glm::vec2 v) {
    const float l = glm::length(v);
    if (!(l > 0.0f) || !std::isfinite(l)) return {};
    const glm::vec2 u = v / l;
    return std::isfinite(u.x) && std::isfinite(u.y) ? u : glm::vec2{};
}

} // namespace

// Assigning a fresh Mover would free the scratch list, so its storage is moved out and back.
// Fields that owners write, such as jump_bonus and safe_fall_extra, return to their defaults as
// well.
void Mover::reset(glm::vec3 p) {
    std::vector<uint32_t> keep = std::move(cand);
    *this = Mover();
    cand = std::move(keep);
    cand.clear();
    pos = p;
    fall_y0 = p.y;
    air_y0 = p.y;
}

// Nothing is checked here. Called in mid-air, it restarts the curve from the current height and
// also moves the reference for fall damage there.
void Mover::jump(float height, float duration) {
    jump_h = height;
    jump_dur = duration;
    jump_y0 = pos.y;
    jump_t = 0;
    on_ground = false;
    vy = 0;
    air_y0 = pos.y;
    air_t = 0;
}

void Mover::salta(const Regras& regras, float extra) {
    if (!on_ground || jump_t >= 0 || ground_t < 0.06f || (sliding && !regras.royale)) return;
    const float gt = ground_t;
    // Best between 0.3 and 0.5 s after landing. A body that has stood longer gets 0.85: a plain
    // jump then rises 0.8925 in about 0.234 s. Crouched and 0.1 s after landing, it rises 1.05 *
    // 1.15 * 0.55, about 0.66.
    const float f = gt < 0.15f ? 0.55f : gt < 0.3f ? 0.7f : gt <= 0.5f ? 1.0f : 0.85f;
    float h = extra + jump_bonus + (regras.lua ? kSaltoLua : kSalto);
    if (crouch || crouch_t < 0.5f) h *= 1.15f;
    h *= f;
    const float base =
        jump_dur_override > 0 ? jump_dur_override : (regras.lua ? kSaltoTempoLua : kSaltoTempo);
    jump(h, f * base);
}

// Bad map data or hostile item values can leave NaN or absurd numbers in the state; they are
// put back to safe values here instead of spreading through every later step.
void Mover::saneia() {
    if (!bom(pos)) {
        const bool volta = has_last && bom(last);
        // x and z are restored as a pair, so the body does not land on a mix of old and new
        // coordinates.
        if (!bom(pos.x) || !bom(pos.z)) {
            pos.x = volta ? last.x : 0.0f;
            pos.z = volta ? last.z : 0.0f;
        }
        if (!bom(pos.y)) {
            // The out-of-the-world rule: restart falling from height 5.
            vy = 0;
            jump_t = -1;
            fall_t = 0;
            fall_y0 = kRenasce;
            pos.y = kRenasce;
        }
    }
    if (!bom(vel.x) || !bom(vel.z) || vel.y != 0.0f) {
        vel = {};
        ramp = 0;
    }
    fin(vy, 0);
    fin(ramp, 0);
    fin(eff_speed, 0);
    // 1 stands for long enough ago: it allows a jump, and the same value in crouch_t gives no
    // crouch bonus.
    fin(ground_t, 1.0f);
    fin(fall_t, 0);
    fin(air_t, 0);
    fin(crouch_t, 1.0f);
    fin(last_speed, 0);
    fin(prev_speed, 0);
    fin(safe_fall_extra, 0);
    fin(jump_bonus, 0);
    fin(jump_dur_override, 0);
    if (!std::isfinite(acc) || acc < 0) acc = 0;
    if (!bom(fall_y0)) fall_y0 = pos.y;
    if (!bom(air_y0)) air_y0 = pos.y;
    if (!std::isfinite(jump_t) ||
        (jump_t >= 0 && (!bom(jump_h) || !std::isfinite(jump_dur) || !bom(jump_y0)))) {
        jump_t = -1;
        jump_h = jump_dur = 0;
        jump_y0 = pos.y;
    }
    if (has_last && !bom(last)) has_last = false;
    if (steep && !(bom(steep_y) && std::isfinite(steep_nx) && std::isfinite(steep_nz)))
        steep = false;
    if (latch && !bom(latch_y)) latch = false;
}

void Mover::sub_passo(glm::vec3 wish, float speed, float rt) {
    const glm::vec2 w(wish.x, wish.z);
    const glm::vec2 d = unit_or_zero(w);
    glm::vec2 v(vel.x, vel.z);
    const float vl = glm::length(v);
    if (glm::dot(w, w) > 0.0f) {
        float c = 0;
        if (vl > 1e-4f) {
            c = glm::dot(d, v) / vl;
            // c is the cosine between wish and motion. Going straight adds a full sub-step to the
            // ramp, a right angle adds nothing, and reversing takes off two.
            ramp += c < 0 ? c / 60.0f - kSub : c / 60.0f;
        } else {
            ramp += kSub;
        }
        ramp = std::clamp(ramp, 0.0f, rt);
        if (speed != last_speed) {
            prev_speed = last_speed;
            last_speed = speed;
        }
        // While turning back, the lower of the old and new speeds applies: after a change from 4
        // to 6, it stays 4 until the motion follows the wish.
        eff_speed = (vl > 1e-4f && c <= 0 && prev_speed > 0) ? std::min(prev_speed, speed) : speed;
        // The current velocity outweighs the unit wish, so a fast body turns more slowly: at speed
        // 5, a wish to the side turns it about 11 degrees per sub-step.
        const glm::vec2 dir = vl <= 1e-4f ? d : unit_or_zero(v + d);
        // With rt 0.2 and speed 5, six sub-steps from rest bring the ramp to 0.1 and the speed to
        // about 3.5.
        v = dir * (eff_speed * std::sin(kMeioPi * ramp / rt));
    } else {
        ramp -= kSub;
        if (ramp <= 0) {
            v = {};
            ramp = 0;
        } else {
            // The sine multiplies the already reduced velocity on each sub-step, so braking is
            // quicker than the ramp alone. Below 0.06 m/s the body stops.
            v *= std::sin(kMeioPi * ramp / rt);
            const float l = glm::length(v);
            if (l > eff_speed) v *= (l > 0 ? eff_speed / l : 0.0f);
            if (glm::length(v) / 60.0f < 0.001f) {
                v = {};
                ramp = 0;
            }
        }
    }
    vel = {v.x, 0.0f, v.y};
}

// A move by the owner (a spawn, a teleport) is not a fall.
void Mover::detecta_teleporte() {
    if (!has_last) {
        has_last = true;
        last = pos;
    }
    const glm::vec3 dd = pos - last;
    // last is where the previous step ended, so this measures what the owner moved in between.
    if (glm::dot(dd, dd) > 1.0f) {
        fall_t = 0;
        air_y0 = fall_y0 = pos.y;
        air_t = 0;
        jump_t = -1;
    }
}

// Ground velocity in whole sub-steps; in the air the velocity keeps what it had.
void Mover::velocidade_no_chao(glm::vec3 wish, float speed, float dt, float rt) {
    if (on_ground && jump_t < 0) {
        // The remainder carries over: a frame of 0.025 s runs one sub-step and leaves about
        // 0.0083.
        acc = std::min(acc + dt, kAccMax);
        while (acc >= kSub) {
            sub_passo(wish, speed, rt);
            acc -= kSub;
        }
    } else {
        acc = 0;
    }
}

void Mover::conta_agachado(float dt) {
    // crouch_t goes to zero just on the frame of release and also counts up while crouched, which
    // is why salta tests crouch separately.
    if (crouch || !prev_crouch)
        crouch_t += dt;
    else
        crouch_t = 0;
    prev_crouch = crouch;
}

// Where the jump curve or the fall parabola wants the feet this frame.
Mover::Vertical Mover::alvo_vertical(const Regras& regras, bool teto, float dt) {
    const float grav = regras.lua ? kGravidadeLua : kGravidade;
    float target;
    if (jump_t >= 0) {
        jump_t += dt;
        const float f = jump_dur > 0 ? std::min(jump_t, jump_dur) / jump_dur : 1.0f;
        // A quarter sine, quick at first and flat at the top: halfway through a plain jump the
        // feet are 0.74 up. The fall then starts from the height reached.
        target = std::max(pos.y, jump_y0 + jump_h * std::sin(kMeioPi * f));
        if (teto) {
            jump_t = -1;
            vy = 0;
            fall_t = 0;
            fall_y0 = pos.y;
            target = pos.y;
        } else if (jump_t >= jump_dur) {
            jump_t = -1;
            vy = 0;
            fall_t = 0;
            fall_y0 = target;
        }
    } else if (!on_ground) {
        fall_t += dt;
        // grav has no factor of one half in it, so the true acceleration is twice grav, and vy is
        // the derivative of this height.
        target = fall_y0 - grav * fall_t * fall_t;
        vy = -2.0f * grav * fall_t;
    } else {
        target = pos.y;
        vy = 0;
    }
    if (jump_t >= 0 || !on_ground) air_t += dt;
    const bool saltando = jump_t >= 0;
    return {target, std::max(pos.y, target), saltando};
}

bool Mover::cabe(const Vertical& v, float f, bool was) const {
    // On the ground a floor up to 0.4 below the target still holds the body, so it follows steps
    // down; in the air just 0.02 counts. The limit for floors above is in pousa.
    const float tol = (!v.saltando && was) ? 0.4f : 0.02f;
    return f > -kInf && !v.saltando && v.target <= f + std::max(tol, 0.02f) &&
           f >= v.target - tol && vy <= 0.5f;
}

// Stands, slides or stays airborne; a landing after a long drop gives fall damage. Gives the
// new feet height.
float Mover::pousa(const Regras& regras, const Vertical& v, float fl, bool was, float dt) {
    const float tol = (!v.saltando && was) ? 0.4f : 0.02f;
    sliding = false;
    float ny;
    bool apoio = false;
    if (cabe(v, fl, was) && fl <= v.alto + kTopo) {
        vy = 0;
        on_ground = true;
        ny = fl;
        apoio = true;
    } else if (!v.saltando && steep && v.target <= steep_y + 0.02f &&
               steep_y >= v.target - std::max(tol, 0.15f) && steep_y > fl) {
        // Creeps down 2.4 m/s below the steep contact while counting as grounded.
        ny = steep_y - 2.4f * dt;
        vy = 0;
        on_ground = true;
        sliding = true;
        apoio = true;
    } else {
        on_ground = false;
        // Walking off an edge: the fall is timed from the present height.
        if (!v.saltando && was) {
            fall_t = 0;
            air_y0 = fall_y0 = pos.y;
            air_t = 0;
        }
        ny = v.target;
    }
    if (apoio) {
        if (was) {
            ground_t += dt;
        } else {
            if (air_t > 0.1f) {
                const float drop = std::fabs(ny - air_y0);
                const float seguro = (regras.lua ? 999.0f : 5.8f) + safe_fall_extra;
                if (drop > seguro) {
                    // A drop of 8 gives 8 * 5 + 2 = 42. The sum is capped before adding 2 so that
                    // it cannot overflow.
                    const int32_t pts = sat_i32(std::trunc(double{drop} * 5.0));
                    fall_damage = pts > std::numeric_limits<int32_t>::max() - 2
                                      ? std::numeric_limits<int32_t>::max()
                                      : pts + 2;
                }
            }
            air_t = 0;
            ground_t = 0;
        }
    }
    return ny;
}

// Below the bottom of the world the body restarts falling from height 5.
void Mover::fora_do_mundo(float ny) {
    // The negated comparison also catches NaN.
    if (!(ny >= kFundo) || !bom(ny)) {
        vy = 0;
        jump_t = -1;
        fall_t = 0;
        fall_y0 = kRenasce;
        pos.y = kRenasce;
    } else {
        pos.y = ny;
    }
}

// The one grid the game walks on.
template void Mover::step<TriGrid>(const TriGrid&, const Regras&, glm::vec3, float, float, float);
// Pairs with the extern template lines in the header; without it, callers elsewhere would fail to
// link.
template float Mover::floor<TriGrid>(const TriGrid&, float);
template bool Mover::depenetrate<TriGrid>(const TriGrid&);

} // namespace qz::physics
