// Grenades: the record of one grenade thrown in the match (by the local player or announced by
// another player), the explosions of a frame, and the parameters of the built-in K-400 used
// wherever a weapon carries none. Main thread; the App owns the list.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <glm/vec3.hpp>

#include "content/weapon/weapon.h"

namespace qz::app {

// The grenade block of a weapon's statistics: kind, effect, damage, radius, slope, fuse (`time`),
// throw speed, flash strength and the HUD's warning distance.
using GrenadeSpec = weapon::Explosion;

// One grenade in flight or lying. It flies along an arc from `arc_origin` (restarted at each
// bounce) while `speed` is at least 0.15 m/s; then it lies `armed` and its fuse runs.
struct Nade {
    GrenadeSpec g;
    float trail_timer = 0;
    glm::vec3 trail_point{std::numeric_limits<float>::quiet_NaN()}; // NaN until the first move
    int64_t item_id = 0;
    glm::vec3 pos{0.0f}, arc_origin{0.0f}, dir{0.0f};
    float speed = 0, flight_time = 0, fuse = 0, age = 0;
    uint8_t armed = 0;
    uint8_t mine = 0;    // thrown by the local player
    uint8_t hostile = 0; // thrown by an enemy of the local player
    uint8_t slot = 4;    // slot of the thrown weapon: 4 grenade, 5 special
};

// One explosion of the frame, handled after every grenade has moved.
struct Blast {
    GrenadeSpec g;
    glm::vec3 pos{0.0f};
    bool mine = false;
    int64_t item_id = 0;
};

// Grenades the App keeps in flight at once; past it the oldest announced one gives way.
inline constexpr size_t nades_max = 64;
// The fastest an announced grenade may fly (m/s).
inline constexpr float nade_vel_max = 200.0f;
// Bounces one grenade may take in one frame.
inline constexpr int nade_rebotes_max = 8;
// The item id of the K-400, announced for a thrown weapon without one.
inline constexpr int64_t k400_item = 407001;

// The K-400's grenade block (made once).
const GrenadeSpec& k400_gr();

// The slot a thrown weapon of item `item` is announced with: 5 for slot class 5, else 4.
uint8_t slot_de_arremesso(int64_t item);

// Whether every coordinate of `v` is a finite number.
inline bool finito(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// What a training bot's hit does to the player from `dist` metres with the match's default
// weapon: the fall-off damage rounded, times 1.2.
float dano_de_bot(const weapon::WStats& w, float dist);

} // namespace qz::app
