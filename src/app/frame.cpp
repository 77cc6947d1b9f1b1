// One frame of the game. Main thread; the renderer gets what to upload and what to draw.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>

#include "app/app.h"
#include "base/clock.h"
#include "gfx/gpu.h"

namespace qz::app {
namespace {

// Standing eye height over the first spawn point until the local player moves it.
constexpr float olho_altura = 1.648f;

} // namespace

// The phases that exist so far: the finish check, the taps of the previous picture, the
// arrival of a loaded world (uploaded here, on the GL thread), the drawable size and the
// picture: the loaded world from its first spawn point, or a cleared one.
void App::frame(gfx::Gpu& gpu, uint32_t fbo, uint32_t w, uint32_t h, float dt) {
    (void)dt;
    if (match.acabou(clock::mono())) {
        if (online) online->net.close();
        ended = true;
    }

    // No interface registered regions yet, so queued taps find nothing to hit.
    view.taps.clear();
    view.hit_regions.clear();

    if (!ended) recebe_mundo(gpu);

    view.screen_w = static_cast<float>(w);
    view.screen_h = static_cast<float>(h);
    input.screen_w = view.screen_w;
    input.screen_h = view.screen_h;

    gfx::Quadro q;
    q.w = static_cast<int>(std::min<uint32_t>(w, 1u << 16));
    q.h = static_cast<int>(std::min<uint32_t>(h, 1u << 16));
    if (!ended && match.loaded && w > 0 && h > 0) {
        const auto& s = match.loaded->scene.first_spawn;
        const glm::vec3 olho(s[0], s[1] + olho_altura, s[2]);
        const glm::vec3 frente(-std::sin(s[3]), 0, -std::cos(s[3]));
        const float fov = match.contract ? match.contract->contrato.web.fov : 70.0f;
        q.camera = gfx::Camera{
            .pos = olho,
            .view = glm::lookAt(olho, olho + frente, glm::vec3(0, 1, 0)),
            .proj = glm::perspective(glm::radians(fov),
                                     static_cast<float>(w) / static_cast<float>(h), 0.1f, 1000.0f),
        };
        q.quebras = match.quebras;
    }
    const gfx::Contagem n = gpu.desenha(fbo, q);
    if (q.camera) view.map_draws = n.mapa;
}

} // namespace qz::app
