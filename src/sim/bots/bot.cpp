#include "sim/bots/bot.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"

namespace qz::bots {
namespace {

constexpr float kSpeed = 6.695f;
constexpr float kRamp = 0.2f;
constexpr float kFrozenWalk = 0.2f;
constexpr float kWalkMin = 0.4f; // the last 0.4 s of a heading is spent standing
constexpr float kStuck = 0.02f;  // moved less than this in a walking frame: blocked
constexpr float kJumpChance = 0.15f;
constexpr float kFarAnim = 30.f; // beyond this, animate every other frame
// xorshift32 never leaves 0: a zero state is replaced so the walk stays random.
constexpr uint32_t kSeedZero = 0x9e3779b9u;

uint32_t xorshift(uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

} // namespace

Bot::Bot(glm::vec3 pos) : mover(pos) {
    rng = static_cast<uint32_t>(clock::rand_u64());
    if (rng == 0) rng = kSeedZero;
}

float Bot::draw() {
    if (rng == 0) rng = kSeedZero;
    rng = xorshift(rng);
    return static_cast<float>(rng % 10000u) / 10000.f;
}

void Bot::try_jump(const physics::Regras& regras) {
    mover.salta(regras);
}

void Bot::update(const physics::TriGrid& grid, const physics::Regras& regras, const Clips& clips,
                 const anim::Skeleton& skel, bool visible, float dt, float dist) {
    if (!std::isfinite(dt) || dt < 0.f) dt = 0.f;

    // 1. Dead: play the death where it fell.
    if (!(hp > 0.f)) {
        if (!body.dead)
            body.die(clips, skel, last_hit, death_variant, rng, mover.pos.x, mover.pos.z, heading);
        dead_time += dt;
        body.animate(clips, skel, false, false, true, anim_class, 0.f, 0.f, dt);
        finish(skel, regras);
        return;
    }
    // 2. Alive again.
    if (body.dead) body.revive();

    // 3. The game loop drives the animation; the mover rests.
    if (anim) {
        const anim::Layer& up = body.upper;
        if (anim->up_clip && (!up.current || !up.current->once || up.current->ended()))
            body.set_up(clips, *anim->up_clip, true, skel);
        body.animate(clips, skel, anim->running, anim->crouching, !anim->airborne, anim_class,
                     anim->strafe, anim->forward, dt);
        finish(skel, regras);
        return;
    }

    // 4. Timers.
    cooldown -= dt;
    walk_time = frozen ? kFrozenWalk : walk_time - dt;
    retarget -= dt;

    // 5. Turn toward the goal when its timer ran out.
    bool chasing = false;
    if (retarget <= 0.f && goal_on && !frozen && !stand_still) {
        heading = std::atan2(-(goal.x - mover.pos.x), -(goal.z - mover.pos.z));
        walk_time = 1.f;
        chasing = true;
    }
    // 6. Wander: a new heading and time, sometimes a jump.
    if (!chasing && !frozen && walk_time <= 0.f) {
        const float r1 = draw();
        const float r2 = draw();
        const float r3 = draw();
        heading += (r2 - 0.5f) * 3.f;
        walk_time = 1.f + 2.f * r1;
        if (r3 < kJumpChance) try_jump(regras);
    }
    // 7. Walk, or let the mover settle (falls and landings still happen).
    const bool walking = walk_time > kWalkMin && !stand_still;
    if (walking) {
        const glm::vec3 before = mover.pos;
        mover.step(grid, regras, glm::vec3(-std::sin(heading), 0.f, -std::cos(heading)), kSpeed, dt,
                   kRamp);
        const glm::vec3 d = mover.pos - before;
        if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < kStuck) {
            walk_time = 0.f;
            if (chasing) {
                retarget = 1.f;
                try_jump(regras);
            }
        }
    } else {
        mover.step(grid, regras, glm::vec3(0.f), kSpeed, dt, kRamp);
    }
    // 8. A new weapon shows its attack once.
    if (weapon_changed) {
        weapon_changed = false;
        body.set_up(clips, anim_class + "/Common/Up_Attack.q8a", true, skel);
    }
    // 9. Animation, every other frame far away, never unseen.
    const uint32_t frame = frames++;
    anim_time += dt;
    if (visible && (dist <= kFarAnim || (frame & 1u))) {
        body.animate(clips, skel, true, mover.crouch, mover.on_ground, anim_class, 0.f,
                     walking ? -1.f : 0.f, anim_time);
        anim_time = 0.f;
        finish(skel, regras);
    }
}

void Bot::prepara(const Clips& clips, const anim::Skeleton& skel, const physics::Regras& regras) {
    body.prepara(clips, skel);
    finish(skel, regras);
    bones.clear();
    skin.clear();
    capsules.clear();
}

void Bot::finish(const anim::Skeleton& skel, const physics::Regras& regras) {
    body.pose(skel, mover.pos, {}, bones, heading, 0.f);
    const size_t n = std::min(bones.size(), skel.inv_binds.size());
    skin.resize(n);
    for (size_t i = 0; i < n; ++i)
        skin[i] = bones[i] * skel.inv_binds[i];
    hitbox::caps(skel, bones, regras, capsules);

    // Named once: looking a bone up by a literal would build its name for every body, every
    // frame.
    static const std::string kDireita = "WeaponPointDummyRight", kEsquerda = "WeaponPointDummyLeft";
    auto anchor = [&](const std::string& name) -> const anim::Anchor* {
        const auto it = skel.anchors.find(name);
        if (it == skel.anchors.end() || it->second.bone < 0 ||
            static_cast<size_t>(it->second.bone) >= bones.size())
            return nullptr;
        return &it->second;
    };
    const anim::Anchor* right = anchor(kDireita);
    if (right) weapon_right = bones[static_cast<size_t>(right->bone)] * right->m;
    const anim::Anchor* left = anchor(kEsquerda);
    if (!left) left = right;
    if (left) weapon_left = bones[static_cast<size_t>(left->bone)] * left->m;
}

} // namespace qz::bots
