// One frame of the game: its phases in their fixed order, the match gate, and the one picture
// handed to the renderer. Main thread; no GL here, the renderer gets what to upload and a plain
// value of what to draw.
#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "app/app.h"
#include "base/clock.h"
#include "gfx/gpu.h"

namespace qz::app {
namespace {

// Standing eye height over the first spawn point until the local player moves it.
constexpr float olho_altura = 1.648f;

} // namespace

bool App::em_partida() const {
    if (!match.loaded) return false;
    if (front == Frente::Treino) return true;
    // A world kept while the session resumes or fails stays drawn but is not played.
    return online && online->phase.kind == online::SessionPhase::Playing && !online->result;
}

// Every phase runs in every frame, also on the menu side and in the frame that ends the game:
// the host stops only after this call, so what it shows last is what the player saw.
void App::frame(gfx::Gpu& gpu, uint32_t fbo, uint32_t w, uint32_t h, float dt) {
    // 1. Finish and connection watch, on one reading of the clock.
    const double agora = clock::mono();
    fim_tick(agora);
    hib_tick(agora);
    // 2. Taps of the previous picture.
    taps_tick();
    // 3. Network.
    net_tick();
    // 4. World arrival.
    if (recebe_mundo(gpu)) match_start();
    // 5. Settings, the player's command and the in-match upkeep.
    input_tick(w, h, dt);
    upkeep_tick(dt);

    // 6. The gate: outside a match nothing below is simulated.
    const bool em_jogo = em_partida();
    if (em_jogo) {
        // 7. Match simulation. Training plays its own bots; online, the server hands some.
        const bool treino = front == Frente::Treino;
        if (treino) {
            training_fire(dt);
        } else {
            owned_bots(dt);
            gungame_tick();
        }
        weapon_keys(dt);
        if (!treino) respawn_tick();
        exchange_tick();
        late_tick();
        royale_arrivals();
        player_step(dt);
        fire_tick(dt);
        // 8. Grenades.
        throw_tick(dt);
        update_nades(dt);
        // 9. Other players and the view.
        steps_flag();
        descent_tick(dt);
        killcam_tick(dt);
        spectator_tick();
        sounds_tick(dt);
        remote_shots();
        remotes_tick(dt);
        state_send();
        zones_tick(dt);
        // 10. Mode ticks.
        royale_tick(dt);
        modes_tick(dt);
        delayed_tick(dt);
    }

    // 11. Camera.
    camera_tick(w, h, em_jogo);
    // 12. Effects.
    fx_requests(dt);
    wfx_tick(dt);
    fx_step(dt);
    mode_geometry();

    // 13. Rendering: one picture, one call to the renderer.
    gfx::Quadro q;
    q.w = static_cast<int>(std::min<uint32_t>(w, 1u << 16));
    q.h = static_cast<int>(std::min<uint32_t>(h, 1u << 16));
    test_sessions();
    world_pass(q);
    world_fx(q);
    natal_fx(q);
    fp_pass(q);
    draw_ui(gpu, q, w, h, q.camera.has_value());
    const gfx::Contagem n = gpu.desenha(fbo, q);
    if (q.camera) view.map_draws = n.mapa;
}

void App::fim_tick(double agora) {
    if (!match.acabou(agora)) return;
    if (online) online->net.close();
    ended = true;
}

// The loaded world seen from its first spawn point, standing, until the player's own camera
// takes over.
void App::world_pass(gfx::Quadro& q) {
    if (!match.loaded || q.w <= 0 || q.h <= 0) return;
    const auto& s = match.loaded->scene.first_spawn;
    const glm::vec3 olho(s[0], s[1] + olho_altura, s[2]);
    const glm::vec3 frente(-std::sin(s[3]), 0, -std::cos(s[3]));
    const float fov = fov_mundo();
    q.camera = gfx::Camera{
        .pos = olho,
        .view = glm::lookAt(olho, olho + frente, glm::vec3(0, 1, 0)),
        .proj = glm::perspective(glm::radians(fov),
                                 static_cast<float>(q.w) / static_cast<float>(q.h), 0.1f, 1000.0f),
    };
    q.quebras = match.quebras;
}

} // namespace qz::app
