// The match start: what the frame does in the frame a world arrives, around its upload. The
// loadout from the default weapon and the loaded ones under the room rules, the first-person
// view, the sound warm-up, the player and the training bots on spawn points, and the session
// told. Main thread; the renderer's part is `App::upload`.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/clock.h"
#include "base/utf8.h"
#include "store/asset.h"

namespace qz::app {
namespace {

// The training bots' weapons, by bot number modulo 8.
constexpr std::array<std::string_view, 8> armas_treino = {"103004", "104006", "103003", "105003",
                                                          "106001", "104008", "103015", "110001"};

// Sounds every match plays early (hits, shells, deaths, footsteps, jumps, landings, the common
// rifle): asked for at the start so that the first of them already play from the cache.
constexpr std::array<std::string_view, 13> sons_fixos = {
    "sound/weapon/common/hit/wm_hit_human_1.wav",
    "sound/weapon/common/hit/wm_hit_human_2.wav",
    "sound/weapon/common/emptycatridge/wm_bullet_concrete_1.wav",
    "sound/character/action/ch_head_hit_1.wav",
    "sound/voice/man/death/mv_hit_death.wav",
    "sound/voice/woman/death/wv_hit_death.wav",
    "sound/character/footstep/move/ch_concrete_right_1.wav",
    "sound/character/footstep/move/ch_concrete_right_2.wav",
    "sound/character/footstep/move/ch_concrete_left_1.wav",
    "sound/character/footstep/move/ch_concrete_left_2.wav",
    "sound/character/footstep/jump/ch_concrete_jump.wav",
    "sound/character/footstep/jump/ch_concrete_jumpend.wav",
    "sound/weapon/assaultrifle/m4a1/wm_m4a1_fire.wav",
};

// Height the callers of a spawn add, so that a body starts just above the floor.
constexpr float elevacao = 0.3f;

// The name of the weapon with item id `item` (decimal) among the match's loaded weapons and
// their aliases; the id itself when the match has none.
std::string nome_do_item(const world::Loaded& w, std::string_view item) {
    for (const auto& [st, mod] : w.others_weapons)
        if (std::to_string(st.item) == item) return st.id;
    for (const auto& a : w.aliases)
        if (a.item == item) return a.key;
    return std::string(item);
}

// The three sounds of a weapon the loadout can hold: fire, change, and reload when it has one.
void aquece_arma(audio::Audio& a, const weapon::WStats& w) {
    a.warm(w.fire_sound);
    a.warm(w.som_troca());
    if (!w.reload_sound.empty()) a.warm(w.reload_sound);
}

} // namespace

bool App::mundo_chegou() {
    if (!match.recebe()) return false;
    mundo_pronto();
    return true;
}

void App::mundo_pronto() {
    match.loaded = std::move(match.chegando);
    const double agora = clock::mono();
    match.t0 = agora;
    // Late loads and the kill-cam belong to the match they started in: a batch of the last
    // match must not reach this world.
    tardes = {};
    replay = {};
    carga.done = agora;
    menus.troca = troca::Troca::nova(menus.troca.dir);
    if (online) online->net.send(Json{{"t", "acct"}});
    carga.estimativa(carga.pegos(asset::pegos()));
    slots.clear();
    slot_models.clear();
    ammo.clear();
}

void App::coloca_jogador(const Spawn& s) {
    // The player, standing and at rest, as a fresh body is.
    player.emplace(s.pos + glm::vec3(0, elevacao, 0));
    player->yaw = s.yaw;
    // The view starts at the fresh body's eye, looking where it faces; the player's own step
    // moves it from then on.
    camera_pos = player->mover.pos + glm::vec3(0, player->eye, 0);
    look_dir = player::direcao(s.yaw, 0);
}

void App::renasce_bot(size_t i) {
    if (!match.loaded || i >= wander_bots.size()) return;
    const world::Loaded& w = *match.loaded;
    bots::Bot& velho = wander_bots[i];
    const Spawn s = spawn_point(1);
    // A fresh body: velocities, timers and animation as a new bot's; it keeps who it is.
    bots::Bot b(s.pos + glm::vec3(0, elevacao, 0));
    b.heading = s.yaw;
    b.team = velho.team;
    b.weapon = std::move(velho.weapon);
    b.anim_class = std::move(velho.anim_class);
    b.rng = velho.rng != 0 ? velho.rng : b.rng;
    b.hp = 100;
    b.dead_time = 0;
    if (b.team < w.charas.size())
        b.prepara(clips_do_corpo(w, b.team), w.charas[b.team].skeleton, match.regras);
    velho = std::move(b);
}

void App::match_start() {
    if (!match.loaded) return;
    const world::Loaded& w = *match.loaded;

    // The loadout: the default weapon, then the loaded ones in their order, each with its
    // third-person model's slot (the upload gave them).
    slots_do_mundo();
    // Every slot's view, sized for its kit's clips (bound once for all of them), so that the
    // weapon changes and animations of the match allocate nothing.
    vistas.clear();
    vistas.resize(slots.size());
    const auto ligados = std::make_shared<fp::Ligados>();
    for (size_t i = 0; i < slots.size(); ++i) {
        vistas[i].ligados = ligados;
        vistas[i].recomeca(slots[i], w.fp_kit(slots[i].id));
        if (w.arms_model) vistas[i].prepara(*w.arms_model);
    }
    slot = 0;
    fp = std::move(vistas[0]);
    fp_slot = 0;
    if (online) online->held_weapon = w.primary_weapon.id;
    fill_inv();
    // A frame's effect requests keep their storage from frame to frame.
    tiros.efeitos.reserve(64);

    // Sound warm-up: the loadout, the dual-wield versions, the announcer, the default weapon
    // (it may have left the loadout under the room rules) and what every match plays.
    for (const auto& s : slots)
        aquece_arma(audio, s);
    for (const auto& [base, arma] : w.duals)
        aquece_arma(audio, arma.first);
    for (const auto& p : hud::ann_files())
        audio.warm(p);
    audio.warm(w.primary_weapon.fire_sound);
    audio.warm(w.primary_weapon.reload_sound);
    for (std::string_view p : sons_fixos)
        audio.warm(p);
    // The first shot at a wall plays from the cache too (and allocates nothing in its frame).
    for (const char* p : som_parede)
        audio.warm(p);

    const uint32_t time = online ? static_cast<uint32_t>(std::max(online->team, 0)) : 0;
    coloca_jogador(spawn_point(time));
    hp = 100;
    last_hp = hp;

    // Training bots, one per spawn entry after the player's. Their team picks their character,
    // so it stays inside the character list both ways: a negative team from the map file
    // would index before it.
    wander_bots.clear();
    if (front == Frente::Treino && !w.charas.empty()) {
        const int64_t ultimo = static_cast<int64_t>(w.charas.size() - 1);
        const auto& entradas = w.scene.spawns;
        for (size_t e = 1; e < entradas.size() && wander_bots.size() < training_bots; ++e) {
            const scene::Spawn& p = entradas[e];
            const uint32_t i = static_cast<uint32_t>(wander_bots.size());
            bots::Bot b(glm::vec3(p.x, p.y + elevacao, p.z));
            b.heading = p.yaw;
            b.team = static_cast<uint32_t>(std::clamp<int64_t>(p.team, 0, ultimo));
            b.weapon = nome_do_item(w, armas_treino[i % armas_treino.size()]);
            const auto an = w.wan.find(utf8_lower(b.weapon));
            b.anim_class = an != w.wan.end() ? std::string(an->second.kind) : "assultrifle";
            b.hp = 100;
            b.rng = (i + 1) * 0x1EEFu;
            if (b.rng == 0) b.rng = 1;
            // Bound once here, so that the bots' walking and turning allocate nothing later.
            b.prepara(clips_do_corpo(w, b.team), w.charas[b.team].skeleton, match.regras);
            wander_bots.push_back(std::move(b));
        }
    }

    if (online) {
        online->phase = online::SessionPhase{.kind = online::SessionPhase::Playing, .text = {}};
        online->net.send(Json{{"t", "loaded"}});
    }
}

} // namespace qz::app
