// The spectator of a dead local player in the round modes: whom to watch (the last killer when
// no team mate lives, else the next living team mate), the fire control stepping forward and the
// aim control back through the players that may be watched, and the camera at the watched
// player's eye or behind it in third person, smoothed and kept in front of the walls. Main
// thread; times on the session clock.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "app/app.h"
#include "sim/player.h"

namespace qz::app {
namespace {

constexpr float kAposMorte = 3.5f;  // seconds after the death before watching
constexpr float kNoCorpo = 3.0f;    // seconds the view stays on a watched player who died
constexpr float kOlhoEmPe = 1.648f; // eye heights
constexpr float kOlhoAgachado = 1.101f;
constexpr float kOlhoPasso = 3.6474f; // eye height change per second
constexpr float kAtras = 2.0f;        // the third-person camera's distance
constexpr float kAlturaEmPe = 1.7f, kAlturaAgachado = 1.25f;
constexpr float kSalto = 3.0f;  // a farther move of the third-person camera is not smoothed
constexpr float kSuave = 15.0f; // its smoothing rate

bool espectar_no_modo(std::string_view m) {
    return m == "royale" || m == "escape" || m == "zombie" || m == "elim" || m == "bomb";
}

const espectador::Cand* cand_de(const std::vector<espectador::Cand>& cs, std::string_view id) {
    for (const espectador::Cand& c : cs)
        if (c.id == id) return &c;
    return nullptr;
}

} // namespace

void App::spectator_tick(float dt) {
    if (!online || !match.loaded || replay.killcam_playing) return;
    espectar(dt);
    // The first camera of the frame: the watched player's eye.
    Espectador& e = espect;
    if (!e.spect_active || !e.spect_target) return;
    const auto it = online->remotes.find(*e.spect_target);
    if (it == online->remotes.end()) return;
    const online::Remote& r = it->second;
    if (!e.spect_third) hidden_this_frame.push_back(it->first);
    camera_pos = r.pos + glm::vec3(0, kOlhoEmPe, 0);
    look_dir = player::direcao(r.yaw, r.pitch);
}

void App::espectar(float dt) {
    online::Online& s = *online;
    Espectador& e = espect;
    const float t = s.now();
    const bool pode =
        espectar_no_modo(s.match_mode) && s.dead && !s.result && t - s.death_time > kAposMorte;

    if (!pode) {
        if (e.spect_active) {
            e.spect_active = false;
            e.spect_target.reset();
            e.spect_valid = 0;
        }
        return;
    }

    // Every player with a state, sorted by id (each id is there once); in "ffa" and "royale"
    // nobody is a team mate.
    const bool times = s.match_mode != "ffa" && s.match_mode != "royale";
    // The entries are written over in place, so their texts keep their storage.
    size_t usados = 0;
    for (const auto& [id, r] : s.remotes) {
        if (!r.fed) continue;
        if (usados == e.cands.size()) e.cands.emplace_back();
        espectador::Cand& c = e.cands[usados++];
        c.id.assign(id);
        c.ally = times && r.team == s.team;
        c.dead = r.dead;
    }
    e.cands.resize(usados);
    std::ranges::sort(e.cands, {}, &espectador::Cand::id);
    e.spect_active = true;
    const bool antes = e.spect_prev_fire;
    e.spect_prev_fire = cmd.fire;

    // A new target (or none); the id is copied into the kept text, so stepping every frame
    // costs no allocation once the text has room.
    const auto muda = [&](std::optional<std::string_view> novo) {
        if (novo != std::optional<std::string_view>(e.spect_target)) {
            e.spect_valid = 0;
            e.spect_eye = 0;
        }
        if (!novo)
            e.spect_target.reset();
        else if (e.spect_target)
            e.spect_target->assign(*novo);
        else
            e.spect_target.emplace(*novo);
        e.spect_timer = 0;
    };

    // Keep the watched player while it lives; a dead one for a while; else choose again.
    const espectador::Cand* alvo = e.spect_target ? cand_de(e.cands, *e.spect_target) : nullptr;
    bool escolhe = false;
    if (alvo && !alvo->dead) {
    } else if (alvo) {
        e.spect_timer += dt;
        escolhe = e.spect_timer > kNoCorpo;
    } else {
        e.spect_timer += dt;
        escolhe = true;
    }
    if (escolhe) {
        espectador::Obs::indices(e.cands, e.spect_enemies, e.lista);
        const std::vector<size_t>& l = e.lista;
        const bool aliado_vivo =
            std::ranges::any_of(e.cands, [](const auto& c) { return c.ally && !c.dead; });
        std::optional<std::string> novo;
        if (!aliado_vivo &&
            std::ranges::any_of(l, [&](size_t i) { return e.cands[i].id == s.last_killer; }))
            novo = s.last_killer;
        if (!novo && alvo && alvo->ally) {
            // The next living team mate after the watched one, wrapping round.
            const size_t i = static_cast<size_t>(alvo - e.cands.data());
            for (size_t k = 1; k < e.cands.size() && !novo; ++k) {
                const espectador::Cand& c = e.cands[(i + k) % e.cands.size()];
                if (c.ally && !c.dead) novo = c.id;
            }
            if (!novo && !alvo->dead) novo = alvo->id;
        }
        if (!novo)
            for (const espectador::Cand& c : e.cands)
                if (!novo && c.ally && !c.dead) novo = c.id;
        if (!novo && !l.empty()) novo = e.cands[l.front()].id;
        muda(novo ? std::optional<std::string_view>(*novo) : std::nullopt);
    }

    // Stepping: a new press of fire forward, aim back in every frame it is held.
    int passo = 0;
    if (e.spect_target && cmd.fire && !antes)
        passo = 1;
    else if (e.spect_target && cmd.aim)
        passo = -1;
    if (passo == 0) return;
    espectador::Obs::indices(e.cands, e.spect_enemies, e.lista);
    const std::vector<size_t>& l = e.lista;
    if (l.empty()) return;
    const auto at =
        std::ranges::find_if(l, [&](size_t k) { return e.cands[k].id == *e.spect_target; });
    const long n = static_cast<long>(l.size());
    const long i = at != l.end() ? static_cast<long>(at - l.begin()) : (passo > 0 ? -1 : 0);
    muda(e.cands[l[static_cast<size_t>(((i + passo) % n + n) % n)]].id);
}

void App::espectar_camera(float dt) {
    Espectador& e = espect;
    const online::Remote* r = nullptr;
    if (online && e.spect_active && e.spect_target && !replay.killcam_playing)
        if (const auto it = online->remotes.find(*e.spect_target); it != online->remotes.end())
            r = &it->second;
    if (!r) {
        vig.spectated_fp.reset();
        e.watched_fired = false;
        return;
    }
    const float h = r->crouched ? kOlhoAgachado : kOlhoEmPe;
    if (e.spect_eye > 0)
        e.spect_eye += std::clamp(h - e.spect_eye, -kOlhoPasso * dt, kOlhoPasso * dt);
    else
        e.spect_eye = h;
    const glm::vec3 p = r->pos;
    if (!e.spect_third) {
        camera_pos = p + glm::vec3(0, e.spect_eye, 0);
        look_dir = player::direcao(r->yaw, r->pitch);
        if (!r->dino_kind) {
            vigiado(*e.spect_target, r->weapon_text.empty() ? r->weapon : r->weapon_text,
                    r->chara_slot, p, dt);
            e.watched_fired = false; // read by the view when it was updated
            return;
        }
    }
    vig.spectated_fp.reset();
    e.watched_fired = false;
    if (!e.spect_third) return;
    const float q = r->pitch / 10.0f;
    const glm::vec3 olho = p + glm::vec3(0, e.spect_eye, 0);
    const float h3 = r->crouched ? kAlturaAgachado : kAlturaEmPe;
    glm::vec3 c(p.x + kAtras * std::cos(q) * std::sin(r->yaw), p.y + h3 - kAtras * std::sin(q),
                p.z + kAtras * std::cos(q) * std::cos(r->yaw));
    const float dist = glm::length(c - olho);
    if (dist > 0.001f && match.loaded) {
        const glm::vec3 u = (c - olho) / dist;
        if (const auto hit = match.loaded->scene.hero.raycast(olho, u, dist))
            c = olho + u * std::max(std::min(0.9f * hit->dist, hit->dist - 0.15f), 0.0f);
    }
    if (e.spect_valid != 0 && glm::length(c - e.spect_cam) < kSalto)
        e.spect_cam += (c - e.spect_cam) * std::min(kSuave * dt, 1.0f);
    else
        e.spect_cam = c;
    e.spect_valid = 1;
    camera_pos = e.spect_cam;
    look_dir = glm::vec3(-std::sin(r->yaw) * std::cos(2 * q), std::sin(2 * q),
                         -std::cos(r->yaw) * std::cos(2 * q));
}

} // namespace qz::app
