// The character catalog ("/static/game/charas.json") and what is read from it without building
// a model: part look-up, a character's equipment with the player's own choices laid over it,
// its helmet values and equipment effects. Pure reads of the parsed document; any thread.
// Builds no model.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/res.h"

namespace qz::asset {
class Assets;
}

namespace qz::chara {

// The parsed catalog document, key order kept.
struct Catalog {
    Json doc;

    // The part entry of `id` (a text, or a number in its decimal form); nullptr when the
    // catalog has none or holds null there.
    const Json* part(const Json& id) const;
};

// Slot name to part id, the character's default slots first, then slots the choices added.
using Equip = std::vector<std::pair<std::string, Json>>;

// Fetches and parses the catalog; the store's error, or the JSON reader's message.
Res<Catalog> load_catalog(asset::Assets& a);

// Equipment of character `id` with `overrides` (slot name to a part id, a text possibly
// followed by ":" and a suffix) laid over it. Unknown characters start empty.
Equip equip_of(const Catalog& c, int64_t id, const Json& overrides);

struct HelmInfo {
    float protect = 0;  // summed over the worn headgear
    float protTime = 0; // seconds a spent helmet stays spent, summed over the headgear
    float pen = 0;      // penetration bonus, summed over every worn part
    bool helmet = false;
};

// Helmet values of character `id` (0 when unknown) wearing `overrides`.
HelmInfo helm(const Catalog& c, int64_t id, const Json& overrides);

// Effect name to value, the same map type as the item-effect table's.
using Efeitos = std::map<std::string, float, std::less<>>;

// The equipment effects of `eq`: every numeric entry of the "zab" object of each equipped
// part's catalog entry, summed per name. A part without entry or "zab", a non-number and a
// number beyond the float range add nothing.
Efeitos zab(const Catalog& c, const Equip& eq);

} // namespace qz::chara
