// Weapons lying on the ground (`Wdrop`): the items the game server announces when a player dies
// or drops a weapon, added from the server's JSON and removed by id when someone picks one up,
// with the lenient id reader `num`. Plain data on the main thread (the session owns it); it
// neither expires items (the frame does) nor draws them.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <glm/vec3.hpp>

#include "base/json_fwd.h"

namespace qz::wdrop {

// One weapon on the ground.
struct Item {
    int64_t id = 0;     // the server's id of this drop; unique within the list
    int64_t weapon = 0; // the weapon's item id
    int64_t class_ = 0; // slot class: (weapon mod 10,000,000) div 100,000
    glm::vec3 pos{0.0f};
    float expiry = 0; // session seconds after which it is gone
    float phase = 0;  // the frame's
    bool flag = false;
};

// A drop or pickup that concerns the local player, queued by the session for the game loop.
struct Aviso {
    uint32_t kind = 0; // 0 lose a class, 1 receive a weapon, 2 restore the loadout
    float time = 0;    // session seconds when it is due
    int64_t weapon = 0;
    int64_t class_ = 0;
};

// The item id (or whole number) of a server value: an integer as it is; a float truncated toward
// zero and saturated to the 64-bit range; a text of an optional sign and digits only, within the
// range. Anything else (null, boolean, array, object, empty text, a lone sign, other characters,
// an overflowing text) is none.
std::optional<int64_t> num(const Json& v);

struct Wdrop {
    std::vector<Item> itens; // in the order they were added
    // Kept beside the list by the session's message handling; nothing here reads them.
    std::deque<Aviso> avisos;
    std::unordered_set<std::string> jogadores; // players who dropped their melee weapon
    bool pendente = false; // the game loop waits for the server's answer to an own request

    // Puts the item of a server object {"id", "w", "p": [x, y, z], "ttl"} on the ground at
    // session time `agora`. A message without a readable "id" or "w", without a "p" of exactly
    // three elements, repeating an id on the ground, or arriving when the list is full
    // (settings::wdrop_max) adds nothing. A "ttl" that is no number within the float range
    // lasts 15 s; a position element that is not one is 0.
    void add(const Json& j, float agora);

    // Removes every item with this id; the others keep their order.
    void remove(int64_t id);
};

} // namespace qz::wdrop
