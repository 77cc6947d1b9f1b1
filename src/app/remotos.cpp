// The other players of an online match, once per frame: each remote's character model chosen
// from its roster entry, then its body brought up to date from its snapshots with the world's
// clips, skeletons and third-person weapon names and a wall test on the movement grid; the other
// players' events that fell due; and the network statistics lines of QZ_NETSTAT. Main thread;
// no GL, nothing sent.
#include <algorithm>
#include <cmath>
#include <variant>

#include "app/app.h"
#include "base/log.h"

namespace qz::app {
namespace {

// The character model of a remote, chosen again only when its roster data, the world or the
// world's character list changed: the choice reads the parts as text, which would cost an
// allocation every frame for a player with parts.
bool mesma_escolha(const online::Remote::Escolha& e, const online::Remote& r,
                   const world::Loaded& w) {
    return e.mundo == &w && e.personagens == w.charas.size() && e.team == r.team &&
           e.chara == r.chara && e.parts == r.parts;
}

} // namespace

void App::remotos(float dt) {
    if (!online || !match.loaded) return;
    online::Online& s = *online;
    if (s.remotes.empty()) return;
    const world::Loaded& w = *match.loaded;
    if (w.charas.empty()) return;

    // Rebuilt every frame into kept storage: a late character appends to the world's list and
    // may move it.
    remote_skels.clear();
    for (const chara::CharaData& c : w.charas)
        remote_skels.push_back(&c.skeleton);

    const float agora = s.now();
    // Where each killer stood before this frame's updates moved anyone, in the map's order
    // (the second walk below visits the same order: nothing is inserted in between).
    remote_killers.clear();
    for (const auto& [id, r] : s.remotes) {
        std::optional<glm::vec3> k;
        if (r.killer) {
            if (*r.killer == s.my_id) {
                if (player) k = player->mover.pos;
            } else if (auto it = s.remotes.find(*r.killer); it != s.remotes.end()) {
                k = it->second.pos;
            }
        }
        remote_killers.push_back(k);
    }

    const online::RayTest parede = online::ray_test(w.scene.hero);
    size_t i = 0;
    for (auto& [id, r] : s.remotes) {
        const std::optional<glm::vec3> killer = remote_killers[i++];
        // A kill this client predicted and the server never confirmed stands up again.
        if (r.kill_predicted && agora - r.predicted_at > 1.5f) r.unpredict();

        if (!r.escolha || !mesma_escolha(*r.escolha, r, w)) {
            const bool primeira = !r.escolha;
            const size_t m = std::min(w.chara_of(r.chara, r.team, r.parts), w.charas.size() - 1);
            r.escolha = online::Remote::Escolha{.mundo = &w,
                                                .personagens = w.charas.size(),
                                                .team = r.team,
                                                .chara = r.chara,
                                                .parts = r.parts};
            if (m != r.chara_slot || primeira) {
                // Another model: its skeleton differs, so both layers start over and the
                // weapon's upper-body pose is resolved again.
                r.chara_slot = m;
                r.body.lower.stop();
                r.body.upper.stop();
                r.anim_folder.clear();
                r.body.prepara(clips_do_corpo(w, m), w.charas[m].skeleton);
            }
        }
        r.update(clips_do_corpo(w, r.chara_slot), remote_skels, w.wan, killer, parede, agora, dt,
                 match.regras);
        // Its footsteps and landings wait in `events` for the next frame's character sounds.
    }
}

void App::netstat() {
    if (!online || !online::NETSTAT()) return;
    online::Online& s = *online;
    const float agora = s.now();
    if (agora < s.next_netstat) return;
    s.next_netstat = agora + 5;
    for (auto& [id, c] : s.clocks) {
        online::ArrivalStats& a = c.arrival_stats;
        if (a.count == 0) continue;
        const double media = a.sum / a.count;
        const double desvio = std::sqrt(std::max(a.sum_sq / a.count - media * media, 0.0));
        log("netstat {}: {} chegadas, intervalo medio {:.1f} ms, desvio {:.1f}, max {:.0f}",
            visivel(id), a.count, media, desvio, a.max);
        a.sum = a.sum_sq = a.max = 0;
        a.count = 0;
    }
    uint64_t sem = 0, total = 0;
    std::string atrasos;
    for (auto& [id, r] : s.remotes) {
        sem += r.late_frames;
        total += r.frames;
        if (r.fed)
            atrasos += fmt::format("{}{}", atrasos.empty() ? "" : ", ",
                                   static_cast<int64_t>(r.delay * 1000.0f));
        r.late_frames = r.frames = 0;
    }
    log("netstat desenho: {} de {} quadros sem estado novo (extrapolando/alcancando); atrasos [{}]",
        sem, total, atrasos);
}

void App::eventos_remotos() {
    if (!online) return;
    online::Online& s = *online;
    const float agora = s.now();
    // A due event behind one that waits is not held up by it; those that wait keep their order.
    size_t fica = 0;
    for (size_t i = 0; i < s.remote_fx.size(); ++i) {
        online::RemoteFx& e = s.remote_fx[i];
        const float at = std::visit([](const auto& v) { return v.at; }, e.v);
        if (at > agora) {
            if (fica != i) s.remote_fx[fica] = std::move(e);
            ++fica;
            continue;
        }
        if (auto* tiro = std::get_if<online::RemoteFx::Shot>(&e.v)) {
            if (auto it = s.remotes.find(tiro->id); it != s.remotes.end())
                it->second.attack_pending = true;
            s.remote_shots.push_back({.weapon = std::move(tiro->weapon),
                                      .origin = tiro->origin,
                                      .dir = tiro->dir,
                                      .shooter = std::move(tiro->id)});
        } else if (auto* a = std::get_if<online::RemoteFx::Anim>(&e.v)) {
            if (auto it = s.remotes.find(a->id); it != s.remotes.end() && !it->second.dead)
                it->second.attack_clip_pending = std::move(a->clip);
        }
    }
    s.remote_fx.erase(s.remote_fx.begin() + static_cast<std::ptrdiff_t>(fica), s.remote_fx.end());
}
} // namespace qz::app
