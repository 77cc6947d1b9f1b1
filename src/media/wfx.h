// Weapon-skin effects (`wfx`): which characters' weapons show their skin's idle effect this
// frame (`escolhe`). Pure; main thread in the game. The skin table, the effect database and the
// effect instances are the caller's, reached through the look-ups it passes in.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qz::wfx {

// The effect entry of a weapon skin.
struct Ent {
    std::string idle, kill; // effect names
    std::string bone;       // where the effect hangs
    std::array<float, 4> tint = {1, 1, 1, 1};
};

// A character whose weapon may show a skin effect.
struct Cand {
    int64_t item = 0;   // its weapon's item id
    float dist = 0;     // from the viewpoint
    bool local = false; // the local player
};

struct Escolha {
    size_t pos = 0; // in the candidate list
    Ent ent;
    float score = 0; // -1 for the local player, else the distance
};

// The skin effect entry of an item id, and whether the effect database has an effect.
using Busca = std::function<std::optional<Ent>(int64_t item)>;
using Tem = std::function<bool(std::string_view efeito)>;

// The candidates that show their effect, in list order: the local player's always, another
// player's only within 20 m and while `so_local` is off; each only when its weapon's skin has an
// idle effect that the database knows.
std::vector<Escolha> escolhe(std::span<const Cand> cands, bool so_local, const Busca& ent,
                             const Tem& tem);

} // namespace qz::wfx
