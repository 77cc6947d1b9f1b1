// The kill-cam: every player's pose recorded twenty times a second (and the other players'
// upper-body clips as they set them up), and, after another player killed the local player and
// the server asked for it, the last four seconds before the death replayed from the killer's
// recorded eye: the other players posed from the recording, the killer hidden, the local
// player's own body rebuilt as another player's so the killer's eye can see it fall. The server
// hears {"t":"kcskip"} whenever a requested replay cannot be shown, ends or is skipped.
// Main thread; times are on the session clock.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "base/utf8.h"
#include "sim/player.h"

namespace qz::app {
namespace {

constexpr float kEspera = 0.8f;   // from the request to the replay
constexpr float kDepois = 0.5f;   // the replay ends this long after the death
constexpr float kDuracao = 4.0f;  // seconds replayed
constexpr float kAmostra = 0.05f; // between pose samples
constexpr size_t kMinimo = 10;    // samples of the killer and of the local player to start

size_t amostras(const espectador::Kc& kc, std::string_view id) {
    const auto it = kc.samples.find(id);
    return it == kc.samples.end() ? 0 : it->second.size();
}

std::vector<std::optional<std::string>> clipes(const espectador::Kc& kc, std::string_view id) {
    std::vector<std::optional<std::string>> r;
    for (std::string& s : kc.ups_agora(id))
        r.emplace_back(std::move(s));
    return r;
}

// The killer's recorded eye at the replay's time: eye point and view direction.
bool olho_do_matador(Replay& k) {
    const std::optional<online::Forced> p = k.kc.pose(k.kc_killer, k.kc_now);
    if (!p) return false;
    k.olho = glm::vec3(p->x, p->y + p->eye, p->z);
    k.direcao = player::direcao(p->yaw, p->pitch);
    return true;
}

} // namespace

void App::kc_skip() {
    Replay& k = replay;
    const bool ativo = k.kc_armed || k.killcam_playing;
    k.kc_armed = false;
    k.killcam_playing = false;
    k.kc_body.reset();
    k.kc.replaying = false;
    if (online && ativo && online->dead) online->net.send(Json{{"t", "kcskip"}});
}

void App::killcam_tick(float) {
    hidden_this_frame.clear();
    Replay& k = replay;
    k.olho.reset();
    k.direcao.reset();
    if (!online) return;
    online::Online& s = *online;
    const float t = s.now();

    // A request of the server's: armed when both the killer and the local player were recorded
    // long enough, else declined at once.
    if (std::optional<online::KillcamRequest> p = std::exchange(s.killcam_request, std::nullopt)) {
        const bool pode = !p->killer.empty() && p->killer != s.my_id && !k.kc.samples.empty() &&
                          amostras(k.kc, p->killer) >= kMinimo &&
                          amostras(k.kc, s.my_id) >= kMinimo;
        if (pode) {
            k.kc_armed = true;
            k.killcam_playing = false;
            k.kc.replaying = false;
            k.kc_start_at = t + kEspera;
            k.kc_killer = std::move(p->killer);
            k.kc_variant = p->kind;
            k.kc_weapon = std::move(p->weapon);
            k.kc_to = s.death_time + kDepois;
            k.kc_from = k.kc_to - kDuracao;
            k.kc_body.reset();
            k.kc_seen_alive = false;
        } else {
            s.net.send(Json{{"t", "kcskip"}});
        }
    }

    // Its course: only while the local player stays dead.
    if (!s.dead) {
        k.kc_armed = false;
        k.killcam_playing = false;
        k.kc_body.reset();
    } else if (k.kc_armed && t >= k.kc_start_at) {
        k.kc_armed = false;
        k.killcam_playing = true;
        k.kc_play_t0 = t;
        k.kc_prev = k.kc_now = k.kc_from;
    } else if (k.killcam_playing) {
        k.kc_prev = k.kc_now;
        k.kc_now = k.kc_from + (t - k.kc_play_t0);
    }
    if ((k.killcam_playing && k.kc_now >= k.kc_to) ||
        (cmd.jump && (k.kc_armed || k.killcam_playing)))
        kc_skip();
    k.kc.now = k.kc_now;
    k.kc.prev = k.kc_prev;
    k.kc.replaying = k.killcam_playing;

    // The other players: live, or as the recording shows them; absent or dead there, unseen.
    for (auto& [id, r] : s.remotes)
        r.forced.reset();
    if (!k.killcam_playing) return;
    for (auto& [id, r] : s.remotes) {
        const std::optional<online::Forced> p = k.kc.pose(id, k.kc_now);
        if (p && !p->dead && !r.dead && r.fed) {
            r.forced = *p;
            r.late_setups = clipes(k.kc, id);
        } else {
            hidden_this_frame.push_back(id);
        }
    }
    // The camera is the killer's eye: its body would fill the view.
    hidden_this_frame.push_back(k.kc_killer);
    olho_do_matador(k);
}

void App::killcam_grava() {
    Replay& k = replay;
    k.textos.clear();
    if (!online || !match.loaded) return;
    online::Online& s = *online;
    const float t = s.now();
    // The clip each body set up this frame is taken, and recorded while the body's pose is its
    // own (a replayed body's clips are the replay's); it stays for the rest of the frame.
    for (auto& [id, r] : s.remotes) {
        if (!r.attack_clip) continue;
        std::string texto = std::move(*r.attack_clip);
        r.attack_clip.reset();
        if (!r.forced) k.kc.rec_up(id, texto, t);
        k.textos.emplace_back(id, std::move(texto));
    }
    // Poses: all players in one frame with one time stamp, at most one sample a 0.05 s of the
    // session clock, none while the replay plays.
    if (k.killcam_playing || !(t - k.kc_last >= kAmostra)) return;
    k.kc_last = t;
    if (player)
        k.kc.rec(s.my_id, player->mover.pos, player->mover.crouch ? 1 : 0, s.dead, t, player->yaw,
                 player->pitch);
    // A body not placed yet is sampled as dead.
    for (const auto& [id, r] : s.remotes)
        if (!r.forced)
            k.kc.rec(id, r.pos, r.crouched ? 1 : 0, r.dead || !r.pose_ready, t, r.yaw, r.pitch);
}

void App::killcam_corpo(float dt) {
    Replay& k = replay;
    if (!online || !match.loaded || !k.killcam_playing) return;
    online::Online& s = *online;
    const world::Loaded& w = *match.loaded;
    if (w.charas.empty()) return;
    const float t = s.now();

    if (!k.kc_body) {
        online::Remote& b = k.kc_body.emplace();
        b.id = s.my_id;
        b.nick = account.nick;
        b.team = s.team;
        b.chara = s.chara;
        b.parts = s.parts;
        b.chara_slot = std::min(w.chara_of(s.chara, s.team, s.parts), w.charas.size() - 1);
        b.killer = k.kc_killer;
        b.death_letter = static_cast<char>(k.kc_variant);
        b.weapon = s.held_weapon;
        b.weapon_text = s.held_weapon;
        if (const auto it = w.wan.find(utf8_lower(s.held_weapon)); it != w.wan.end()) {
            b.weapon_class = it->second.kind;
            b.anim_folder = it->second.class_dir;
        }
        b.delay = 0.12f;
        b.body.prepara(clips_do_corpo(w, b.chara_slot), w.charas[b.chara_slot].skeleton);
    }
    online::Remote& b = *k.kc_body;

    std::optional<glm::vec3> matador;
    if (const auto p = k.kc.pose(k.kc_killer, k.kc_now)) matador = glm::vec3(p->x, p->y, p->z);
    const std::optional<online::Forced> m = k.kc.pose(s.my_id, k.kc_now);
    bool mostra = false;
    if (m && !m->dead) {
        k.kc_seen_alive = true;
        mostra = true;
    } else if (m) {
        // Dead in the recording: shown falling once it was seen alive, else not at all.
        mostra = k.kc_seen_alive;
    }
    if (!mostra) {
        hidden_this_frame.push_back(s.my_id);
    } else {
        b.forced = *m;
        b.late_setups = clipes(k.kc, s.my_id);
        remote_skels.clear();
        for (const chara::CharaData& c : w.charas)
            remote_skels.push_back(&c.skeleton);
        b.update(clips_do_corpo(w, b.chara_slot), remote_skels, w.wan, matador,
                 online::ray_test(w.scene.hero), t, dt, match.regras);
    }
    olho_do_matador(k);
}

} // namespace qz::app
