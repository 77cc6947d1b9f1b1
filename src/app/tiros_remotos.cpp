// Other players' shots as this client shows them: each shot that fell due becomes a
// third-person shot (trail, impacts, sound) starting at the shooter's muzzle when its body is
// posed; the last six seconds of shots are kept with the kill-cam's recording, and a replay
// shows those of its stretch instead of the live ones. The fire sounds of the weapons other
// players carry are asked for ahead of their first shot. Main thread.
#include <cmath>

#include "app/app.h"
#include "base/utf8.h"

namespace qz::app {
namespace {

bool tiro_finito(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The weapon a remote player holds now: its last state's, else its roster entry's.
const std::string& arma_atual(const online::Remote& r) {
    return r.weapon_text.empty() ? r.weapon : r.weapon_text;
}

// `s` lower-cased into `out`, whose storage is kept: plain ASCII costs no allocation once the
// buffer has grown.
void chave_minuscula(std::string_view s, std::string& out) {
    bool ascii = true;
    for (char c : s)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii) {
        out = utf8_lower(s);
        return;
    }
    out.assign(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

} // namespace

void App::remote_shots() {
    if (!online) return;
    online::Online& s = *online;
    Replay& k = replay;
    // Taken by swapping with the kept list: both keep their storage.
    tiros_vistos.clear();
    std::swap(tiros_vistos, s.remote_shots);
    const float t = s.now();

    // A shot from nowhere or toward nowhere is neither shown nor kept.
    std::erase_if(tiros_vistos, [](const online::RemoteShot& x) {
        return !tiro_finito(x.origin) || !tiro_finito(x.dir);
    });
    if (!k.killcam_playing)
        for (const online::RemoteShot& x : tiros_vistos)
            k.kc.rec_shot(t, x.weapon, x.origin, x.dir, x.shooter);

    // Whose shots mark the watched player's view: the killer's in a replay, else the player
    // watched in first person.
    std::string_view visto;
    bool ha_visto = false;
    if (k.killcam_playing) {
        visto = k.kc_killer;
        ha_visto = true;
    } else if (espect.spect_active && !espect.spect_third && espect.spect_target) {
        visto = *espect.spect_target;
        ha_visto = true;
    }

    const auto mostra = [&](std::string_view atirador, std::string_view arma, glm::vec3 o,
                            glm::vec3 v) {
        if (ha_visto && atirador == visto) espect.watched_fired = true;
        ShotFxOptions op;
        std::string_view nome = arma;
        if (const auto it = s.remotes.find(std::string(atirador)); it != s.remotes.end()) {
            const online::Remote& r = it->second;
            if (!r.bones.empty() && !r.dead) {
                op.has_muzzle = 1;
                op.muzzle = glm::vec3(r.weapon_right * glm::vec4(muzzle_tip(arma_atual(r)), 1.0f));
            }
            if (nome.empty()) nome = arma_atual(r);
        }
        shot_fx3(o, v, nome, op);
    };
    if (k.killcam_playing) {
        for (const espectador::TiroGravado& x : k.kc.shot_history)
            if (k.kc_prev < x.t && x.t <= k.kc_now) mostra(x.shooter, x.weapon, x.origin, x.dir);
    } else {
        for (const online::RemoteShot& x : tiros_vistos)
            mostra(x.shooter, x.weapon, x.origin, x.dir);
    }
    tiros_vistos.clear();

    // The fire sounds of carried weapons the world's table does not hold yet.
    if (!match.loaded) return;
    const world::Loaded& w = *match.loaded;
    for (const auto& [id, r] : s.remotes) {
        const std::string& arma = arma_atual(r);
        if (arma.empty()) continue;
        chave_minuscula(arma, chave_som);
        if (w.fire_sounds.contains(chave_som)) continue;
        if (fire_sounds.mundo == &w && fire_sounds.acha(chave_som)) continue;
        fire_of(arma);
    }
}

} // namespace qz::app
