// The match's weapons: the weapon list of the other players completed with dual companions, the
// local loadout under the room rules with the simple-weapon substitution, and the statistics of
// the primary, kit and other players' weapons with their aliases, fire sounds, room-rule
// replacements and dual-wield versions. Pure functions over the parsed catalogs, on the world
// loader thread; loading the models is the loader's own steps' work (world.cpp).
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "content/weapon/weapon.h"
#include "match/sala.h"
#include "match/world.h"

namespace qz::world {

// The first 24 names of `weapons` (48 when one of them is "301080"), then, with a catalog, each
// one's dual-wield version and left-hand companion not yet listed.
std::vector<std::string> lista_de_armas(const std::vector<std::string>& weapons,
                                        const Json* catalog);

// The default kit: "k5", "m7", "k400" and QZ_W5 (when set and UTF-8) or "508001".
std::vector<std::string> kit_padrao();

// Whether the room rules change weapons at all: a special rule, class bans or a tag rule.
bool regras_em_vigor(const sala::Regras& rules);

struct Loadout {
    std::string primaria;               // after the rules and the substitution
    std::vector<std::string> kit;       // after the rules and the substitution
    std::vector<std::string> kit_antes; // the kit asked for, with the substitution's names
    bool primaria_mudou = false;        // the rules replaced the primary
    // Simple-weapon substitution: simple entry's id -> the lower-cased name it stands for.
    std::map<std::string, std::string> simples;
};

// The local loadout: `primary` (absent or empty: "m4a1") and `kit_names` (empty: the default
// kit) under the room rules and the tag rule `regra`, then with the simple weapons of the
// catalog in place of what the player asked for. Logs "regras da sala: ..." when the rules
// changed something.
Loadout loadout(const Json* catalog, const std::optional<std::string>& primary,
                const std::vector<std::string>& kit_names, const sala::Regras& rules,
                const std::optional<Json>& regra);

// A weapon's statistics by name: the built-in records, the built-in kit, then the catalog.
std::optional<weapon::WStats> stats_de(const Json* catalog, std::string_view nome);

// The primary's statistics (unknown names fall back to the built-in "m4a1"), with the recoil
// extras `recuo`; slot 1 when the rules put it in. Logs "arma: ...".
weapon::WStats primaria(const Json* catalog, const std::string& p, const Json& recuo, bool mudou);

// The kit weapons' statistics, slots 0 to 3 of the final kit: a slot the rules changed takes
// slot i + 2; an unchanged one beyond slot 3 is kept only when thrown. Unknown names are skipped.
std::vector<weapon::WStats> kit_de(const Json* catalog, const Loadout& l, const Json& recuo);

// Other players' weapons before their models: the room rules' stand-ins, the fire sounds, and
// the weapons to load (`armas`) with the ones that share a model and skin (`aliases`, indices
// into `armas`).
struct Outros {
    std::map<std::string, std::string> replacements;
    std::map<std::string, std::string> fire_sounds;
    std::vector<weapon::WStats> armas;
    std::vector<Alias> aliases;
};
Outros outros_de(const Json* catalog, const std::vector<std::string>& lista,
                 const sala::Regras& rules, const std::optional<Json>& regra);

// The dual-wield versions of the primary (slot below 3) and kit weapons (slot 2 or below), by
// their catalog "dual" entry or the name a simple weapon stood for: (base weapon's lower-cased
// id, the dual weapon with the recoil extras, the base's slot and skin).
std::vector<std::pair<std::string, weapon::WStats>>
duplas_de(const Json& catalog, const weapon::WStats& prim, const std::vector<weapon::WStats>& kit,
          const std::map<std::string, std::string>& simples, const Json& recuo);

// A list of names as the log lines write it: ["a", "b"].
std::string nomes_txt(const std::vector<std::string>& l);

} // namespace qz::world
