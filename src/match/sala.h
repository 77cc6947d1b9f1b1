// The room rules of a match (`Regras`): locked slots, banned classes, the special rule, the tag
// rule's name, the mode and fun switches, and what they do to a hit and to the primary weapon;
// tag rules (look-up with its base, weapon checks, the name pattern matcher) and the weapon
// facts they judge (`Info`). Pure data; any thread. Loading the rule files is the world loader's.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"

#include "base/json.h"
#include "sim/physics/regras.h"

namespace qz::partida {
struct Contrato;
}

namespace qz::sala {

struct Obs {
    bool tp = false, fc = false, en = false, hp = false;
    bool operator==(const Obs&) const = default;
};

// Weapon facts that every room-rule and tag-rule check works on.
struct Info {
    std::string id;
    std::string name;
    std::string className;
    std::vector<std::string> ext; // "Type" texts of the catalog entry's "ext" array
    int64_t item = 0;
    double damage = 0;
    bool builtin = false;
};

// Weapon facts by item id text; the world loader's look-up reads the weapons catalog.
using Busca = std::function<std::optional<Info>(std::string_view)>;

struct Regras {
    std::vector<char> lock;       // locked slots: 'p', 's', 'k', 't'
    std::string sp;               // special rule key
    std::vector<std::string> ban; // banned weapon classes
    std::string tag;              // tag rule id; empty for none
    std::string mode;
    std::string fun;
    Obs obs;

    // From the match link's parameters (first pair of each key).
    static Regras da_url(const partida::Contrato& c);
    // From a room object of the lobby session.
    static Regras da_sala(const Json& sala);

    // The damage of a hit after the special rule.
    float dano(bool head, float d) const;
    // The item id text that replaces the primary weapon `p` under the locks, the tag rule and
    // the class bans, or none to keep it. `busca` finds the default rifle's facts.
    std::optional<std::string> ban_primaria(const std::optional<Json>& regra, const Info& p,
                                            const Busca& busca) const;
    // As `ban_primaria`, then the special rule; a tag rule with a slot list that refuses the
    // primary first looks for an allowed melee item in `kit` (the loadout, in order). The world
    // loader's entry point for the local player's primary.
    std::optional<std::string> sp_primaria(const std::optional<Json>& regra, const Info& p,
                                           std::span<const Info> kit, const Busca& busca) const;
};

// The weapon class ("ar", "smg", "sniper", "shotgun", "mg") of an item number by its group,
// (item mod 100000) div 1000; none for the groups of no class.
std::optional<std::string_view> classe(int64_t item);

// The rules the match's bodies obey, from the room's mode and fun switches: "moon" (low
// gravity) and "bighead" come as either, "royale" as the mode.
physics::Regras fisica(const Regras& r);

// The rule of `tag` in the parsed tag-rule file, merged over its direct base (one level).
std::optional<Json> tag_rule(const Json& doc, std::string_view tag);

// Whether the weapon may be carried under the rule (no rule: yes). Name patterns that together
// cost more than the caps for this weapon's name (settings::tag_max_padroes, tag_max_passos)
// find no name: "deny_name" denies nothing and an "allow" entry with "re" allows nothing; one
// log line for the rule (the rule last refused is remembered).
bool tag_ok(const std::optional<Json>& regra, const Info& w);

// The facts of weapon `key`: a built-in record by its exact key, else the catalog entry whose
// "id" is the lower-cased key or whose "key" lower-cases to it. `catalogo` may be null.
std::optional<Info> info(const Json* catalogo, std::string_view key);

// ---- The tag rules' name patterns ----
// Literal characters compared by their lower case; "?" makes the atom before it optional; a
// backslash escapes: \b is a word boundary, \s one blank (U+0020), any other character itself;
// a leading "^" anchors at the start. No wildcard, class, repetition or end anchor.

struct Atomo {
    enum Tipo : uint8_t { Letra, Borda, Branco };
    Tipo tipo;
    bool opcional;
    Minuscula letra; // Letra: the character's lower case
};
struct Padrao {
    std::vector<Atomo> atomos;
    bool ancorado = false;
};
Padrao compila(std::string_view padrao);

// A subject as characters with their lower cases (a malformed byte stands for itself).
struct Texto {
    std::vector<char32_t> c;
    std::vector<Minuscula> min;
    static Texto de(std::string_view s);
    // A word boundary at position p (0 to c.size()): exactly one neighbour is [A-Za-z0-9_].
    bool borda(size_t p) const;
};

// Whether atoms [i, end) match `t` starting at position `pos`. Each (atom, position) pair is
// decided once, so optional atoms cost linear time, not exponential. Inputs whose atoms times
// positions exceed 2^24 (patterns and names thousands of characters long) count as no match.
bool casa(std::span<const Atomo> atomos, size_t i, const Texto& t, size_t pos);
// Whether the pattern is found in the subject (an empty pattern always is).
bool re(std::string_view padrao, std::string_view texto);
// The same on a subject already split into characters (one split for many patterns).
bool re(std::string_view padrao, const Texto& t);

} // namespace qz::sala
