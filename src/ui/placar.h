// The score table held open over the match HUD: its rows as plain data, the order and cut of
// its two columns, and its drawing as the HUD's image quads and text runs on a framed panel
// that stretches to the screen. Main thread; it keeps nothing between frames. Where the rows
// come from (the session's players or the training bots) is the App's.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/hud.h"

namespace qz::hud {

// One player's row.
struct TabRow {
    std::string nick;
    std::string namecard; // the card number as decimal text; may be empty
    int64_t kills = 0, deaths = 0;
    int64_t level = 0;      // picks the level icon
    int64_t nc = 0, fx = 0; // nick style: palette index and effect word
    int64_t star = 0;       // star kind
    bool dead = false;
    bool own = false; // the local player's row
    uint8_t bars = 1; // ping bars, 1..3
};

// The ping bars of a round trip of `ms` milliseconds: 3 below 101, 2 below 201, else 1; 1 when
// it is not known.
uint8_t barras_ping(std::optional<int64_t> ms);

// The table's two columns from its two lists (team 0 and team 1): each list sorted, more kills
// first, then fewer deaths, equal rows in the order given. By place (free-for-all), the lists
// are joined and sorted as one, the own row moved up to the 16th place when it lies beyond, the
// best 16 kept, 8 in the first column and the rest in the second; else each list is a column
// of its best 8.
std::array<std::vector<TabRow>, 2> colunas(std::array<std::vector<TabRow>, 2> listas,
                                           bool por_lugar);

// What the table shows: its columns, the team score over each, and the footer lines.
struct Tabela {
    std::array<std::vector<TabRow>, 2> col;
    std::array<int64_t, 2> placar{};
    std::vector<std::string> rodape;
};

// `nick` cut by whole characters from its end while wider than `max` at `size` (measured by
// `ui`); never below one character.
std::string_view corta_nick(const Interface& ui, std::string_view nick, float max, float size);

// The picture of the panel and of the ping bars, and of the level icons.
inline constexpr std::string_view placar_painel = "oficial/fx/score.png";
inline constexpr std::string_view placar_niveis = "/static/v37/atlas/level_icon.png";

// Draws `t` on a `W` x `H` screen at HUD pixel ratio `D`: quads on `hud`, texts on `ui`.
// Pictures not loaded are skipped; a namecard not loaded is asked for.
void placar(Interface& ui, Hud& hud, const Tabela& t, float W, float H, float D);

} // namespace qz::hud
