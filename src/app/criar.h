// The native lobby's create-room form: which title, map, kill limit and time limit the player
// picked and the kind of room, or closed. Plain data; main thread.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qz::lobby {

struct Criar {
    static constexpr uint8_t normal = 0, eliminacao = 1, fechado = 2;
    // The limits each kind of room offers.
    static constexpr std::array<int64_t, 6> kills_normal = {60, 80, 100, 120, 140, 160};
    static constexpr std::array<int64_t, 4> kills_elim = {3, 5, 7, 9};
    static constexpr std::array<int64_t, 7> time_normal = {3, 5, 10, 15, 20, 25, 30};
    static constexpr std::array<int64_t, 3> time_elim = {3, 5, 7};

    uint8_t titulo = 0;
    uint32_t mapa = 0, kills = 0, time = 0;
    uint8_t kind = fechado;

    bool aberto() const { return kind != fechado; }
    // The kill and time limits of the chosen indexes; an index past its table takes the last.
    int64_t kills_de() const {
        if (kind == eliminacao) return kills_elim[std::min<size_t>(kills, kills_elim.size() - 1)];
        return kills_normal[std::min<size_t>(kills, kills_normal.size() - 1)];
    }
    int64_t time_de() const {
        if (kind == eliminacao) return time_elim[std::min<size_t>(time, time_elim.size() - 1)];
        return time_normal[std::min<size_t>(time, time_normal.size() - 1)];
    }
    // The room's title for title choice `escolha` and the player's nick.
    static std::string title(uint8_t escolha, std::string_view nick) {
        (void)escolha;
        return fmt::format("Sala de {}", nick);
    }
};

} // namespace qz::lobby
