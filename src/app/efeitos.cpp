// The first half of the frame's effects: the effects the match is about to need asked for in
// advance, the first-person muzzle placed on the weapon in hand, casings thrown, the shots'
// trails and impacts handed to the effects runtime, and the muzzle flashes of every new shot
// (the local player's, the training bots', the other players') spawned near the eye. Main
// thread; draws nothing (the runtime's step builds the batches).
#include <algorithm>
#include <charconv>
#include <cmath>

#include <glm/geometric.hpp>

#include "app/app.h"
#include "content/chara.h"
#include "gfx/gpu.h"

namespace qz::app {
namespace {

constexpr float kAlcanceFlash = 40.0f; // shots farther from the eye show no flash

const glm::mat4* fx_dummy(const chara::CharaData* m) {
    if (!m) return nullptr;
    const auto it = m->skeleton.anchors.find("FXDummy");
    return it == m->skeleton.anchors.end() ? nullptr : &it->second.m;
}

fx::Pose pose_de(const glm::mat4& m) {
    return {.x = glm::vec3(m[0]), .y = glm::vec3(m[1]), .z = glm::vec3(m[2]), .t = glm::vec3(m[3])};
}

// A weapon text as the effect table's item id: the whole text as a signed decimal, else 0.
int64_t item_do_texto(std::string_view t) {
    int64_t v = 0;
    const auto [fim, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc{} && fim == t.data() + t.size() ? v : 0;
}

char baixa_fx(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

const std::string* App::efeito_de_tiro(std::string_view arma) const {
    if (const fx::WInfo* i = fx.winfo_de(item_do_texto(arma), arma); i && !i->fire.empty())
        return &i->fire;
    if (!match.loaded) return nullptr;
    const weapon::WStats& p = match.loaded->primary_weapon;
    const fx::WInfo* d = fx.winfo_de(p.item, p.id);
    return d && !d->fire.empty() ? &d->fire : nullptr;
}

void App::fx_requests(float) {
    // Only the weapon-skin effects run without a match on screen; what the shots of this
    // frame asked for goes unseen then.
    if (!camera_on || !match.loaded) {
        tiros.efeitos.clear();
        return;
    }
    const world::Loaded& mundo = *match.loaded;

    // 1. The weapon in hand and its effect record.
    const weapon::WStats& w = em_mao();
    const fx::WInfo* info = fx.winfo_de(w.item, w.id);
    if (info && !info->fire.empty()) fx.want(info->fire);
    fx.poll();

    // 2. The second group of each name table, the first 14 names, asked for every frame.
    if (fx.db) {
        size_t n = 0;
        for (const auto* t : {&fx.db->hit, &fx.db->hole}) {
            if (t->size() < 2) continue;
            for (const std::string& nome : (*t)[1]) {
                if (n++ >= 14) break;
                fx.want(nome);
            }
        }
    }
    // 3. The K-400's effect.
    if (const fx::WInfo* k = fx.winfo_de(407001, "k400"); k && !k->fire.empty()) fx.want(k->fire);

    efeitos_dos_tiros();

    // 4. The muzzle of the weapon in hand, on its world model's "FXDummy" point.
    const chara::CharaData* modelo = nullptr;
    if (slot <= 0) {
        modelo = mundo.primary_model ? &*mundo.primary_model : nullptr;
    } else if (static_cast<size_t>(slot) - 1 < mundo.kit_weapons.size()) {
        const auto& m = mundo.kit_weapons[static_cast<size_t>(slot) - 1].second;
        modelo = m ? &*m : nullptr;
    }
    const glm::mat4* A = fx_dummy(modelo);
    const glm::mat4* B = nullptr;
    {
        std::string nome(w.id);
        for (char& c : nome)
            c = baixa_fx(c);
        if (const auto it = mundo.left_models.find(nome); it != mundo.left_models.end())
            B = fx_dummy(it->second.get());
    }
    const glm::mat4* padrao = fx_dummy(mundo.primary_model ? &*mundo.primary_model : nullptr);
    const glm::vec3 boca_bots = padrao ? glm::vec3((*padrao)[3]) : glm::vec3(0, 0, 0.6f);

    if (fp && A) {
        const glm::mat4 M = fp->wpn_mat * *A;
        fx.vista = pose_de(M);
        const glm::vec3 p = glm::vec3(fp->wpn_mat * glm::vec4(0.35f * glm::vec3((*A)[3]), 1.0f));
        // The view's bolt cycle throws the spent case out.
        if (fp->cycle_event) {
            fp->cycle_event = false;
            fx.ejeta(p);
        }
        // 5. A new shot of the local player.
        if (fx::novo_tiro(fx.shot_timers, "me", mira.muzzle_timer) && w.class_ != "c4" &&
            w.class_ != "throw") {
            const bool casca = !(info && info->bolt);
            auto flash = [&](const glm::mat4& m, glm::vec3 ponto) {
                const glm::vec3 t(m[3]);
                if (info && !info->fire.empty()) {
                    const float esc = std::min(std::max(glm::length(t) / 0.83f, 0.5f), 1.0f);
                    fx.spawn(info->fire, t, std::nullopt, true, true, true, esc * 0.5f, 1.5f);
                }
                if (casca) fx.ejeta(ponto);
            };
            flash(M, p);
            if (B && !fp->left_pose.empty() && (fp->shots > 1 || fp->left_hand))
                flash(fp->left_mat * *B,
                      glm::vec3(fp->left_mat * glm::vec4(0.35f * glm::vec3((*B)[3]), 1.0f)));
        }
    }

    // 6. to 8. The training bots' and the other players' new shots, flashed near the eye.
    auto surge = [&](const std::string* nome, glm::vec3 pos, glm::vec3 dir) {
        if (!nome || !(glm::distance(camera_pos, pos) < kAlcanceFlash)) return;
        fx.want(*nome);
        fx.spawn(*nome, pos, dir, false, false, false, 1.0f, 1.5f);
    };
    for (size_t i = 0; i < wander_bots.size(); ++i) {
        const bots::Bot& b = wander_bots[i];
        char chave[24] = {'b'};
        const auto [fim, ec] = std::to_chars(chave + 1, chave + sizeof chave, i);
        if (!fx::novo_tiro(fx.shot_timers, std::string_view(chave, fim), b.flash)) continue;
        surge(efeito_de_tiro(b.weapon), glm::vec3(b.weapon_right * glm::vec4(boca_bots, 1.0f)),
              {-std::sin(b.heading), 0.0f, -std::cos(b.heading)});
    }
    if (online)
        for (const auto& [id, r] : online->remotes) {
            if (!fx::novo_tiro(fx.shot_timers, id, r.fired)) continue;
            const float y = r.yaw, p = r.pitch;
            surge(efeito_de_tiro(r.weapon_text),
                  glm::vec3(r.weapon_right * glm::vec4(boca_bots, 1.0f)),
                  {-std::sin(y) * std::cos(p), std::sin(p), -std::cos(y) * std::cos(p)});
        }
}

void App::efeitos_dos_tiros() {
    for (const Efeito& e : tiros.efeitos) {
        switch (e.tipo) {
        case Efeito::Tipo::Surge:
            fx.want(e.nome);
            fx.spawn(e.nome, e.a, e.b, true, false, false, 1.0f, 6.0f);
            break;
        case Efeito::Tipo::Rastro:
            if (const fx::WInfo* i = fx.winfo_de(e.item, e.arma)) fx.tracer(i->tracer, e.a, e.b);
            break;
        case Efeito::Tipo::Impacto: {
            const fx::WInfo* i = fx.winfo_de(e.item, e.arma);
            fx.impact(e.a, e.b, e.superficie, e.melee, e.slot, i ? i->cls : -1);
            break;
        }
        }
    }
    tiros.efeitos.clear();
}

void App::fx_step(float dt) {
    if (camera_on) fx.step(dt, camera_pos);
    // The effects' sounds also leave in frames without a picture of the world.
    for (const fx::Tocar& t : fx.sons)
        audio.play(t.nome, t.pos, 1.0f);
    fx.sons.clear();
}

void App::world_fx(gfx::Quadro& q) {
    if (!q.camera) return;
    const fx::Lotes l = fx.lotes();
    q.efeitos = l.mundo;
    q.efeitos_fp = l.fp;
    q.imagens_fx = fx.imagens;
    // The non-empty mode batches, in order.
    const bool zonas = !lotes_modos[0].v.empty(), itens = !lotes_modos[1].v.empty();
    if (zonas || itens)
        q.efeitos_modos = std::span(lotes_modos).subspan(zonas ? 0 : 1, zonas && itens ? 2 : 1);
}

} // namespace qz::app
