// Grenade throws: the delayed release of the local player's throw into a grenade in flight
// (announced to the server online), the grenades other players announced turned into grenades
// of the same kind, and the return to the main weapon once the last grenade has gone. Main
// thread.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "content/itens.h"

namespace qz::app {
namespace {

Json vetor(glm::vec3 v, float escala) {
    return Json::array({arredonda(v.x, escala), arredonda(v.y, escala), arredonda(v.z, escala)});
}

// Makes room for one more grenade: past the limit the oldest announced one goes. False when
// every grenade is the local player's (those never give way).
bool abre_vaga(std::vector<Nade>& nades) {
    if (nades.size() < nades_max) return true;
    const auto it = std::ranges::find_if(nades, [](const Nade& n) { return n.mine == 0; });
    if (it == nades.end()) return false;
    nades.erase(it);
    return true;
}

// The kind an effect name tells.
std::string tipo_do_efeito(std::string_view nome) {
    if (nome.starts_with("Exp_Fl")) return "flash";
    if (nome.starts_with("Exp_Sm") || nome.substr(0, 8) == "Exp_WPSm") return "smoke";
    return "frag";
}

} // namespace

const GrenadeSpec& k400_gr() {
    static const GrenadeSpec g = [] {
        const std::optional<weapon::WStats> k = weapon::kit("k400");
        return k && k->explosion ? *k->explosion
                                 : GrenadeSpec{.kind = {},
                                               .fire_effect = {},
                                               .damage = 0,
                                               .range = 0,
                                               .slope = 0,
                                               .time = 0,
                                               .throw_speed = 0,
                                               .effective_time = 0,
                                               .indicator_distance = 0};
    }();
    return g;
}

uint8_t slot_de_arremesso(int64_t item) {
    return (item % 10'000'000) / 100'000 == 5 ? 5 : 4;
}

void App::throw_tick(float dt) {
    Mira& m = mira;
    if (m.throw_countdown >= 0) {
        m.throw_countdown -= dt;
        // A throw whose release comes while the player is dead is lost.
        if (m.throw_countdown < 0) {
            if (vivo()) lanca_granada();
            m.pending_throw.reset();
        }
    }
    if (online && front != Frente::Treino) granadas_anunciadas();
    if (after_throw >= 0) {
        after_throw -= dt;
        if (after_throw < 0 && em_mao().class_ == "throw" && fp && fp->ammo == 0) switch_(0);
    }
}

void App::lanca_granada() {
    std::optional<weapon::WStats> pendente = std::move(mira.pending_throw);
    mira.pending_throw.reset();
    const weapon::WStats& w = pendente ? *pendente : em_mao();
    GrenadeSpec g = w.explosion ? *w.explosion : k400_gr();
    g.throw_speed += itens::tfx("ThrowSpeed");
    g.time = std::max(g.time + itens::tfx("BombTime"), 0.0f);
    const uint8_t slot_n = slot_de_arremesso(w.item);
    if (online && front != Frente::Treino) {
        const online::Online& s = *online;
        s.net.send(Json{{"t", "fx"},
                        {"k", "nade"},
                        {"id", s.my_id},
                        {"p", vetor(camera_pos, 100)},
                        {"v", vetor(look_dir * g.throw_speed, 1000)},
                        {"wi", w.item > 0 ? w.item : k400_item},
                        {"sl", slot_n},
                        {"med", g.kind == "medkit" ? 1 : 0}});
    }
    if (nades.capacity() < nades_max) nades.reserve(nades_max);
    abre_vaga(nades);
    Nade& n = nades.emplace_back();
    n.item_id = w.item;
    n.pos = n.arc_origin = camera_pos;
    n.dir = look_dir;
    n.speed = g.throw_speed;
    n.fuse = g.time;
    n.mine = 1;
    n.slot = slot_n;
    n.g = std::move(g);
    after_throw = 0.8f;
}

void App::granadas_anunciadas() {
    online::Online& s = *online;
    for (const online::Nade& a : s.nades) {
        // Numbers from another client: a grenade that cannot fly is not made at all.
        if (!finito(a.pos) || !finito(a.vel)) continue;
        const weapon::WStats* arma = nullptr;
        for (const weapon::WStats& w : slots)
            if (!arma && w.explosion && w.item == a.item) arma = &w;
        for (const weapon::WStats& w : slots)
            if (!arma && w.explosion && (w.item % 10'000'000) / 100'000 == a.slot) arma = &w;
        GrenadeSpec g = arma ? *arma->explosion : k400_gr();
        if (const auto info = fx.winfo(a.item, std::to_string(a.item));
            info && !info->fire.empty() && info->fire != g.fire_effect) {
            g.fire_effect = info->fire;
            g.kind = tipo_do_efeito(g.fire_effect);
        }
        if (a.medical && g.kind != "medkit")
            g = GrenadeSpec{.kind = "medkit",
                            .fire_effect = {},
                            .damage = 40,
                            .range = 0.85f,
                            .slope = 0,
                            .time = 10,
                            .throw_speed = 15,
                            .effective_time = 0,
                            .indicator_distance = 0};
        uint8_t hostil = 1;
        if (const auto it = s.remotes.find(a.id); it != s.remotes.end())
            hostil = it->second.team != s.team || s.match_mode == "ffa" || s.match_mode == "royale"
                         ? 1
                         : 0;
        if (nades.capacity() < nades_max) nades.reserve(nades_max);
        if (!abre_vaga(nades)) continue;
        const float v = glm::length(a.vel);
        Nade& n = nades.emplace_back();
        n.item_id = a.item;
        n.pos = n.arc_origin = a.pos;
        n.dir = a.vel / std::max(v, 0.001f);
        n.speed = std::min(v, nade_vel_max);
        n.fuse = g.time;
        n.hostile = hostil;
        n.slot = a.slot;
        n.g = std::move(g);
    }
    s.nades.clear();
}

} // namespace qz::app
