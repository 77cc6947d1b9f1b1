// Firing and what it hits: the aim of the weapon in hand (crosshair, kick, horizontal recoil,
// the timers of muzzle, casings, melee and hands), the match's kills and kill feed with the hit
// marker, and the effects the shots asked for in this frame. Main thread; the records are the
// App's. The effects runtime draws nothing from here until its step takes `Tiros::efeitos`.
#pragma once
#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/container/static_vector.hpp>
#include <glm/vec3.hpp>

#include "base/json.h"
#include "content/weapon/weapon.h"
#include "sim/hitbox.h"

namespace qz::online {
struct Online;
struct Remote;
} // namespace qz::online
namespace qz::scene {
struct SceneData;
} // namespace qz::scene

namespace qz::app {

// The one random step of aim and shots: xorshift32 (13, 17, 5). Cheap and reproducible from
// its seed, so that a test can replay a shot ray by ray.
struct Xorshift {
    uint32_t x = 1;
    uint32_t proximo() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

// The aim of the weapon in hand: crosshair spread, recoil kick, horizontal recoil and its
// return, the shot count and the scope level, with the timers of the attack in progress.
// Angles inside are degrees. Firing moves it; a weapon switch restarts it.
struct Mira {
    float cross_size = 0, cross_start = 0, cross_target = 0, cross_elapsed = 0, cross_duration = 0;
    float kick = 0, kick_amp = 0, kick_elapsed = 0, kick_duration = 0;
    float h_offset = 0, h_speed = 0, h_return_rate = 1.0f, h_anchor_yaw = 0, h_return_elapsed = 0;
    uint8_t h_state = 0; // 0 idle, 1 recoiling, 2 returning
    uint32_t shot_count = 0;
    uint32_t aim_rng = 0x9E3779B9u;
    uint32_t scope_level = 0;
    float muzzle_timer = 0;
    // Shell-casing sounds still to play, held in place: past the last one a shot queues none.
    boost::container::static_vector<float, 16> casing_timers;
    float melee_timer = -1; // negative: no strike scheduled
    bool melee_override = false;
    float melee_damage = 0, melee_reach = 0;
    float dual_timer = -1;      // -1 idle
    float throw_countdown = -1; // to the release of a throw; negative when none is pending
    std::optional<weapon::WStats> pending_throw;
    // The first-person view attacked in this frame's player step; firing takes it.
    bool ataque = false;
};

// An effect the shots asked the effects runtime for: a named effect where something broke, a
// smoke trail along a shot, or an impact on a wall.
struct Efeito {
    enum class Tipo : uint8_t { Surge, Rastro, Impacto };
    Tipo tipo = Tipo::Surge;
    std::string nome;   // Surge: the effect's name
    glm::vec3 a{0.0f};  // Surge: position; Rastro: start; Impacto: point
    glm::vec3 b{0.0f};  // Surge: direction; Rastro: end; Impacto: normal toward the shooter
    int64_t item = 0;   // Rastro, Impacto: the weapon whose effect record applies
    std::string arma;   // ... and its name key
    bool melee = false; // Impacto
    uint8_t slot = 0;   // Impacto: the weapon's slot class
    uint32_t superficie = 1;
};

// What the local player's shots did in the match: training kills, the kill feed the HUD draws,
// the hit marker's time left, and this frame's effect requests of every shot, the other
// figures' too (taken by the frame's effects step).
struct Tiros {
    static constexpr size_t feed_max = 6;
    uint64_t kills = 0;
    std::deque<std::pair<std::string, double>> kill_feed; // text, monotonic instant
    float hit_marker = 0;
    std::vector<Efeito> efeitos;
    // The dropped-weapon mode gave the melee weapon away: strikes are bare-handed.
    bool melee_dropped = false;

