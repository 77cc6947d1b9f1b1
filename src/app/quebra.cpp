// Breakable objects of the map: the damage the local player does to them (applied at once in
// training or offline, reported to the server online), and the one place where an object takes
// a new accumulated damage, passes its stages, asks for their effects and, for a stage that
// explodes, shakes the camera and hurts the bodies around it. Main thread.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/app.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/sat.h"

namespace qz::app {
namespace {

constexpr float kAlcanceExplosao = 5.0f;
constexpr float kDanoExplosao = 255.0f;

} // namespace

void App::brk_hit(size_t i, float dano) {
    if (!match.loaded || i >= match.loaded->scene.brks.size() || !(dano > 0)) return;
    const scene::Breakable& b = match.loaded->scene.brks[i];
    if (b.dmg >= b.hp) return;
    if (front == Frente::Treino || !online) {
        brk_apply(i, true, true, b.dmg + dano);
        return;
    }
    if (online->result) return;
    online->net.send(
        Json{{"t", "brk"}, {"id", b.id}, {"dmg", arredonda(dano, 100)}, {"from", online->my_id}});
}

bool App::explosao_no_bot(size_t k, float d) {
    bots::Bot& bot = wander_bots[k];
    bot.last_hit = player ? std::optional(player->mover.pos) : std::nullopt;
    bot.death_variant = 'B';
    bot.hp -= d;
    if (bot.hp > 0) return false;
    bot.dead_time = 0;
    return true;
}

void App::treme_explosao(glm::vec3 centro) {
    if (!player) return;
    const float d = glm::length(player->mover.pos - centro);
    if (!(d < 30)) return;
    const float k = 1 - d / 30;
    camera_shake = {.active = 1,
                    .amplitude = 5 * k * k,
                    .frequency = 10 * k,
                    .phase = 0.2f,
                    .duration = std::max(k, 0.01f),
                    .elapsed = 0};
}

bool App::brk_blast(glm::vec3 centro, glm::vec3 pe) const {
    if (!(glm::length(pe - centro) <= kAlcanceExplosao)) return false;
    const physics::TriGrid& grade = match.loaded->scene.hero;
    auto livre = [&](glm::vec3 p) {
        const float d = glm::length(p - centro);
        if (d < 0.3f) return true;
        return !grade.raycast(centro, (p - centro) / d, d - 0.2f);
    };
    return livre(pe + glm::vec3(0, 1.5f, 0)) || livre(pe + glm::vec3(0, 1.0f, 0));
}

void App::brk_apply(size_t i, bool show, bool mine, float total) {
    if (!match.loaded || i >= match.loaded->scene.brks.size() || std::isnan(total)) return;
    scene::SceneData& cena = match.loaded->scene;
    scene::Breakable& b = cena.brks[i];
    // Outside numbers decide the total: it stays within [0, strength] whatever comes.
    const float forca = b.hp > 0 ? b.hp : 0;
    b.dmg = std::clamp(total, 0.0f, forca);
    const float resta = forca > 0 ? (forca - b.dmg) / forca : 0;

    // Every stage the remaining share has reached, in order; shown once, at the last.
    const size_t de = b.state + 1;
    size_t ate = de;
    while (ate < b.states.size() && b.states[ate].r >= resta)
        ++ate;
    if (ate == de) return;
    cena.brk_show(i, ate - 1);
    if (i < match.quebras.size())
        match.quebras[i] = static_cast<uint8_t>(std::min<size_t>(ate - 1, 255));
    if (!show) return;

    for (size_t s = de; s < ate; ++s) {
        const scene::BrkState& st = b.states[s];
        if (st.fx)
            tiros.efeitos.push_back(
                {.tipo = Efeito::Tipo::Surge, .nome = *st.fx, .a = b.centre, .b = {0, 1, 0}});
        if (!st.exp) continue;
        treme_explosao(b.centre);
        if (mine) {
            const int64_t arma = em_mao().item;
            if (front == Frente::Treino) {
                std::vector<size_t> mortos;
                for (size_t k = 0; k < wander_bots.size(); ++k) {
                    const bots::Bot& bot = wander_bots[k];
                    if (!(bot.hp > 0) || !brk_blast(b.centre, bot.mover.pos)) continue;
                    if (explosao_no_bot(k, kDanoExplosao)) mortos.push_back(k);
                }
                if (player && brk_blast(b.centre, player->mover.pos)) {
                    hp = std::max(hp - kDanoExplosao, 0.0f);
                    hurt_flash = 0.3f;
                }
                for (size_t k : mortos) {
                    tiros.kills += 1;
                    tiros.abate(fmt::format("Você  >  Bot {}", k + 1), clock::mono());
                }
            } else if (online) {
                const online::Online& s = *online;
                for (const auto& [id, r] : s.remotes)
                    if (!r.dead && r.fed && brk_blast(b.centre, r.pos))
                        s.net.send(hit_msg(id, s.my_id, kDanoExplosao, false, false, arma));
                if (player && !s.dead && brk_blast(b.centre, player->mover.pos))
                    s.net.send(hit_msg(s.my_id, s.my_id, kDanoExplosao, false, false, arma));
            }
        }
        log(fmt::format("quebravel {} explodiu (meu: {})", i, mine));
    }
}

} // namespace qz::app
