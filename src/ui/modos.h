// Objective-mode state kept in the session for the HUD: gun-game levels, domination zones,
// kill-confirmed tags, the banner and the mode's help text. Main thread. The session's message
// passes write it; the HUD only reads it. Draws nothing and sends nothing.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "base/json.h"

namespace qz::modos {

struct Zona {
    std::string name;
    int32_t owner = -1; // team, -1 for none
    glm::vec3 pos{0.0f};
    float radius = 4, height = 1.8f;
    float progress = 0;
    bool contested = false;
};

struct Tag {
    glm::vec3 pos{0.0f};
    int32_t team = 0;
};

struct Banner {
    std::string text;
    float until = 0; // session seconds
};

struct Modos {
    std::vector<std::string> levels; // gun-game weapon ids, one per level
    uint64_t gg_level = 0;
    std::string gg_weapon;
    bool gg_initial = false; // the weapon came from the match state, not from a level message
    bool gg_down = false;    // the last own level message was a demotion
    std::vector<Zona> zones;
    std::unordered_map<std::string, Tag> tags; // by player id
    Banner banner;
    bool active = false;
    std::string hint;

    // Replaces the zones with one per element of `v` (an array; anything else gives none), at
    // most settings::partida_max_zonas.
    void zonas(const Json& v);
};

// A tag from its message or match-state element ("p" with up to three numbers, "team").
Tag tag_de(const Json& e);

} // namespace qz::modos