    // A kill line at `agora`; the oldest goes past the sixth.
    void abate(std::string linha, double agora);
};

// How a third-person shot's smoke trail starts: at the shooter's muzzle in the world when the
// caller knows it (`has_muzzle` 1), else a little ahead of the shot's origin.
struct ShotFxOptions {
    uint32_t has_muzzle = 0;
    glm::vec3 muzzle{0.0f};
};

// The fire sounds found by weapon name (lower-cased), at most `cap` names: a new name past that
// pushes out the one used least recently, so a match that meets ever new weapon texts from the
// network keeps a bounded table. Finding a known name allocates nothing.
class SonsDeTiro {
  public:
    static constexpr size_t cap = 256;
    // The sound of `k`, now the most recent; null when the name is not kept.
    const std::string* acha(std::string_view k);
    // Keeps `som` under `k` as the most recent (a kept name takes the new sound).
    void poe(std::string_view k, std::string som);
    size_t size() const { return ordem_.size(); }
    void limpa();
    const void* mundo = nullptr; // the world whose weapons the names were found in

  private:
    using Par = std::pair<std::string, std::string>;
    std::list<Par> ordem_; // the most recent first; its nodes hold the keys `indice_` views
    std::unordered_map<std::string_view, std::list<Par>::iterator> indice_;
};

// The damage-rate row used for a part of a body without one of its own: head, body, arm, hand,
// leg, foot.
inline constexpr float taxas_padrao[6] = {6.0f, 1.2f, 0.85f, 0.6f, 0.85f, 0.6f};

// The nearest body a shot or a strike found so far: a training bot (its index) or a remote
// player (its record and id). A candidate replaces it only when strictly nearer.
struct Alvo {
    std::optional<hitbox::Hit> hit;
    size_t bot = 0;
    online::Remote* remoto = nullptr;
    const std::string* id = nullptr;

    void bot_em(size_t k, const std::optional<hitbox::Hit>& h) {
        if (mais_perto(h)) hit = h, bot = k;
    }
    void remoto_em(online::Remote& r, const std::string& i, const std::optional<hitbox::Hit>& h) {
        if (mais_perto(h)) hit = h, remoto = &r, id = &i;
    }
    bool mais_perto(const std::optional<hitbox::Hit>& h) const {
        return h && (!hit || h->dist < hit->dist);
    }
};

// Whether the local player may hurt remote player `r` at session time `agora`: not a teammate
// (unless the mode is free-for-all or royale) and not under spawn protection.
bool inimigo(const online::Online& s, const online::Remote& r, float agora);

// The hit report {"t":"hit","target","from","dmg","head","helm","w"} that every damage the local
// player deals online becomes; a damage that is not finite goes as null.
Json hit_msg(std::string_view alvo, std::string_view de, float dmg, bool head, bool helm,
             int64_t arma);

// The sounds of a hit on a body and on a wall; `seed_counter`'s parity picks one.
inline constexpr const char* som_corpo[2] = {"sound/weapon/common/hit/wm_hit_human_1.wav",
                                             "sound/weapon/common/hit/wm_hit_human_2.wav"};
inline constexpr const char* som_parede[2] = {"sound/weapon/common/hit/wm_hit_concrete_1.wav",
                                              "sound/weapon/common/hit/wm_hit_concrete_2.wav"};

// A creature's damage rate by kind (Raptor, Sting, Acid, T-Rex): its head rate for a head hit,
// else its body rate. 0 (no damage: the hit is a miss) for the T-Rex and any unknown kind.
float taxa_dino(uint8_t kind, bool head);

// Damage `dano` of weapon `w` (by default its own) after the weapon's fall-off at distance `x`;
// 0 for a damage, range or fall-off that is not a finite number (health must never become NaN).
float dano_a(const weapon::WStats& w, float x, float dano);
inline float dano_a(const weapon::WStats& w, float x) {
    return dano_a(w, x, w.damage);
}

// The surface kind where a ray from `o` along `v` meets something within `y` (+0.5): the kind of
// the nearest surface grid hit, 1 when none.
uint32_t superficie(const scene::SceneData& s, glm::vec3 o, glm::vec3 v, float y);

// Rounds `v` in single precision to a multiple of 1/`escala`, halves away from zero; sent as
// a double.
double arredonda(float v, float escala);

} // namespace qz::app
