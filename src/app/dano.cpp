// What ties the world to the screen right after the HUD: the flash's white-out, warnings of
// live grenades nearby, the session's hit and damage events with their sounds, red arcs toward
// where hits came from, markers over recent attackers and the other players' name tags.
// Main thread.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"

namespace qz::app {
namespace {

constexpr std::string_view acerto[2] = {"sound/weapon/common/hit/wm_hit_human_1.wav",
                                        "sound/weapon/common/hit/wm_hit_human_2.wav"};
constexpr std::string_view coracao = "sound/voice/man/death/mv_heart_beat.wav";
// Rows of one attacker marker at most: a marker scale past any screen stops here.
constexpr int linhas_max = 4096;

// Whether the grenade `n` warns the player standing at `p`: a fragmentation grenade of the
// grenade slot, lying armed, thrown by the player or an enemy, whose blast reaches him.
bool avisa(const Nade& n, glm::vec3 p) {
    if (!n.armed || n.slot != 4 || !(n.mine || n.hostile)) return false;
    if (n.g.kind != "frag" || !(n.g.range > 0)) return false;
    return glm::length(n.pos - p) <= n.g.range;
}

// A downward triangle of one-pixel rows from `topo` while below `base`, half as wide as
// `meia(y)`.
template <class F>
void triangulo(ui::Ui& u, float sx, float topo, float base, F meia, glm::vec4 c) {
    int n = 0;
    for (float y = topo; y < base && n < linhas_max; y += 1, ++n) {
        const float h = meia(y);
        u.quads.push_back({sx - h, y, 2 * h, 1, c, false});
    }
}

} // namespace

void App::ui_dano(Camadas& c) {
    ui::Ui& u = c.u;
    const float W = u.w, H = u.h, D = hud::DPR.load(), dt = c.dt;

    // The flash's white-out fades as its time runs down.
    if (flash_blind > 0) {
        const float a = 1 - flash_blind / std::max(flash_blind_ini, 0.001f);
        const float alfa = std::clamp(1 - a * a, 0.0f, 1.0f);
        u.quads.push_back({0, 0, W, H, {1, 1, 1, alfa}, false});
        flash_blind -= dt;
    }
    if (!player) {
        // Without a body the session's events have nobody to point at: they are dropped.
        if (online) {
            online->damage_sources.clear();
            online->hit_marks.clear();
            online->damage_events.clear();
        }
        return;
    }
    const glm::vec3 p = player->mover.pos;
    const float psi = player->yaw;

    // Live grenades whose blast would reach the player.
    size_t avisos = 0;
    for (const Nade& n : nades) {
        if (avisos == 16) break;
        if (!avisa(n, p)) continue;
        ++avisos;
        const float dx = n.pos.x - p.x, dz = n.pos.z - p.z;
        const float b = std::atan2(dx * std::cos(psi) - dz * std::sin(psi),
                                   -dx * std::sin(psi) - dz * std::cos(psi));
        const float cx = W / 2 + 100 * D * std::sin(b), cy = H / 2 - 100 * D * std::cos(b);
        hud.pic(hud::atlas_hud, std::array<float, 4>{0, 0, 64, 64}, cor_branca, cx - 32 * D,
                cy - 32 * D, 64 * D, 64 * D);
        hud.rot({0, 64, 32, 32}, cor_branca, cx + 35 * D * std::sin(b), cy - 35 * D * std::cos(b),
                32 * D, 32 * D, b);
        std::array<char, 24> t{};
        const auto r = fmt::format_to_n(t.data(), t.size(), "{:.1f}M", glm::length(n.pos - p));
        const std::string_view d(t.data(), std::min(r.size, t.size()));
        sombreado(u, d, cor_clara, {0, 0, 0, 0.8f}, cx - u.font->width(d, 12 * D) / 2,
                  cy + 44 * D - 12 * D, 12 * D);
    }

    // The session's events of this frame, taken here.
    if (online) {
        online::Online& s = *online;
        for (const glm::vec3 q : s.damage_sources) {
            hurt_dirs.emplace_back(std::atan2(q.x - p.x, q.z - p.z), 255.0f);
            if (hurt_dirs.size() > 4) hurt_dirs.erase(hurt_dirs.begin());
        }
        const std::string_view som = acerto[seed_counter & 1];
        for (const glm::vec3 q : s.hit_marks)
            audio.play(som, q, 0.8f);
        for (const online::Damage& e : s.damage_events) {
            hurt_flash = 0.3f;
            if (e.new_hp >= 1) {
                audio.play(som, 0.9f);
                if (e.old_hp >= 20 && e.new_hp <= 19) audio.play(coracao, 1.0f);
            }
            if (e.from != s.my_id && s.remotes.contains(e.from)) {
                std::erase_if(atacantes, [&](const auto& a) { return a.first == e.from; });
                atacantes.emplace_back(e.from, 255.0f);
            }
        }
        s.damage_sources.clear();
        s.hit_marks.clear();
        s.damage_events.clear();
    }

    // A dead player sees no arcs and no markers, and keeps none for his next life.
    if (!vivo()) {
        hurt_dirs.clear();
        atacantes.clear();
        return;
    }
    for (auto& [a, vida] : hurt_dirs)
        vida -= 100 * dt;
    std::erase_if(hurt_dirs, [](const auto& d) { return !(d.second > 0); });
    const float ta = std::clamp(H / D / 768, 0.6f, 1.2f) * D;
    for (const auto& [a, vida] : hurt_dirs) {
        const float r = rumo_na_tela(a, psi);
        hud.rot({1, 203, 160, 202}, {1, 1, 1, vida / 255}, W / 2 + 140 * ta * std::sin(r),
                H / 2 - 140 * ta * std::cos(r), 160 * ta, 202 * ta, r);
    }

    // Markers over the heads of recent attackers.
    if (online) {
        const online::Online& s = *online;
        for (auto& [id, vida] : atacantes)
            vida -= 100 * dt;
        std::erase_if(atacantes, [](const auto& a) { return !(a.second > 0); });
        const float t = D * std::clamp(H / D / 768, 0.7f, 1.2f);
        for (const auto& [id, vida] : atacantes) {
            const auto it = s.remotes.find(id);
            if (it == s.remotes.end() || !it->second.pose_ready || it->second.dead) continue;
            const online::Remote& r = it->second;
            const auto q =
                projeta(view_proj, r.pos + glm::vec3(0, r.crouched ? 1.55f : 2.05f, 0), W, H);
            if (!q) continue;
            const auto [sx, sy] = *q;
            const float alfa = vida / 255;
            const float topo = sy - 12 * t - 2, base = sy + 2 * t + 3.2f;
            triangulo(u, sx, topo, base,
                      [&](float y) { return (9 * t + 2) * (base - y) / (base - topo); },
                      {0, 0, 0, alfa});
            triangulo(u, sx, sy - 12 * t, sy + 2 * t,
                      [&](float y) { return 9 * t * (sy + 2 * t - y) / (14 * t); },
                      {1, 42.0f / 255, 26.0f / 255, alfa});
        }
    }

    // Name tags: allies always (when the option is on), enemies only under the aim and in sight.
    if (!match.loaded) return;
    etiquetas.medir = [f = u.font](std::string_view t, float s) { return f->width(t, s); };
    const bool aliados = hud_opts().aliados;
    const glm::vec3 e = p + glm::vec3(0, player->eye, 0);
    const float theta = player->pitch;
    const glm::vec3 v = olhar(psi, theta);
    const float z = std::round(H * 12 / 768);
    auto etiqueta = [&](std::string_view nick, glm::vec3 pe, bool agachado, EstiloNick st,
                        bool inimigo) {
        if (!inimigo && !aliados) return;
        if (inimigo) {
            const std::optional<float> d = mira_no_corpo(e, psi, theta, pe, agachado);
            if (!d || match.loaded->scene.shot.raycast(e, v, *d)) return;
        }
        const auto q = projeta(view_proj, pe + glm::vec3(0, agachado ? 1.45f : 1.95f, 0), W, H);
        if (!q) return;
        const float x = std::round((*q)[0] - u.font->width(nick, z) / 2);
        const float y = std::round((*q)[1] - 1.15f * z);
        if (inimigo) st = {};
        const hud::Cor cor = inimigo ? hud::Cor{1, 0, 0, 1} : hud::Cor{1, 1, 1, 1};
        hud::nick_span(etiquetas, nick, st.nc, st.fx, 0, {0, 0, 0, 1}, x + 1, y + 1, z);
        hud::nick_span(etiquetas, nick, st.nc, st.fx, 0, cor, x, y, z);
    };
    etiquetas.texts.clear();
    // Room for two runs a player of a full room, made once, so that a frame with more players
    // in view than the last allocates nothing.
    const size_t candidatos = online ? online->remotes.size() : wander_bots.size();
    etiquetas.texts.reserve(2 * std::max<size_t>(candidatos, 32));
    if (online) {
        const online::Online& s = *online;
        const bool todos = s.match_mode == "ffa" || s.match_mode == "royale";
        for (const auto& [id, r] : s.remotes) {
            if (!r.pose_ready || r.dead) continue;
            etiqueta(r.nick, r.pos, r.crouched,
                     {static_cast<int64_t>(r.nc), static_cast<int64_t>(r.fx)},
                     todos || r.team != s.team);
        }
    } else {
        for (size_t i = 0; i < wander_bots.size(); ++i) {
            const bots::Bot& b = wander_bots[i];
            if (!(b.hp > 0) || b.bones.empty()) continue;
            std::array<char, 24> nome{};
            const auto r = fmt::format_to_n(nome.data(), nome.size(), "Bot {}", i + 1);
            etiqueta(std::string_view(nome.data(), std::min(r.size, nome.size())), b.mover.pos,
                     false, teste_nst(i), b.team == 1);
        }
    }
    for (const hud::Run& r : etiquetas.texts)
        qz::text::layout(*u.font, r.text, r.cor, u.texts, r.x, r.y, r.size);
}

} // namespace qz::app
