// Battle-royale state kept in the session while a royale match runs (zones, loot, placement), the
// loot weapons every royale match loads, and a remote player's sky-dive inputs (`Jump`). Main
// thread. The mode itself is not built yet: its jump messages will write `Jump`, which the remote
// bodies only read.
#pragma once
#include <array>
#include <string_view>

namespace qz::royale {

struct Royale {};

// The loot weapon ids, in the order the world loader takes them (after the default primary).
inline constexpr std::array<std::string_view, 32> armas() {
    return {"103059", "103015", "103060", "103094", "103236", "104004", "104010", "104011",
            "104043", "105068", "105072", "105002", "106003", "106005", "202002", "202007",
            "202011", "103036", "103249", "104134", "105030", "104075", "104026", "105144",
            "103037", "104136", "105132", "104794", "104792", "301080", "407001", "508001"};
}

// A remote player's free fall and parachute, as the mode's jump messages give it.
struct Jump {
    float jump_descent = 0; // how steeply the player dives; negative while braking
    float jump_roll = 0;    // sideways steering
    float jump_blend = 0; // 0..1: how far the body has gone from its ground pose into the sky pose
    float jump_phase = 0; // seconds, drives the sway
    bool chute_open = false;
};

} // namespace qz::royale
