// The seasonal gift-delivery event: the map rule (the event's map is played on its base map's
// geometry; any thread) and the event's state kept in the session (main thread). The state is
// in its least form until the event itself is built: never active, no end sequence, and its
// messages give no feed lines.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "base/json_fwd.h"

namespace qz::natal {

// What the session lends the event to read a message: the name a player id shows, and where a
// player stands (none when unknown).
using Nome = std::function<std::string(std::string_view id)>;
using Posicao = std::function<std::optional<glm::vec3>(std::string_view id)>;

struct Natal {
    bool ativo = false; // the event runs in this match
    bool fim = false;   // it holds its end sequence

    // One server message at session time `now`; the feed lines it gives, in order.
    std::vector<std::string> msg(const Json& m, std::string_view me, const Nome& nome,
                                 const Posicao& pos, float now);
};

// The base map's name for the seasonal map (any letter case); any other name unchanged.
std::string base(std::string_view mapa);

} // namespace qz::natal
