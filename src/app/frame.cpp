#include <cstdio>
#include <limits>

#include "app/app.h"
#include "base/clock.h"
#include "base/sat.h"
#include "gfx/gpu.h"

namespace qz::app {

// The phases that exist so far: the finish check, the taps of the previous picture, the
// arrival of a loaded world (uploaded here, on the GL thread), the drawable size, a cleared
// picture and the world pass.
void App::frame(gfx::Gpu& gpu, uint32_t w, uint32_t h, float dt) {
    (void)dt;
    if (contract && contract->finish_at && clock::mono() >= *contract->finish_at) {
        if (contract->delete_contract) std::remove(contract->contract_path.c_str());
        if (online) online->net.close();
        ended = true;
    }

    // No interface registered regions yet, so queued taps find nothing to hit.
    taps.clear();
    hit_regions.clear();

    if (!ended) recebe_mundo(gpu);

    screen_w = static_cast<float>(w);
    screen_h = static_cast<float>(h);
    input.screen_w = screen_w;
    input.screen_h = screen_h;

    constexpr uint32_t lim = std::numeric_limits<GLsizei>::max();
    gpu.gl.Viewport(0, 0, static_cast<GLsizei>(std::min(w, lim)),
                    static_cast<GLsizei>(std::min(h, lim)));
    gpu.gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gpu.gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!ended) desenha_mundo(gpu, w, h);
}

} // namespace qz::app
