// Weapon-skin effects in the frame: every 0.3 s the three nearest figures whose weapon skin
// has a looping effect are chosen, each gets its attachment matrix every frame, their effects
// are spawned again on their period within a particle budget, and a death of a training bot or
// another player plays the killing weapon's kill effect once. Main thread.
#include <algorithm>
#include <charconv>
#include <cmath>

#include <glm/geometric.hpp>

#include "app/app.h"
#include "content/chara.h"

namespace qz::app {
namespace {

constexpr uint32_t kTeto = 90; // live particles of weapon-skin effects
constexpr float kEscolha = 0.3f;

char letra_baixa(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool mesmo_nome(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (letra_baixa(a[i]) != letra_baixa(b[i])) return false;
    return true;
}

bool decimal_de(std::string_view t, int64_t n) {
    char buf[24];
    const auto [fim, ec] = std::to_chars(buf, buf + sizeof buf, n);
    return ec == std::errc{} && std::string_view(buf, static_cast<size_t>(fim - buf)) == t;
}

// The match's weapon named `nome` (its id in any case, or its item in decimal) with its
// third-person model: the default weapon, the kit's, then the other players'.
std::optional<std::pair<int64_t, const chara::CharaData*>> arma(const world::Loaded& w,
                                                                std::string_view nome) {
    auto casa = [&](const weapon::WStats& s) {
        return mesmo_nome(s.id, nome) || decimal_de(nome, s.item);
    };
    if (casa(w.primary_weapon))
        return std::pair(w.primary_weapon.item, w.primary_model ? &*w.primary_model : nullptr);
    for (const auto& [s, m] : w.kit_weapons)
        if (casa(s)) return std::pair(s.item, m ? &*m : nullptr);
    for (const auto& [s, m] : w.others_weapons)
        if (casa(s)) return std::pair(s.item, &m);
    return std::nullopt;
}

} // namespace

void App::wfx_tick(float dt) {
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    wfx::Wfx& W = wfx;
    // 1. to 4.
    if (!fx.db) return;
    const weapon::WStats& mao = em_mao();
    const bool fp_oculto = (online ? online->dead : hp <= 0) ||
                           (mira.scope_level != 0 && mao.has_scope) || !player ||
                           (online && online->dino.proprio);
    if (!match.loaded) return;
    const world::Loaded& mundo = *match.loaded;

    // 5. This frame's figures: the first-person weapon, the bots, the other players. Two
    // figures whose ids collide carry nothing: neither may follow the other's matrix.
    figuras_fx.clear();
    if (!fp_oculto && fp && !fp->arms_pose.empty() && fp->kit && fp->kit->weapon_skel)
        figuras_fx.push_back({.matriz = fp->wpn_mat,
                              .item = mao.item,
                              .esqueleto = fp->kit->weapon_skel.get(),
                              .host = wfx::host_fp,
                              .fp = true});
    for (size_t i = 0; i < wander_bots.size(); ++i) {
        const bots::Bot& b = wander_bots[i];
        if (!(b.hp > 0)) continue;
        if (const auto a = arma(mundo, b.weapon))
            figuras_fx.push_back({.matriz = b.weapon_right,
                                  .item = a->first,
                                  .esqueleto = a->second ? &a->second->skeleton : nullptr,
                                  .host = wfx::host_bot(i),
                                  .dist = glm::distance(b.mover.pos, camera_pos)});
    }
    if (online)
        for (const auto& [id, r] : online->remotes) {
            if (r.dead || !r.pose_ready || r.dino_kind) continue;
            if (const auto a = arma(mundo, r.weapon_text))
                figuras_fx.push_back({.matriz = r.weapon_right,
                                      .item = a->first,
                                      .esqueleto = a->second ? &a->second->skeleton : nullptr,
                                      .host = wfx::host_remoto(id),
                                      .dist = glm::distance(r.pos, camera_pos)});
        }
    for (size_t i = 0; i < figuras_fx.size(); ++i)
        for (size_t j = i + 1; j < figuras_fx.size(); ++j)
            if (figuras_fx[i].host == figuras_fx[j].host)
                figuras_fx[i].host = figuras_fx[j].host = 0;
    std::erase_if(figuras_fx, [](const FiguraFx& f) { return f.host == 0; });

    // 6. Bodies under a death effect age.
    for (auto& [h, c] : W.hosts)
        c.t += dt;

    if (mundo.weffects) {
        // 8. The choice, every 0.3 s.
        W.pick_timer -= dt;
        if (W.pick_timer <= 0) {
            W.pick_timer = kEscolha;
            // Eligible figures (the player's own always, others within 20 m) whose skin
            // names an effect the database has, nearest first (the player's own before all),
            // gathering order kept among equals; the first three.
            escolha_fx.clear();
            for (size_t i = 0; i < figuras_fx.size(); ++i) {
                const FiguraFx& f = figuras_fx[i];
                if (!f.fp && !(f.dist < 20.0f)) continue;
                const wfx::Ent* e = W.ent_de(mundo, f.item);
                if (!e || e->fx.empty() || !fx.has(e->fx)) continue;
                escolha_fx.emplace_back(i, f.fp ? -1.0f : f.dist);
            }
            // Stable and in place (a library stable sort takes a buffer): a few dozen figures.
            for (size_t i = 1; i < escolha_fx.size(); ++i)
                for (size_t j = i; j > 0 && escolha_fx[j].second < escolha_fx[j - 1].second; --j)
                    std::swap(escolha_fx[j], escolha_fx[j - 1]);
            if (escolha_fx.size() > 3) escolha_fx.resize(3);
            std::erase_if(W.alcas, [&](const auto& par) {
                return std::ranges::none_of(escolha_fx, [&](const auto& c) {
                    return figuras_fx[c.first].host == par.first;
                });
            });
            for (const auto& [i, chave] : escolha_fx) {
                const FiguraFx& f = figuras_fx[i];
                if (const auto it = W.alcas.find(f.host);
                    it != W.alcas.end() && it->second.item == f.item)
                    continue;
                W.alcas.erase(f.host);
                const wfx::Ent& e = *W.ent_de(mundo, f.item);
                // A place that is no number hangs nothing.
                const auto m = wfx::ancora(e, f.esqueleto);
                if (!m) continue;
                W.alcas.emplace(f.host,
                                wfx::Alca{.anchor = *m, .ent = e, .item = f.item, .fp = f.fp});
            }
        }

        // 9. The attachment matrices, the map's entries kept where they stay (a steady frame
        // allocates nothing).
        auto figura_de = [&](uint32_t h, const wfx::Alca& a) -> const FiguraFx* {
            for (const FiguraFx& f : figuras_fx)
                if (f.host == h && f.item == a.item) return &f;
            return nullptr;
        };
        std::erase_if(fx.hosts, [&](const auto& par) {
            const auto it = W.alcas.find(par.first);
            return it == W.alcas.end() || !figura_de(it->first, it->second);
        });
        for (const auto& [h, a] : W.alcas)
            if (const FiguraFx* f = figura_de(h, a)) {
                const glm::mat4 m = f->matriz * a.anchor;
                fx.hosts.insert_or_assign(h, fx::Pose{.x = glm::vec3(m[0]),
                                                      .y = glm::vec3(m[1]),
                                                      .z = glm::vec3(m[2]),
                                                      .t = glm::vec3(m[3])});
            }

        // 10. Over the budget: one looping effect ends, another figure's before the player's.
        if (fx.wfx_vivas > kTeto) {
            fx::Inst* fim = nullptr;
            for (fx::Inst& i : fx.insts)
                if (i.host && *i.host != wfx::host_fp && i.vida > 0) {
                    fim = &i;
                    break;
                }
            if (!fim)
                for (fx::Inst& i : fx.insts)
                    if (i.host && i.vida > 0) {
                        fim = &i;
                        break;
                    }
            if (fim) fim->vida = 0;
        }

        // 11. Looping effects on their period.
        for (auto& [h, a] : W.alcas) {
            a.timer -= dt;
            if (fx.hosts.empty() || !fx.hosts.contains(h)) continue;
            if (!(fx.wfx_vivas < 0.75f * kTeto) || a.timer > 0) continue;
            const size_t vivos = static_cast<size_t>(std::ranges::count_if(
                fx.insts, [&](const fx::Inst& i) { return i.host == h && i.idade <= i.vida; }));
            if (vivos >= (a.ent.num < 0 ? 2u : 1u)) continue;
            const bool ok =
                fx.spawn_wfx(a.ent.fx, h, glm::vec3(0.0f), a.fp, a.fp, a.ent.num < 0 ? 1e9f : 3.0f,
                             2.0f, 4.0f, a.ent.tint, a.fp ? 1 : 0);
            a.timer = ok ? std::max(a.ent.num, 0.6f) : 0.5f;
        }
    }

    // 12. and 13. Kill effects, once per death.
    auto morte = [&](uint32_t h, bool vivo, int64_t item, glm::vec3 onde) {
        if (vivo) {
            if (W.mortos.erase(h)) W.hosts.erase(h);
            return;
        }
        if (!W.mortos.insert(h).second) return;
        W.alcas.erase(h);
        if (!mundo.weffects) return;
        const auto e = W.ent(mundo, item);
        if (!e) return;
        const auto k = wfx::die_of(*mundo.weffects, e->kill);
        if (!k || k->fx.empty() || !(fx.wfx_vivas < kTeto)) return;
        fx.want(k->fx);
        fx.spawn_wfx(k->fx, std::nullopt, onde, false, true, 0.3f + 0.5f * k->d, 1.0f, 2.0f,
                     e->tint, 0);
    };
    for (size_t i = 0; i < wander_bots.size(); ++i) {
        const bots::Bot& b = wander_bots[i];
        morte(wfx::host_bot(i), b.hp > 0, mao.item, b.mover.pos);
    }
    if (online)
        for (const auto& [id, r] : online->remotes) {
            // The killing weapon: the local player's in hand, or the killer's.
            int64_t item = 0;
            if (r.dead && r.killer) {
                if (*r.killer == online->my_id) {
                    item = mao.item;
                } else if (const auto k = online->remotes.find(*r.killer);
                           k != online->remotes.end()) {
                    if (const auto a = arma(mundo, k->second.weapon_text)) item = a->first;
                }
            }
            morte(wfx::host_remoto(id), !r.dead, item, r.pos);
        }
}

} // namespace qz::app
