// Training combat and the online life cycle: the training bots of the other team shoot at the
// local player, hits leave direction marks and take health, the player dies into the kill feed
// and comes back after the respawn delay, dead bots return on a spawn point. Online, the
// server's respawn, the clearing of grenades at a new round and the start-of-round freeze.
// Main thread.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "base/clock.h"
#include "base/num.h"
#include "base/utf8.h"
#include "content/itens.h"

namespace qz::app {
namespace {

constexpr float kAlcanceBot = 40.0f;
constexpr float kPertoDemais = 0.5f;
constexpr float kAcerto = 0.15f;
constexpr float kRenasceBot = 3.0f;
constexpr float kRenasce = 3.0f;
constexpr size_t kMarcasMax = 4;

constexpr const char* kMorteHomem = "sound/voice/man/death/mv_hit_death.wav";
constexpr const char* kMorteMulher = "sound/voice/woman/death/wv_hit_death.wav";

} // namespace

float dano_de_bot(const weapon::WStats& w, float dist) {
    return std::round(dano_a(w, dist)) * 1.2f;
}

void App::training_fire(float dt) {
    if (front != Frente::Treino || !match.loaded || !player) return;
    const world::Loaded& w = *match.loaded;
    const glm::vec3 olho = player->mover.pos + glm::vec3(0, 1.4f, 0);
    const bool vivia = hp > 0;
    float total = 0;

    for (size_t i = 0; i < wander_bots.size(); ++i) {
        bots::Bot& b = wander_bots[i];
        if (!(b.hp > 0)) {
            if (b.dead_time > kRenasceBot) renasce_bot(i);
            continue;
        }
        if (b.team != 1 || !vivia || b.cooldown > 0) continue;
        const glm::vec3 boca = b.mover.pos + glm::vec3(0, 1.5f, 0);
        const glm::vec3 d = olho - boca;
        const float dist = glm::length(d);
        if (!(dist >= kPertoDemais && dist <= kAlcanceBot)) continue;
        const glm::vec3 v = d / dist;
        if (w.scene.shot.raycast(boca, v, dist)) continue;

        b.heading = std::atan2(-d.x, -d.z);
        b.cooldown = b.draw() * 0.5f + 0.35f;
        b.flash = 0.06f;
        b.shot = true;
        shot_fx3(boca, v, b.weapon);
        if (!(b.draw() < kAcerto)) continue;
        total += dano_de_bot(w.primary_weapon, dist);
        // Where the hit came from, while the player still lives; the oldest mark gives way.
        if (hurt_dirs.size() >= kMarcasMax) hurt_dirs.erase(hurt_dirs.begin());
        hurt_dirs.emplace_back(std::atan2(boca.x - olho.x, boca.z - olho.z), 255.0f);
    }

    if (vivia && total > 0 && !env("QZ_FP")) {
        hp -= total;
        hurt_flash = 0.3f;
        if (!(hp > 0)) {
            death_t = 0;
            deaths += 1;
            tiros.abate("Bot  >  Você", clock::mono());
            audio.play(w.arms_female ? kMorteMulher : kMorteHomem, 0.9f);
        }
    }

    if (!(hp > 0)) {
        death_t += dt;
        if (death_t > (1 - itens::fx().v9) * kRenasce) {
            coloca_jogador(spawn_point(0));
            hp = 100;
            hurt_dirs.clear();
            ammo_reset();
            slot = 1;
            switch_(0);
        }
    }
}

void App::respawn_tick() {
    if (!online) return;
    online::Online& s = *online;
    if (s.round_restart) {
        s.round_restart = false;
        nades.clear();
    }
    if (s.respawned) {
        s.respawned = false;
        coloca_jogador(spawn_point(static_cast<uint32_t>(std::max(s.team, 0))));
        ammo_reset();
        slot = 1;
        switch_(0);
        // A confirmed loadout choice is put in place by the exchange step once its weapons
        // have loaded.
        if (menus.troca.aplicada) menus.troca.troca_apply = true;
    }
    if (s.now() < s.round_go) {
        cmd.forward = cmd.strafe = 0;
        cmd.jump = cmd.fire = cmd.reload = false;
    }
}

} // namespace qz::app
