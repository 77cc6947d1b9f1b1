// The native lobby's create-room form: the room title, map, victory condition and time limit
// the player picked and the kind of room, or closed. Plain data; main thread.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qz::lobby {

struct Criar {
    static constexpr uint8_t normal = 0, eliminacao = 1, fechado = 2;
    // What each kind of room offers: kills or rounds to win, and minutes.
    static constexpr std::array<int64_t, 6> kills = {60, 80, 100, 120, 140, 160};
    static constexpr std::array<int64_t, 4> rounds = {3, 5, 7, 9};
    static constexpr std::array<int64_t, 7> tempos_dm = {3, 5, 10, 15, 20, 25, 30};
    static constexpr std::array<int64_t, 3> tempos_elim = {3, 5, 7};
    static constexpr size_t titulos = 5;

    uint8_t titulo = 0;   // 0..4
    uint32_t mapa = 0;    // index in the training map table
    uint32_t vitoria = 0; // index in `kills` or `rounds`
    uint32_t tempo = 0;   // index in the kind's minutes
    uint8_t modo = fechado;

    bool aberto() const { return modo != fechado; }
    // The victory number and the minutes of the chosen indexes; an index past its table takes
    // the last entry.
    int64_t vitoria_de() const;
    int64_t tempo_de() const;
    // A spinner's tap ("cr_ti-", "cr_ma+", "cr_mo-", ...); any other id does nothing.
    void tap(std::string_view id);
    // The room's title for title choice `escolha` and the player's nick.
    static std::string title(uint8_t escolha, std::string_view nick);
};

} // namespace qz::lobby
