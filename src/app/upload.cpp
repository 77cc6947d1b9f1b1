// The loaded world handed to the renderer, and leaving a match. Main thread; the renderer's
// upload makes the GL objects.
#include <cstdio>

#include "app/app.h"
#include "base/clock.h"
#include "gfx/gpu.h"

namespace qz::app {

void App::upload(gfx::Gpu& gpu) {
    gfx::Subida s{.fonte = font ? &*font : nullptr};
    if (match.loaded) {
        const scene::SceneData& sd = match.loaded->scene;
        s.mapa = gfx::Mapa{
            .imagens = &sd.textures, .mats = sd.mats, .batches = sd.batches, .sky = sd.sky};
    }
    gpu.sobe(s);
    hud = hud::Hud::novo(cache_dir);
}

void Partida::terminar() {
    if (!contract) return;
    const double fim = clock::mono() + 0.3;
    if (!contract->finish_at || *contract->finish_at > fim) contract->finish_at = fim;
}

bool Partida::acabou(double agora) const {
    if (!contract || !contract->finish_at || agora < *contract->finish_at) return false;
    if (contract->delete_contract) std::remove(contract->contract_path.c_str());
    return true;
}

void App::terminar() {
    match.terminar();
}

void App::back_to_lobby() {
    if (match.contract) {
        match.terminar();
        return;
    }
    match.loaded.reset();
    match.load_error.reset();
    match.quebras.clear();
    // Bots and the session's reconnection to the main server join with the game loop's bots
    // and the session's message handling.
}

} // namespace qz::app
