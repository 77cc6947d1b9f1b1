// The room rules of a match (`Regras`): locked slots, banned classes, the special rule, the tag
// rule's name, the mode and fun switches; and the look-up of a tag rule with its base. Pure
// data; any thread. Judging weapons against the rules is not here yet.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace qz::partida {
struct Contrato;
}

namespace qz::sala {

struct Obs {
    bool tp = false, fc = false, en = false, hp = false;
    bool operator==(const Obs&) const = default;
};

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
};

// The rule of `tag` in the parsed tag-rule file, merged over its direct base (one level).
std::optional<Json> tag_rule(const Json& doc, std::string_view tag);

} // namespace qz::sala
