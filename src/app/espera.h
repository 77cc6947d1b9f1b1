// The session's own panels over the match HUD, as plain functions of what they show: the
// waiting panel of a room still filling, the kill-cam banner of the replay of the local
// player's death, and the observer view of a dead player watching a team mate. They draw into
// a `Folha` (colour quads, text runs, tap regions), which the interface lays into one of its
// layers. Main thread; nothing is kept between frames.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "online/espectador.h"
#include "ui/hud_lista.h"
#include "ui/ui.h"

namespace qz::app {

// What a panel draws: colour quads (before the texts), text runs and tap regions, with the
// text measure `i.medir`.
struct Folha {
    std::vector<ui::Quad> quads;
    hud::Interface i;
};

// The waiting panel: `espera` (players still awaited, players needed) at interface scale `s`.
void painel_espera(Folha& f, std::pair<uint64_t, uint64_t> espera, float W, float H, float s);

// The kill-cam banner at HUD pixel ratio `D`: the killer's nick (empty when unknown), and the
// replay's start and current time (seconds on the recording's clock) for its progress bar.
void faixa_killcam(Folha& f, std::string_view matador, float inicio, float agora, float W, float H,
                   float D);

// The watched player as the observer view names him: nick, style, team, and his health when
// it may be shown.
struct Observado {
    std::string_view nick;
    int64_t nc = 0, fx = 0;
    int32_t team = 0;
    std::optional<float> hp;
};

// The observer view at HUD pixel ratio `D`: the bottom panel with the watched player's name,
// the view button (label after `terceira`, the third-person flag) and the hint, and the team
// list of `linhas` in their order. Answers where the chat lines above the list end.
float vista_observador(Folha& f, std::span<const espectador::Linha> linhas, const Observado& o,
                       bool terceira, float W, float H, float D);

// The list's rows in their order: living players first, then more kills first; equal rows
// keep the order they came in.
void ordena_linhas(std::vector<espectador::Linha>& v);

// `f` into interface layer `u`: its quads, its texts laid out on the layer's font, its regions.
void na_camada(ui::Ui& u, Folha& f);

} // namespace qz::app
