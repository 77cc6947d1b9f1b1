// A melee strike landing: the nearest body within reach in front of the player (its hit boxes,
// else a short cone that also takes a body just off the line of sight), damaged at once in
// training or reported online with the helmet rule; a strike that meets only a wall leaves an
// impact there. Main thread.
#include <algorithm>
#include <array>
#include <cmath>

#include "app/app.h"
#include "base/clock.h"
#include "content/itens.h"

namespace qz::app {
namespace {

constexpr float kAlcancePadrao = 1.5f;
constexpr float kRaio = 0.38f;
constexpr float kCos35 = 0.8191521f;
constexpr float kPerto = 0.8f; // this close, any direction hits

// M2. The cone in front of the eye `e` (look `l`, its horizontal length `hl`) toward a body
// standing at `f`, with nothing of the shot grid in between: a body hit at the distance the
// strike travelled past the body's radius.
std::optional<hitbox::Hit> cone(const physics::TriGrid& grade, glm::vec3 e, glm::vec3 l, float hl,
                                glm::vec3 f, float alcance) {
    const float dx = f.x - e.x, dz = f.z - e.z;
    const float h = std::sqrt(dx * dx + dz * dz);
    if (!(h >= 0.001f)) return std::nullopt;
    const glm::vec3 ponto(f.x, std::clamp(e.y, f.y + 0.2f, f.y + 1.8f), f.z);
    const float d = glm::length(ponto - e);
    if (!(d <= alcance + kRaio)) return std::nullopt;
    const float cosseno = (l.x * dx + l.z * dz) / (hl * h);
    if (cosseno < kCos35 && h >= kPerto) return std::nullopt;
    if (d > 0 && grade.raycast(e, (ponto - e) / d, d)) return std::nullopt;
    return hitbox::Hit{std::max(d - kRaio, 0.0f), hitbox::kBody};
}

} // namespace

void App::golpe(const weapon::WStats& w, glm::vec3 e, glm::vec3 l) {
    // M1.
    if (!match.loaded) return;
    const world::Loaded& mundo = *match.loaded;
    const physics::TriGrid& grade = mundo.scene.shot;
    const float alcance = w.range > 0 ? w.range : kAlcancePadrao;
    const float hl = std::max(std::sqrt(l.x * l.x + l.z * l.z), 0.000001f);
    const bool treino = front == Frente::Treino;

    // M3.
    Alvo alvo;
    if (treino) {
        for (size_t k = 0; k < wander_bots.size(); ++k) {
            const bots::Bot& b = wander_bots[k];
            if (!(b.hp > 0)) continue;
            std::optional<hitbox::Hit> h;
            if (!b.capsules.empty()) h = hitbox::test(b.capsules, b.mover.pos, e, l, alcance);
            alvo.bot_em(k, h ? h : cone(grade, e, l, hl, b.mover.pos, alcance));
        }
    } else if (online) {
        const float agora = online->now();
        for (auto& [id, r] : online->remotes) {
            if (r.dead || r.skin.empty() || !inimigo(*online, r, agora)) continue;
            auto h = r.shot(e, l, alcance);
            alvo.remoto_em(r, id, h ? h : cone(grade, e, l, hl, r.pos, alcance));
        }
    }
    online::Remote* remoto = alvo.remoto;
    const std::string* remoto_id = alvo.id;
    const size_t bot = alvo.bot;
    const bool cabeca = alvo.hit && alvo.hit->part == hitbox::kHead;
    const float taxa_itens = 1 + itens::zab("DamageRate");

    if (alvo.hit && !remoto) {
        // M4.
        bots::Bot& b = wander_bots[bot];
        b.last_hit = player ? std::optional(player->mover.pos) : std::nullopt;
        b.death_variant = cabeca ? 'H' : 'A';
        const float d = std::isfinite(w.damage) ? w.damage * taxa_itens * (cabeca ? 1.5f : 1) : 0;
        b.hp -= match.rules.dano(cabeca, d);
        if (!(b.hp > 0)) {
            b.dead_time = 0;
            tiros.kills += 1;
            tiros.abate(fmt::format("Você  >  Bot {}  (faca)", bot + 1), clock::mono());
        }
        marca_acerto();
        audio.play(som_corpo[0], 0.9f);
        return;
    }
    if (alvo.hit && remoto) {
        // M5. A creature whose rate is 0 shrugs the strike off: it counts as a miss.
        const float taxa = remoto->dino_kind ? taxa_dino(*remoto->dino_kind, cabeca) : 1.0f;
        if (taxa > 0) {
            online::Online& s = *online;
            const auto [barrado, capa] = capacete(*remoto_id, w, cabeca, seed_counter);
            float d = 0;
            if (!barrado) {
                if (w.slot == 3 && tiros.melee_dropped)
                    d = cabeca ? 20.0f : 15.0f; // bare-handed
                else if (std::isfinite(w.damage))
                    d = w.damage * taxa_itens * (cabeca ? 1.5f : 1) * taxa;
            }
            s.net.send(hit_msg(*remoto_id, s.my_id, d, cabeca, capa, w.item));
            marca_acerto();
            audio.play(som_corpo[seed_counter % 2], 0.9f);
            return;
        }
    }

    // M6. A miss: the wall in front takes the blow.
    if (auto h = grade.raycast(e, l, alcance)) {
        const glm::vec3 n = glm::dot(h->normal, l) > 0 ? -h->normal : h->normal;
        tiros.efeitos.push_back({.tipo = Efeito::Tipo::Impacto,
                                 .a = h->point,
                                 .b = n,
                                 .item = w.item,
                                 .arma = w.id,
                                 .melee = true,
                                 .slot = w.slot,
                                 .superficie = 1});
        audio.play(som_parede[seed_counter % 2], h->point, 0.6f);
    }
}

} // namespace qz::app
