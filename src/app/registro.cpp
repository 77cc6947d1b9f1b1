// The HUD record of the match side, filled from the session online and from the training match
// offline, then drawn by the HUD.
#include "app/registro.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/bomba_atual.h"
#include "base/clock.h"
#include "base/sat.h"
#include "match/bomba.h"

namespace qz::app {
namespace {

constexpr std::string_view voce = "Você";

// An empty nick matches nothing, otherwise a feed line with an empty name would count as the
// player's own.
bool e_proprio(std::string_view nome, std::string_view nick) {
    return nome == voce || (!nick.empty() && nome == nick);
}

// Sub-modes that show the match without the personal part of the HUD.
bool so_olha(std::string_view sp) {
    return sp == "hc" || sp == "hhho" || sp == "chaos";
}

uint32_t lado(int64_t team) {
    return static_cast<uint32_t>(team);
}

} // namespace

// Finds the side of a name in a kill line. The player's own name is tested first, then the remote
// nicks; a name found in neither is put on the opposing side, so with team 1 it gets 0. Offline
// the player is 0 and everyone else 1.
uint32_t lado_feed(std::string_view nome, const online::Online* s, std::string_view nick) {
    if (!s) return e_proprio(nome, nick) ? 0 : 1;
    if (e_proprio(nome, nick)) return lado(s->team);
    for (const auto& [id, r] : s->remotes)
        if (r.nick == nome) return lado(r.team);
    return lado(1 - int64_t{s->team});
}

void linhas_feed(const std::deque<std::pair<std::string, double>>& fila, double agora,
                 const online::Online* s, std::string_view nick, std::vector<hud::FeedRow>& out) {
    // The rows are written over those already there, so that their strings keep their storage.
    size_t n = 0;
    for (const auto& [linha, quando] : fila) {
        // An age that cannot be told (NaN) keeps the line.
        if (agora - quando >= 5) continue;
        auto l = hud::parse_feed_w(linha);
        if (!l) continue;
        // n counts the rows written this time, so the list grows only when it has fewer rows than
        // are needed.
        if (n == out.size()) out.emplace_back();
        hud::FeedRow& row = out[n++];
        row.killer.assign(l->killer);
        row.victim.assign(l->victim);
        row.tag.assign(l->tag);
        row.item = l->item;
        row.hs = l->hs;
        row.killer_team = lado_feed(row.killer, s, nick);
        row.victim_team = lado_feed(row.victim, s, nick);
        row.mine = e_proprio(row.killer, nick) || e_proprio(row.victim, nick);
    }
    // Cuts off rows left from a longer feed of an earlier frame.
    out.resize(n);
}

std::vector<hud::FeedRow> linhas_feed(const std::deque<std::pair<std::string, double>>& fila,
                                      double agora, const online::Online* s,
                                      std::string_view nick) {
    std::vector<hud::FeedRow> r;
    linhas_feed(fila, agora, s, nick, r);
    return r;
}

// All three limits are strict: a point 1.9 away on the ground and 0.9 higher is inside, while one
// exactly 1 higher is not. A NaN coordinate fails the comparisons and counts as outside.
bool no_local(glm::vec3 p, glm::vec3 site) {
    const glm::vec3 d = p - site;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < 3 && std::abs(d.y) < 1 &&
           std::sqrt(d.x * d.x + d.z * d.z) < 2;
}

// Only a living player of team 0 can plant, and only before the bomb is down; with no sites the
// answer is false.
bool pode_plantar(int32_t team, bool planted, bool vivo, glm::vec3 p,
                  std::span<const glm::vec3> sites) {
    if (team != 0 || planted || !vivo) return false;
    return std::ranges::any_of(sites, [&](glm::vec3 site) { return no_local(p, site); });
}

// The view outlives the frame, so each optional is reset or refilled here; otherwise a value such
// as the bomb timer would linger after its cause is gone.
void registro(const App& a, const weapon::WStats& arma, hud::HudView& v) {
    // Every field is written; the texts and lists keep their storage from the last frame.
    const online::Online* s = a.online ? &*a.online : nullptr;
    const bool vivo = a.vivo();
    v.clock.reset();
    v.counts.reset();
    v.counts_alpha = 1;
    v.bomb.reset();
    v.weapon.assign(arma.name);
    v.score_red = v.score_blue = v.goal = 0;
    v.clock_rgba = {1, 1, 1, 1};
    v.ammo.reset();
    // Ammunition stays empty for a melee weapon or without a.fp.
    if (a.fp && !arma.melee) v.ammo = std::pair{a.fp->ammo, a.fp->reserve};
    v.hp = v.hp_max = 100;
    v.kills = v.deaths = v.assists = 0;
    v.team = 0;
    v.c4 = v.rounds = false;
    v.spectating = so_olha(a.match.rules.sp);
    // The bomb state of the frame: its timer, the plant mark and the sites on the minimap.
    const std::optional<BombaAtual> ba = bomba_atual(a);

    if (a.player) {
        // An existing minimap is reused, which keeps the storage of its lists.
        if (!v.minimap) v.minimap.emplace();
        hud::Minimap& m = *v.minimap;
        const glm::vec3 p = a.player->mover.pos;
        m.x = p.x;
        m.z = p.z;
        m.yaw = a.player->yaw;
        m.no_me = !vivo;
        m.dir.assign(s && !s->map.empty() ? std::string_view(s->map)
                                          : std::string_view(a.match.mapa));
        m.allies.clear();
        m.labels.clear();
        size_t n = 0;
        if (s) {
            // In these modes a shared team number does not make an ally, so every other player
            // goes through the foe branch.
            const bool todos_inimigos = s->match_mode == "ffa" || s->match_mode == "royale";
            for (const auto& [id, r] : s->remotes) {
                // A player whose pose is not ready yet has no position to show and is left off the
                // map.
                if (!r.pose_ready) continue;
                if (!todos_inimigos && r.team == s->team) {
                    m.allies.push_back({r.pos.x, r.pos.z, r.yaw, r.dead});
                } else if (!r.dead) {
                    // Foe entries are overwritten in place like the feed rows, to keep their id
                    // strings. Dead foes are left out, whereas dead allies stay, flagged as dead.
                    if (n == m.foes.size()) m.foes.emplace_back();
                    hud::MapFoe& f = m.foes[n++];
                    f.id.assign(id);
                    f.x = r.pos.x;
                    f.z = r.pos.z;
                    f.yaw = r.yaw;
                    f.shot = r.fired > 0;
                }
            }
        }
        // Without a session n is 0, which clears foes left from an earlier one.
        m.foes.resize(n);
        // The sites: "A" for the first, "B" for every later one; red where the bomb lies.
        if (ba) {
            const bomba::Bomba& b = *ba->b;
            for (size_t i = 0; i < b.sites.size(); ++i) {
                const glm::vec3 l = b.sites[i];
                // The distance counts only once the bomb is planted, so no site is marked before
                // that.
                const bool perto = b.bomb_planted && glm::distance(l, b.bomb_pos) < 3;
                m.labels.push_back({i == 0 ? "A" : "B", l.x, l.z, perto});
            }
        }
    } else {
        v.minimap.reset();
    }

    if (a.player && ba) {
        const bomba::Bomba& b = *ba->b;
        // The timer is the time left: an explosion at 40 seen at 35 gives 5.
        if (b.bomb_planted) v.bomb = b.explode_at - ba->t;
        v.c4 = pode_plantar(static_cast<int32_t>(ba->team), b.bomb_planted, vivo,
                            a.player->mover.pos, b.sites);
    }

    if (!s) {
        // Offline the player's own kills and deaths double as the two scores. The early return
        // leaves the clock empty, the team at 0 and the maximum health at 100, as set above.
        v.score_red = sat_i64(static_cast<double>(a.tiros.kills));
        v.score_blue = sat_i64(static_cast<double>(a.deaths));
        v.kills = sat_i32(static_cast<double>(a.tiros.kills));
        v.deaths = sat_i32(static_cast<double>(a.deaths));
        v.hp = a.hp;
        linhas_feed(a.tiros.kill_feed, clock::mono(), nullptr, a.account.nick, v.feed);
        return;
    }

    // Whole seconds, rounded down: 59.9 shows as 59, and a negative time as 0.
    v.clock = sat_i64(std::trunc(std::max(s->time_left, 0.0f)));
    const bool fuga = s->match_mode == "escape";
    v.score_red = s->score_a;
    v.score_blue = s->score_b;
    // Escape mode has neither a kill goal nor rounds, so both are switched off for it.
    v.goal = fuga ? 0 : s->kill_limit;
    v.rounds = !fuga && s->round >= 1;
    v.team = lado(s->team);
    v.hp = static_cast<float>(s->hp);
    if (fuga)
        v.hp_max = s->dino.proprio ? static_cast<float>(dino::tipo(*s->dino.proprio).vida) : 100;
    else
        v.hp_max = static_cast<float>(s->max_hp);
    // Without an entry the zeros written at the start stand.
    if (const auto it = s->kd.find(s->my_id); it != s->kd.end()) {
        v.kills = it->second.first;
        v.deaths = it->second.second;
    }
    // Adds to the sub-mode's value rather than replacing it: either reason is enough to hide the
    // personal part.
    v.spectating = v.spectating || s->death_view.state != 2;
    linhas_feed(s->feed, clock::mono(), s, s->account.nick, v.feed);
}

hud::HudView registro(const App& a, const weapon::WStats& arma) {
    hud::HudView v;
    registro(a, arma, v);
    return v;
}

void App::ui_hud(Camadas& c) {
    // The weapon given by the layer wins over the one in hand. The record must be filled before
    // the draw that reads it, and hud_vista is kept between frames so its storage is reused.
    registro(*this, c.arma ? *c.arma : em_mao(), hud_vista);
    hud.draw(c.u, hud_vista);
    ui_dano(c);
}

} // namespace qz::app
