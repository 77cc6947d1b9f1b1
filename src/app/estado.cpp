// The own state frame of an online match: twenty times a second the local player's position,
// look, movement and stance, followed by the entries of the bots this client runs, go to the
// server as one binary frame; once a minute the count of frames with the trigger held follows
// as the input report. Timed on the session clock. Main thread.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "base/clock.h"

namespace qz::app {
namespace {

constexpr float kEstadoPasso = 0.05f; // seconds between two state frames
constexpr float kRelatorio = 60.f;    // seconds between two input reports

// Hundredths, halves away from zero.
float estado_centesimo(float v) {
    return static_cast<float>(arredonda(v, 100.0f));
}

} // namespace

void App::state_send() {
    if (!online || !player) return;
    online::Online& s = *online;
    if (cmd.fire) s.fire_frames += 1;
    // Taken every frame, sent or not: the owned bots' step fills it afresh.
    estado_bots.clear();
    std::swap(estado_bots, s.bot_states);
    s.my_pos = player->mover.pos;
    if (s.phase.kind != online::SessionPhase::Playing || s.result) return;

    const float t = s.now();
    if (t >= s.state_next) {
        // A frame late by a step or more sends now, and the next one follows at once.
        s.state_next = std::max(t, s.state_next + kEstadoPasso);
        estado_envio.clear();
        if (!s.dead) {
            const glm::vec3 p = player->mover.pos;
            estado_envio.push_back({.id = s.my_id,
                                    .weapon = s.held_weapon,
                                    .move_x = cmd.strafe,
                                    .move_z = -cmd.forward,
                                    .x = estado_centesimo(p.x),
                                    .y = estado_centesimo(p.y),
                                    .z = estado_centesimo(p.z),
                                    .yaw = player->yaw,
                                    .pitch = player->pitch,
                                    .crouched = player->mover.crouch,
                                    .on_ground = player->mover.on_ground,
                                    .running = !cmd.walk});
        }
        estado_envio.insert(estado_envio.end(), estado_bots.begin(), estado_bots.end());
        if (!estado_envio.empty()) {
            const double w = clock::wall();
            const double ms = std::isfinite(w) && w > 0 ? w * 1000.0 : 0.0;
            s.net.send_st(estado_envio, ms);
        }
    }
    if (t >= s.report_next) {
        s.report_next = t + kRelatorio;
        if (s.fire_frames != 0) {
            s.net.send(Json{{"t", "inp"}, {"tc", s.fire_frames}, {"kb", 0}, {"ms", 0}});
            s.fire_frames = 0;
        }
    }
}

} // namespace qz::app
