// The room list's names: how a map key is shown to the player. Any thread. Until the room
// list's map names are built a map shows as its key.
#pragma once
#include <string>
#include <string_view>

namespace qz::telas::salas {

inline std::string map_name(std::string_view mapa) {
    return std::string(mapa);
}

} // namespace qz::telas::salas
