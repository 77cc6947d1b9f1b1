// The first steps of the match side's 2D interface: whether an enemy is under the crosshair
// (for the automatic fire and the crosshair's colour), the scope picture while zoomed, the
// frame-rate counter and the crosshair. Main thread.
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "base/json.h"

namespace qz::app {

const App::OpcoesHud& App::hud_opts() {
    if (!hud_opts_) {
        const Json o = opts();
        OpcoesHud h;
        if (const Json* v = json::campo(o, "showFps"); v && v->is_boolean()) h.fps = v->get<bool>();
        if (const Json* v = json::campo(o, "allyName"); v && v->is_boolean())
            h.aliados = v->get<bool>();
        hud_opts_ = h;
    }
    return *hud_opts_;
}

void App::ui_mira(Camadas& c) {
    ui::Ui& u = c.u;
    const weapon::WStats& w = c.arma ? *c.arma : em_mao();
    const float W = u.w, H = u.h, D = hud::DPR.load();

    // The enemy under the crosshair: along the look from the eye, up to the first wall.
    bool inimigo = false;
    if (player && match.loaded) {
        const glm::vec3 o = player->mover.pos + glm::vec3(0, player->eye, 0);
        const glm::vec3 v = olhar(player->yaw, player->pitch);
        const auto parede = match.loaded->scene.shot.raycast(o, v, 200.0f);
        inimigo = inimigo_no_raio(o, v, parede ? parede->dist : 200.0f);
    }
    input.enemy_in_ray = inimigo;

    // The scope picture while zoomed; it hides the crosshair even before it arrives.
    const bool escopo_on = mira.scope_level != 0 && w.has_scope && w.scope_image;
    if (escopo_on) {
        // The key is made once a name, and asked again only of a HUD that never saw it.
        if (escopo_nome != *w.scope_image ||
            (!hud.tex.contains(escopo_chave) && !hud.wanted.contains(escopo_chave))) {
            escopo_nome = *w.scope_image;
            escopo_chave = hud.scope(escopo_nome);
        }
        if (const auto it = hud.tex.find(escopo_chave); it != hud.tex.end())
            escopo(hud, escopo_chave,
                   {static_cast<float>(it->second.w), static_cast<float>(it->second.h)}, W, H, D,
                   w.scope_kind);
    }

    // The frame rate, when the options ask for it.
    if (hud_opts().fps && stats.fps > 0) {
        std::array<char, 32> b{};
        const auto r = fmt::format_to_n(b.data(), b.size(), "{:.0f} fps", stats.fps);
        const std::string_view t(b.data(), std::min(r.size, b.size()));
        sombreado(u, t, {1, 1, 1, 0.75f}, {0, 0, 0, 0.6f}, 8 * D, 8 * D, 11 * D);
    }

    // The crosshair, in the style of the display options in force (read once per change of the
    // options, with the web options).
    (void)web_opt();
    const int64_t estilo = upkeep.ajustes ? upkeep.ajustes->mira : 0;
    const std::string_view sp = match.rules.sp;
    if (!vivo() || escopo_on || sp == "hc" || sp == "hhho" || sp == "chaos") return;
    if (w.cross_zoom_only && mira.scope_level == 0) return;
    if (laser_mostra(w.scope_kind, w.laser)) return;
    cruz({.W = W,
          .H = H,
          .D = D,
          .tamanho = w.cross_len,
          .melee = w.melee,
          .arremesso = w.class_ == "throw",
          .spread = mira.cross_size,
          .estilo = estilo,
          .inimigo = inimigo},
         u.quads);
}

} // namespace qz::app
