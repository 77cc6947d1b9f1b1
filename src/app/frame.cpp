// One frame of the game: its phases in their fixed order, the match gate, the one picture
// handed to the renderer, and the frame statistics with their periodic log line. Main thread;
// no GL here, the renderer gets what to upload and a plain value of what to draw.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "app/app.h"
#include "base/clock.h"
#include "base/log.h"
#include "gfx/gpu.h"

namespace qz::app {

bool App::em_partida() const {
    if (!match.loaded) return false;
    if (front == Frente::Treino) return true;
    // A world kept while the session resumes or fails stays drawn but is not played.
    return online && online->phase.kind == online::SessionPhase::Playing && !online->result;
}

// Every phase runs in every frame, also on the menu side and in the frame that ends the game:
// the host stops only after this call, so what it shows last is what the player saw.
void App::frame(gfx::Gpu& gpu, uint32_t fbo, uint32_t w, uint32_t h, float dt) {
    simula(gpu, w, h, dt);
    render(gpu, fbo, w, h);
}

void App::simula(gfx::Gpu& gpu, uint32_t w, uint32_t h, float dt) {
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
        teste_hud();
        if (!treino) respawn_tick();
        exchange_tick(gpu);
        late_tick(gpu);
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
        spectator_tick(dt);
        sounds_tick(dt);
        remote_shots();
        remotes_tick(dt);
        state_send();
        zones_tick(dt);
        // 10. Mode ticks.
        royale_tick(dt);
        modes_tick(dt);
        delayed_tick(dt);
        // The kill-cam records this frame's poses, then poses the replayed own body.
        killcam_grava();
        killcam_corpo(dt);
        espectar_camera(dt);
    } else {
        // The scripted HUD test counts every frame, also those outside a match.
        teste_hud();
    }

    // 11. Camera; its shake runs on match time only.
    camera_tick(w, h, em_jogo, em_jogo ? dt : 0.0f);
    // 12. Effects.
    fx_requests(dt);
    wfx_tick(dt);
    fx_step(dt);
    mode_geometry();
}

void App::render(gfx::Gpu& gpu, uint32_t fbo, uint32_t w, uint32_t h) {
    // 13. Rendering: one picture, one call to the renderer. Without a camera (menus, loading)
    // the picture has no world, no figures and no first-person pass, only the interface.
    gfx::Quadro q;
    q.w = static_cast<int>(std::min<uint32_t>(w, 1u << 16));
    q.h = static_cast<int>(std::min<uint32_t>(h, 1u << 16));
    test_sessions();
    vigiado_chegada([&gpu](const chara::CharaData& c) { return gpu.load_chara(c); });
    figures();
    world_pass(q);
    world_fx(q);
    natal_fx(q);
    fp_pass(q);
    draw_ui(gpu, q, w, h, camera_on);
    if (!q.camera && match.carregando()) {
        if (!carga_muda(q)) {
            world_figs = std::move(q.figuras);
            stats_tick(w, h, 0, camera_on);
            return;
        }
    } else {
        // Any other picture replaces the loading screen in the framebuffer.
        tela_carga = {};
    }
    const gfx::Contagem n = gpu.desenha(fbo, q);
    // The figure list goes back to the App with its storage for the next frame.
    world_figs = std::move(q.figuras);
    ui_quads = std::move(q.hud);
    ui_textos = std::move(q.textos);
    ui_sprites = std::move(q.sprites);
    if (q.camera) view.map_draws = n.mapa;
    stats_tick(w, h, n.total, camera_on);
}

namespace {

// FNV-1a over the bytes of each number of a picture's 2D lists, and its size.
struct Resumo {
    uint64_t h = 0xcbf29ce484222325ULL;
    void poe(float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        for (int i = 0; i < 4; ++i) {
            h ^= (b >> (8 * i)) & 0xff;
            h *= 0x100000001b3ULL;
        }
    }
};

} // namespace

// The loading screen takes the processor from the loaders it waits on: a picture the same as
// the one drawn last is not drawn again (the framebuffer still holds it), and a changed one is
// drawn at most 30 times a second.
bool App::carga_muda(const gfx::Quadro& q) {
    Resumo r;
    r.poe(static_cast<float>(q.w));
    r.poe(static_cast<float>(q.h));
    for (const gfx::Quad& k : q.hud) {
        for (float f : {k.x, k.y, k.w, k.h, k.cor[0], k.cor[1], k.cor[2], k.cor[3]})
            r.poe(f);
        r.poe(k.round ? 1.0f : 0.0f);
    }
    for (const qz::text::TQuad& t : q.textos)
        for (float f : {t.u0, t.v0, t.u1, t.v1, t.r, t.g, t.b, t.a, t.x, t.y, t.w, t.h})
            r.poe(f);
    // The pictures count too: the map's picture or the bar arriving changes the screen.
    for (const ui::Lote& l : q.sprites) {
        r.poe(static_cast<float>(l.tex));
        if (l.tesoura)
            for (int32_t c : *l.tesoura)
                r.poe(static_cast<float>(c));
        for (float f : l.v)
            r.poe(f);
    }
    const double agora = clock::mono();
    if (tela_carga.resumo == r.h) return false;
    if (tela_carga.resumo && agora - tela_carga.quando < 1.0 / 30 && agora >= tela_carga.quando)
        return false;
    tela_carga = {r.h, agora};
    return true;
}

void App::stats_tick(uint32_t w, uint32_t h, uint32_t desenhos, bool em_jogo) {
    const double agora = clock::mono();
    Estatisticas& e = stats;
    if (!e.anterior) {
        e.anterior = e.inicio = agora;
        e.linha.reserve(200); // room for the line from the first frame on
    }
    seed_counter += 1;
    const double ms = std::max(agora - *e.anterior, 0.0) * 1000.0;
    e.anterior = agora;
    // Only match frames count as slow: a menu that waits on a load is not a stutter.
    if (em_jogo) {
        e.pior = std::max(e.pior, static_cast<float>(ms));
        if (ms > 100.0) e.travas += 1;
    }
    const double passou = agora - *e.inicio;
    if (passou < 0.5) return;
    e.fps = static_cast<float>(seed_counter / passou);
    e.janelas = static_cast<uint8_t>(e.janelas + 1);
    if (e.janelas % 4 == 0) {
        const float escala = input.scale > 0 && std::isfinite(input.scale) ? input.scale : 1.0f;
        // Into the kept buffer: the line costs no allocation once it has been written once.
        e.linha.clear();
        fmt::format_to(std::back_inserter(e.linha),
                       "fps {:.1f} | desenhos {} | {}x{} | escala {:.2f} | q {} | pior {} ms | "
                       "travas {}",
                       e.fps, desenhos, w, h, escala, quality == Qualidade::Leve ? 1 : 0, e.pior,
                       e.travas);
        log_linha(e.linha);
        e.pior = 0;
        e.travas = 0;
    }
    seed_counter = 0;
    e.inicio = agora;
}

void App::fim_tick(double agora) {
    if (!match.acabou(agora)) return;
    if (online) online->net.close();
    ended = true;
}

// The world from the frame's camera, with the figures the frame collected.
void App::world_pass(gfx::Quadro& q) {
    if (!camera_on || q.w <= 0 || q.h <= 0) return;
    q.camera = gfx::Camera{.pos = camera_pos, .view = view_mat, .proj = proj};
    q.quebras = match.quebras;
    q.figuras = std::move(world_figs);
}

} // namespace qz::app
