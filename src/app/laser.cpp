// The laser sight: whether the weapon in hand shows it, and where its dot lies this frame (one
// unit along the weapon's or the aim's ray when that ray meets a wall or an enemy within 400).
// Main thread; the effects runtime draws the dot.
#include <cmath>

#include <glm/matrix.hpp>

#include "app/app.h"

namespace qz::app {

bool App::laser_mostra(int32_t tipo, bool laser) const {
    if (!laser || !vivo() || !player || espect.spect_active) return false;
    if (match.rules.sp == "hc" || match.rules.sp == "hhho" || match.rules.sp == "chaos")
        return false;
    if (mira.scope_level == 0) return !laser_off;
    return tipo < 0 || tipo == 3 || tipo == 5 || tipo == 7;
}

bool App::inimigo_no_raio(glm::vec3 o, glm::vec3 v, float m) const {
    if (!online) {
        for (const bots::Bot& b : wander_bots)
            if (b.hp > 0 && !b.bones.empty() && hitbox::test(b.capsules, b.mover.pos, o, v, m))
                return true;
        return false;
    }
    const online::Online& s = *online;
    const bool todos = s.match_mode == "ffa" || s.match_mode == "royale";
    for (const auto& [id, r] : s.remotes)
        if ((todos || r.team != s.team) && !r.dead && r.pose_ready && r.shot(o, v, m)) return true;
    return false;
}

void App::laser_tick() {
    fx.laser = 0;
    if (!camera_on || !match.loaded || !player) return;
    const weapon::WStats& w = em_mao();
    if (!laser_mostra(w.scope_kind, w.laser)) return;
    glm::vec3 o = camera_pos, v;
    if (fp && fp->busy > 0 && fx.vista) {
        // While reloading the dot follows the weapon's muzzle.
        const glm::mat4 m = glm::inverse(view_mat) *
                            glm::mat4(glm::vec4(fx.vista->x, 0), glm::vec4(fx.vista->y, 0),
                                      glm::vec4(fx.vista->z, 0), glm::vec4(fx.vista->t, 1));
        o = glm::vec3(m[3]);
        v = fx::unidade(glm::vec3(m[1]));
    } else {
        const float p = player->pitch, y = player->yaw;
        v = {-std::sin(y) * std::cos(p), std::sin(p), -std::cos(y) * std::cos(p)};
    }
    if (match.loaded->scene.shot.raycast(o, v, 400.0f) || inimigo_no_raio(o, v, 400.0f)) {
        fx.laser = 1;
        fx.laser_ponto = o + v;
    }
}

} // namespace qz::app
