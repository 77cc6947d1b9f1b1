// The first-person view of the player a dead local player watches: a view model of its own,
// built for the watched player and weapon (a weapon change plays the change animation, a newly
// watched player starts in idle), reloading on the "Reload" clip texts that player sets up,
// walking while it moves, firing when it fired, with a muzzle flash at the weapon's point. Its
// arms are the watched player's own once they have been fetched (once per character model),
// the match's until then. Drawn by the first-person pass in place of the own view.
// Main thread.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "app/app.h"
#include "app/camera.h"
#include "app/figuras.h"
#include "base/utf8.h"
#include "gfx/gpu.h"
#include "sim/fp/fp.h"

namespace qz::app {
namespace {

constexpr float kParado = 0.7f;      // slower than this (units a second) the view idles
constexpr size_t kTextoMax = 64;     // a longer clip text is not read
constexpr uint32_t kPenteMinimo = 5; // the view never runs dry by itself
constexpr float kClaraoVida = 1.5f;

// Whether weapon `w` answers to the lower-cased key `k`: its lower-cased name or its item id.
bool vigiado_responde(const weapon::WStats& w, std::string_view k) {
    return utf8_lower(w.id) == k || std::to_string(w.item) == k;
}

// The watched weapon's statistics and third-person model (null when it has none).
std::pair<const weapon::WStats*, const chara::CharaData*> vigiado_arma(const world::Loaded& w,
                                                                       std::string_view k) {
    for (const auto& [st, m] : w.others_weapons)
        if (vigiado_responde(st, k)) return {&st, &m};
    if (vigiado_responde(w.primary_weapon, k))
        return {&w.primary_weapon, w.primary_model ? &*w.primary_model : nullptr};
    for (const auto& [st, m] : w.kit_weapons)
        if (vigiado_responde(st, k)) return {&st, m ? &*m : nullptr};
    return {nullptr, nullptr};
}

bool recarrega(std::string_view t) {
    return t.size() <= kTextoMax && t.find("Reload") != std::string_view::npos;
}

} // namespace

float clarao_escala(glm::vec3 boca) {
    return std::min(std::max(glm::length(boca) / 0.83f, 0.5f), 1.0f) * 0.5f;
}

void App::vigiado(std::string_view id, std::string_view arma, size_t modelo, glm::vec3 pos,
                  float dt) {
    if (!match.loaded) return;
    const world::Loaded& w = *match.loaded;
    Vigiado& v = vig;

    // The view is built again when the watched player, its weapon or its arms change. The key
    // is written into kept storage: watching costs no allocation from frame to frame.
    // The watched player's own arms: fetched once per character model, one fetch at a time.
    if (!v.observed_models.contains(modelo) && !v.observed_pending &&
        v.observed_requested.insert(modelo).second)
        for (const auto& [k, i] : w.chara_index)
            if (i == modelo) {
                const auto& [chara, time, pecas] = k;
                espectar_pos(pecas, chara, time, std::min(tex_size, 256u));
                v.observed_pending = modelo;
                break;
            }
    const auto bracos = v.observed_models.find(modelo);
    const bool proprio = bracos != v.observed_models.end();
    v.chave.clear();
    fmt::format_to(std::back_inserter(v.chave), "{}|{}|{}", id, arma, proprio ? "true" : "false");
    if (!v.spectated_fp || v.chave != v.spectated_key) {
        v.arma = utf8_lower(arma);
        const auto [ws, m] = vigiado_arma(w, v.arma);
        if (!ws) {
            v.spectated_fp.reset();
            v.spectated_key.clear();
            return;
        }
        // The same player with another weapon shows the change; anyone else starts in idle.
        bool troca = false;
        if (v.spectated_fp) {
            const std::string_view velha = v.spectated_key;
            const size_t a = velha.find('|');
            const size_t b = velha.find('|', a + 1);
            troca = a != std::string_view::npos && velha.substr(0, a) == id &&
                    velha.substr(a + 1, b - a - 1) != arma;
        }
        fp::Fp nova = fp::Fp::with_kit(fp::Fp::novo(*ws), w.fp_kit(v.arma));
        nova.rearm_quiet = !troca;
        v.spectated_fp = std::move(nova);
        v.spectated_key = v.chave;
        v.spectated_pos = pos;
        v.spectated_own_model = proprio;
        v.spectated_index = modelo;
    }

    fp::Fp& f = *v.spectated_fp;
    // The clip texts of the watched player this frame: the recording's in a replay, else the
    // ones its body set up.
    bool reload = false;
    if (replay.killcam_playing) {
        for (const std::string& t : replay.kc.ups_agora(id))
            reload = reload || recarrega(t);
    } else {
        for (const auto& [quem, t] : replay.textos)
            if (quem == id) {
                reload = recarrega(t);
                break;
            }
    }
    // The arms: the watched player's own when the view was built with them, else the match's.
    const Vigiado::Bracos* seus =
        v.spectated_own_model && proprio && v.spectated_index == modelo ? &bracos->second : nullptr;
    if (!seus && !w.arms_model) return;
    const bool movendo = glm::length(pos - v.spectated_pos) / std::max(dt, 0.001f) > kParado;
    v.spectated_pos = pos;
    f.ammo = reload ? 1 : std::max(f.ammo, kPenteMinimo);
    uint64_t in = fp::no_chao;
    if (movendo) in |= fp::movendo;
    if (espect.watched_fired) in |= fp::fogo;
    espect.watched_fired = false;
    if (reload) in |= fp::recarga;
    const bool ataque = f.update(w.fp_clips, seus ? seus->modelo : *w.arms_model,
                                 seus ? seus->cam : w.fps_cam, in, dt);
    f.tp_clip.reset();
    f.reload_started = false;
    if (!ataque) return;

    // The flash at the weapon's muzzle point, larger the farther it is from the eye.
    const auto [ws, m] = vigiado_arma(w, v.arma);
    const weapon::WStats& st = ws ? *ws : w.primary_weapon;
    const chara::CharaData* modelo_arma = ws ? m : (w.primary_model ? &*w.primary_model : nullptr);
    if (!modelo_arma) return;
    const auto it = modelo_arma->skeleton.anchors.find("FXDummy");
    if (it == modelo_arma->skeleton.anchors.end()) return;
    const fx::WInfo* info = fx.winfo_de(st.item, st.id);
    if (!info || info->fire.empty()) return;
    const glm::vec3 p = glm::vec3((f.wpn_mat * it->second.m)[3]);
    fx.want(info->fire);
    fx.spawn(info->fire, p, std::nullopt, true, true, true, clarao_escala(p), kClaraoVida);
}

void App::vigiado_chegada(const Sobe& sobe) {
    Vigiado& v = vig;
    if (!v.observed_pending) return;
    std::optional<tarde::ObservedModel> r;
    if (tardes.observado) {
        r = tardes.observado.try_recv();
        if (!r && !tardes.observado.disconnected()) return; // still loading
    }
    // Over: with arms, kept for this model index; without, the match's arms from now on.
    tardes.observado = {};
    const size_t i = *std::exchange(v.observed_pending, std::nullopt);
    if (!r || !*r) return;
    tarde::Observado& o = **r;
    const uint32_t slot = sobe(o.bracos);
    v.observed_models.insert_or_assign(
        i, Vigiado::Bracos{.slot = slot, .modelo = std::move(o.bracos), .cam = o.cam});
}

bool App::fp_vigiado(gfx::Quadro& q) {
    const Vigiado& v = vig;
    // Drawn only when the match's arms are there, even when the watched player's own stand in
    // for them.
    if (!v.spectated_fp || v.spectated_fp->arms_pose.empty() || !extra_slot_a) return false;
    uint32_t bracos = *extra_slot_a;
    if (v.spectated_own_model)
        if (const auto it = v.observed_models.find(v.spectated_index);
            it != v.observed_models.end())
            bracos = it->second.slot;
    const fp::Fp& f = *v.spectated_fp;
    fp_mat = camera::projecao_1p(half_fov, aspect);
    fp_figs.clear();
    fp_figs.push_back({bracos, f.arms_skin});
    // The watched weapon's model among the match's models, by name or item, else the rifle's;
    // without either only the arms are drawn.
    if (const std::optional<uint32_t> m = figuras::modelo_da_arma(model_list, v.arma)) {
        if (f.kit && f.kit->weapon_skel && !f.weapon_skin.empty())
            fp_figs.push_back({*m, f.weapon_skin});
        else
            fp_figs.push_back({*m, std::span(&f.wpn_mat, 1)});
    }
    q.primeira = gfx::PrimeiraPessoa{.m = fp_mat, .figuras = fp_figs, .espelho = false};
    return true;
}

} // namespace qz::app
