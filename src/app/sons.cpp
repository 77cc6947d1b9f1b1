// The sound listener of the frame: placed at the eye of this frame's view, its right ear across
// the view direction, before anything of the frame is heard at a place. Main thread.
#include <cmath>

#include "app/app.h"

namespace qz::app {

void App::sounds_tick(float) {
    if (!audio.com_saida()) return;
    audio.listener = camera_pos;
    // Looking straight up or down leaves no horizontal direction: both ears hear alike then.
    const glm::vec3 d = look_dir;
    const float inv = 1.0f / std::sqrt(d.x * d.x + d.z * d.z);
    audio.right = std::isnormal(inv) ? glm::vec3(-d.z, 0.0f, d.x) * inv : glm::vec3(0.0f);
    // The bodies' own sounds (the local footsteps, jumps and landings, the death cries and head
    // hits the session queues, the other players' steps) are played here next.
}

} // namespace qz::app
