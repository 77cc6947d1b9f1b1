// The sound listener of the frame and the sounds that belong to bodies: placed at the eye of
// this frame's view, its right ear across the view direction; then the local player's own
// footsteps, jump and landing (flat), the death cries and head hits the session queued, and the
// other players' footsteps, jumps and landings at their feet. Main thread.
#include <algorithm>
#include <cmath>

#include "app/app.h"

namespace qz::app {
namespace {

constexpr const char* kSomPassos[4] = {
    "sound/character/footstep/move/ch_concrete_right_1.wav",
    "sound/character/footstep/move/ch_concrete_right_2.wav",
    "sound/character/footstep/move/ch_concrete_left_1.wav",
    "sound/character/footstep/move/ch_concrete_left_2.wav",
};
constexpr const char* kSomSalto = "sound/character/footstep/jump/ch_concrete_jump.wav";
constexpr const char* kSomQueda = "sound/character/footstep/jump/ch_concrete_jumpend.wav";
constexpr const char* kSomCabecada = "sound/character/action/ch_head_hit_1.wav";
constexpr const char* kSomGritoHomem = "sound/voice/man/death/mv_hit_death.wav";
constexpr const char* kSomGritoMulher = "sound/voice/woman/death/wv_hit_death.wav";

// The step cycle: a right foot, then a left one, every 0.666 s.
constexpr float kPassoCiclo = 0.666f;
constexpr float kPassoDireito = 0.214452f;
constexpr float kPassoEsquerdo = 0.547452f;

uint32_t passo_xs(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

} // namespace

void App::steps_flag() {
    moving = cmd.strafe * cmd.strafe + cmd.forward * cmd.forward > 0 && !cmd.walk && vivo();
}

void App::sounds_tick(float dt) {
    if (!audio.com_saida()) {
        // Nothing is heard, but what the session queued for the ears must not pile up.
        if (online) {
            online->death_marks.clear();
            for (auto& [id, r] : online->remotes)
                r.events.clear();
        }
        return;
    }
    audio.listener = camera_pos;
    // Looking straight up or down leaves no horizontal direction: both ears hear alike then.
    const glm::vec3 d = look_dir;
    const float inv = 1.0f / std::sqrt(d.x * d.x + d.z * d.z);
    audio.right = std::isnormal(inv) ? glm::vec3(-d.z, 0.0f, d.x) * inv : glm::vec3(0.0f);

    if (player) passos_proprios(dt);
    if (online) sons_da_sessao();
}

void App::passos_proprios(float dt) {
    const physics::Mover& m = player->mover;
    const bool g = m.on_ground;
    if (step_ground != 2 && step_ground != static_cast<uint8_t>(g) && !step_dead) {
        if (!g) {
            // Leaving the ground: a jump is heard, a fall off an edge is not.
            if (m.jump_t >= 0 || m.vy > 0) audio.play(kSomSalto, 0.48f);
            step_ground = 0;
            step_timer = 0;
            return;
        }
        audio.play(kSomQueda, 0.54f);
        step_ground = 1;
    } else {
        step_ground = g ? 1 : 0;
    }
    if (!(g && moving && !m.crouch)) {
        step_timer = 0;
        return;
    }
    const float t = step_timer;
    const float t2 = t + (std::isfinite(dt) && dt > 0 ? dt : 0.0f);
    const uint32_t v = spawn_rng & 1u;
    if (t < kPassoDireito && kPassoDireito <= t2) {
        audio.play(kSomPassos[v], 0.55f);
        spawn_rng = passo_xs(spawn_rng ? spawn_rng : 1u);
    }
    if (t < kPassoEsquerdo && kPassoEsquerdo <= t2) {
        audio.play(kSomPassos[2 + v], 0.55f);
        spawn_rng = passo_xs(spawn_rng ? spawn_rng : 1u);
    }
    step_timer = t2 < kPassoCiclo ? t2 : std::fmod(t2 - kPassoCiclo, kPassoCiclo);
}

void App::sons_da_sessao() {
    online::Online& s = *online;
    step_dead = s.dead;
    const world::Loaded* w = match.loaded.get();
    for (const online::DeathMark& e : s.death_marks) {
        if (e.head) audio.play(kSomCabecada, e.pos, 1.0f);
        const char* grito = kSomGritoHomem;
        if (w && e.pos) {
            if (e.dino) continue; // a creature makes no human cry
            if (e.body && *e.body < w->chara_female.size() && w->chara_female[*e.body])
                grito = kSomGritoMulher;
        } else if (w) {
            const size_t k = w->chara_of(s.chara, s.team, s.parts);
            if (k < w->chara_female.size() && w->chara_female[k]) grito = kSomGritoMulher;
        }
        audio.play(grito, e.pos, 1.0f);
    }
    s.death_marks.clear();
    for (auto& [id, r] : s.remotes) {
        const glm::vec3 p = r.pos + glm::vec3(0.0f, 0.1f, 0.0f);
        for (const uint8_t k : r.events) {
            if (k == 4)
                audio.play(kSomSalto, p, 0.8f);
            else if (k == 5)
                audio.play(kSomQueda, p, 0.9f);
            else
                audio.play(kSomPassos[std::min<uint8_t>(k, 3)], p, 0.9f);
        }
        r.events.clear();
    }
}

} // namespace qz::app
