// The other bodies of the frame that this client moves itself: the training bots wander the
// map with the mover, and are animated only while the previous frame's view could see them
// (farther than 30 m, every other frame). The online players' part of the step is in
// remotos.cpp. Main thread.
#include <cmath>

#include "app/app.h"
#include "app/camera.h"
#include "gfx/gpu.h"

namespace qz::app {

const bots::Clips& clips_do_corpo(const world::Loaded& w, size_t modelo) {
    // A body of the female rig takes the female clips when the match has them, as the other
    // players' bodies do.
    const bool fem = modelo < w.chara_fem_rig.size() && w.chara_fem_rig[modelo];
    return fem && w.clips_female ? *w.clips_female : w.clips_male;
}

void App::remotes_tick(float dt) {
    wander(dt);
    netstat();
    eventos_remotos();
    remotos(dt);
}

void App::wander(float dt) {
    if (!match.loaded || wander_bots.empty()) return;
    const world::Loaded& w = *match.loaded;
    // The side planes only: a bot behind the far plane still walks and still animates.
    const std::array<glm::vec4, 6> lados = camera::planos_laterais(view_proj);
    for (bots::Bot& b : wander_bots) {
        // The team picked the character when the bot was placed; a list that shrank since
        // leaves the bot out rather than reading past it.
        if (b.team >= w.charas.size()) continue;
        const chara::CharaData& c = w.charas[b.team];
        const bots::Clips& clips = clips_do_corpo(w, b.team);
        const glm::vec3 p = b.mover.pos;
        const bool visivel = gfx::visible(lados, p - glm::vec3(1, 0, 1), p + glm::vec3(1, 2, 1));
        b.update(w.scene.hero, match.regras, clips, c.skeleton, visivel, dt,
                 glm::length(camera_pos - p));
    }
}

} // namespace qz::app
