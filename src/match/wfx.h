// Weapon-skin effects, the data side: a skin's effect entity resolved from the match's effects
// document and its item choices (`Wfx::ent`, cached per item id), the row format of that
// document (`row`), its death-effect records (`die_of`), the dissolve of a body a skin killed
// (`Wfx::corpo`) and the bone a name points at (`anchor`). Main thread. Spawns and draws no
// effect: the game loop's effect step does, from what these give.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "base/json_fwd.h"

namespace qz::anim {
struct Skeleton;
}
namespace qz::world {
struct Loaded;
}

namespace qz::wfx {

// Where an effect hangs when its row anchors it on the body dummy: a matrix and a path.
struct Anexo {
    glm::mat4 m{1.0f}; // the row's 16 numbers in order (column after column)
    std::string p;
};

// One row of the effects document: [name, anchor, number, [3], [3], {"m": [16], "p"}, kill].
// Every element is optional; a number beyond the float range is no number.
struct Row {
    std::string fx;     // effect name
    std::string ancora; // anchor text
    float num = -1;     // effect number
    std::optional<glm::vec3> v1, v2;
    std::optional<Anexo> anexo;
    std::string kill; // kill effect name
};

// The effect entity of one weapon item: its row as the item's choices change it.
struct Ent : Row {
    std::optional<glm::vec3> tint; // 0..1 per channel
    bool idle = false;             // an idle preset replaced the row's effect
};

// A JSON array as a row; none for any other value.
std::optional<Row> row(const Json& v);

// A death (dissolve) effect of the document's "die" object.
struct Die {
    std::string n, p;
    float v[2] = {0, 0};
    float r = 0;
    glm::vec4 c{1.0f};
    float k = 0, t = 0, d = 0;
    std::string fx;
};

// The record named `nome` in document["die"]; none when either is not an object. A key that is
// absent or of another type keeps its default.
std::optional<Die> die_of(const Json& doc, std::string_view nome);

// A body under a death effect, kept up by the game loop.
struct Host {
    std::shared_ptr<const Die> ativo; // the effect it shows; null when none is live
    std::string tex;
    std::optional<std::string> tex2;
    uint64_t valor = 0; // passed through
    glm::vec4 cor{1.0f};
    float extra = 0;                // passed through
    float borda = 0;                // edge width J
    float duracao = 0;              // D, seconds
    std::optional<glm::vec3> sobre; // colour that replaces the base colour's
    float t = 0;                    // seconds since it began
};

enum class Fase : uint8_t { nenhum = 0, acabou = 1, ativo = 2 };

// How to draw a body: not affected, gone, or dissolving with these parameters.
struct Corpo {
    Fase fase = Fase::nenhum;
    glm::vec4 cor{1.0f};
    std::string tex, tex2;
    uint64_t valor = 0;
    float limiar = 0; // falls from 1 + J at t = 0 to -J at t = D
    // J is the host's edge width kept within +-1000 (no number: 0).
    float borda = 0, t = 0;
    float extra = 0; // 0 without a second texture
    glm::vec3 sobre{1.0f};
};

// A figure that carries its weapon skin's looping effect.
struct Alca {
    glm::mat4 anchor{1.0f}; // from the figure's weapon space to the effect's place
    Ent ent;
    int64_t item = 0; // the weapon it was set up for
    float timer = 0;  // seconds until the effect may be spawned again
    bool fp = false;  // the local player's first-person weapon
};

// Host ids of the figures: the first-person weapon, training bot `i`, another player.
inline constexpr uint32_t host_fp = 1;
inline constexpr uint32_t host_bot(size_t i) {
    return 0x40000000u + static_cast<uint32_t>(i);
}
// FNV-1a of the id's bytes with the top bit set.
uint32_t host_remoto(std::string_view id);

// The transform from a weapon's model space to where entity `e` hangs on skeleton `s` (null:
// no bones): its bone's bind pose (the alternative bone only when a bone is named), else the
// first of the body dummies, then its offset (hundredths, axes reversed) and its rotation
// (degrees about Z, Y, X). None when the result is not a finite matrix.
std::optional<glm::mat4> ancora(const Ent& e, const anim::Skeleton* s);

struct Wfx {
    std::unordered_map<int64_t, std::optional<Ent>> cache; // a none is kept too
    // Bodies under a death effect, read by `corpo` when figures are drawn.
    std::unordered_map<uint32_t, Host> hosts;
    // The game loop's side: figures with a looping effect (in id order), the figures whose
    // kill effect played for their current death, and the time left to the next choice.
    std::map<uint32_t, Alca> alcas;
    std::unordered_set<uint32_t> mortos;
    float pick_timer = 0;

    // The effect entity of item `item` in the match `w`; none without an effects document
    // (nothing kept then), for an id below 1, or when neither a row (the item's own, else its
    // base weapon's, the id modulo 10,000,000) nor an idle preset applies.
    std::optional<Ent> ent(const world::Loaded& w, int64_t item);
    // The same entity where the cache keeps it (null for none): valid until the next call
    // that may fill the cache.
    const Ent* ent_de(const world::Loaded& w, int64_t item);

    // The body of host `id`.
    Corpo corpo(uint32_t id) const;
};

// The bone that `nome` names once normalised as skeletons index their bones (anim::san).
std::optional<int32_t> anchor(const anim::Skeleton& s, std::string_view nome);

// A character whose weapon may show its skin's idle effect this frame.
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

// The effect entity of an item id, and whether the effect database has an effect.
using Busca = std::function<std::optional<Ent>(int64_t item)>;
using Tem = std::function<bool(std::string_view efeito)>;

// The candidates that show their effect, in list order: the local player's always, another
// player's only within 20 m and while `so_local` is off; each only when its entity names an
// effect (`Ent::fx`) that the database knows. Pure.
std::vector<Escolha> escolhe(std::span<const Cand> cands, bool so_local, const Busca& ent,
                             const Tem& tem);

} // namespace qz::wfx
