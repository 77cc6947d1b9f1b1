// The local player's step of a frame: the damage flash, the body's move through the map with
// the weapon's speeds, fall damage (applied in training, reported to the server online), then
// the eye and view direction that firing and the camera use and the first-person view's frame
// with its sounds. Main thread; steady frames allocate nothing here.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "base/clock.h"
#include "base/sat.h"
#include "content/itens.h"

namespace qz::app {
namespace {

bool royale_no_ar(const App&) {
    return false; // the royale descent's state arrives with that mode
}

// Steps that belong to the modes; each fills its own when its mode is built.
// The infection mode's loadout change, ammunition refill and body values.
void infection_transitions(App&) {}
// The royale plane, free fall and parachute, with their ground probe.
void royale_descent(App&, float) {}
// The seasonal event: its slowdown before the move, its obstacles after it.
bool seasonal_on(const App&) {
    return false;
}
void seasonal_slowdown(App&) {}
void seasonal_obstacles(App&) {}
// The kill-cam's record of the local player's upper-body actions.
void kc_rec_up(App&, bool /*ataque*/) {}

player::MoveCmd movimento(const Comando& c) {
    return {.sx = c.strafe,
            .sy = c.forward,
            .dyaw = c.yaw_d,
            .dpitch = c.pitch_d,
            .jump = c.jump,
            .crouch = c.crouch,
            .walk = c.walk,
            .fly = c.fly};
}

// The server takes fall damage as a hit the player dealt to itself.
void relata_queda(const online::Online& s, int32_t dano, int64_t arma) {
    s.net.send(Json{{"t", "hit"},
                    {"target", s.my_id},
                    {"from", s.my_id},
                    {"dmg", dano},
                    {"head", false},
                    {"helm", 0},
                    {"w", arma}});
}

} // namespace

void App::player_step(float dt) {
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    const bool vive = vivo();

    // 1. The infection mode (the royale arrivals follow as their own step of the frame).
    if (online && online->match_mode == "zombie") infection_transitions(*this);
    // 2-5. Weapons on the ground (chao.cpp).
    if (online)
        dropped_weapons();
    else
        drop_ok = input.can_drop = false;
    // The weapon in hand, read only now: an infection change or a weapon picked up from the
    // ground replaces the loadout the slots' statistics live in.
    const weapon::WStats* w = na_mao();

    // 6.
    hurt_flash = std::max(hurt_flash - dt, 0.0f);

    // 7. Movement.
    if (player && vive && match.loaded) {
        player::Player& p = *player;
        if (royale_no_ar(*this)) {
            royale_descent(*this, dt);
        } else {
            if (w) p.mv = w->mv;
            p.mover.safe_fall_extra = itens::tfx("FallDown");
            const player::MoveCmd m = movimento(cmd);
            if (online && seasonal_on(*this)) {
                seasonal_slowdown(*this);
                p.update(m, match.loaded->scene.hero, match.regras, dt);
                seasonal_obstacles(*this);
            } else {
                p.update(m, match.loaded->scene.hero, match.regras, dt);
            }
        }
        // Fall damage is taken once, whoever gets it.
        const int32_t queda = p.mover.fall_damage;
        p.mover.fall_damage = 0;
        if (queda >= 1) {
            if (!online) {
                hp = std::max(hp - static_cast<float>(queda), 0.0f);
                hurt_flash = 0.3f;
            } else if (online->now() >= online->protect_until) {
                relata_queda(*online, queda, w ? w->item : 0);
            }
        }
    }

    // 11. The eye and the view direction, then the first-person view.
    if (player) {
        const player::Player& p = *player;
        camera_pos = p.mover.pos + glm::vec3(0, p.eye, 0);
        const float camsync = w ? w->cam_sync : 1.0f;
        const float pitch = p.pitch + mira.kick * 0.0174533f * camsync;
        look_dir = player::direcao(p.yaw, pitch);
    }
    if (!fp || !match.loaded || !match.loaded->arms_model) return;
    const world::Loaded& mundo = *match.loaded;
    uint64_t in = 0;
    if (cmd.strafe * cmd.strafe + cmd.forward * cmd.forward > 0) in |= fp::movendo;
    if (!player || player->mover.on_ground) in |= fp::no_chao;
    if (cmd.fire && vive) in |= fp::fogo;
    if (cmd.aim && vive) in |= fp::golpe;
    // The view reads its fifth byte as the reload key; its extension state is its own.
    if (cmd.reload && vive) in |= fp::recarga;
    const bool ataque = fp->update(mundo.fp_clips, *mundo.arms_model, mundo.fps_cam, in, dt);
    mira.ataque = ataque; // firing answers it in this frame

    // Sounds the view will need are fetched once; those due now play only for the living.
    for (const std::string& s : fp->snd_names)
        audio.warm(s);
    fp->snd_names.clear();
    if (vive)
        for (std::string_view s : fp->snd_due)
            audio.play(s, 1.0f);
    fp->snd_due.clear();

    // The upper-body action others see.
    if (fp->tp_clip) {
        if (online)
            online->net.send(Json{{"t", "fx"},
                                  {"k", "up"},
                                  {"id", online->my_id},
                                  {"a", *fp->tp_clip},
                                  {"ts", sat_i64(std::floor(clock::wall() * 1000.0))}});
        fp->tp_clip.reset();
    }
    kc_rec_up(*this, ataque);
}

} // namespace qz::app
