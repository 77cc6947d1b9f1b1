// The results screen of a finished match (`resultado`): header with both scores, three tabs
// (scores, details, rewards), the outcome band and the leave button with its countdown, drawn
// as the HUD's quads, text runs and hit regions. Main thread, every frame while a result is
// shown. It keeps nothing and handles no tap: the interface sets the result's `aba` from the
// "rs_aba{}" regions and leaves on "voltar_sala".
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "match/partida.h"
#include "ui/hud.h"

namespace qz::partida {

// Draws `r` for a W x H window; `dur` is the match's length in whole seconds, `sp` the room's
// special rule.
void resultado(hud::Interface& ui, hud::Hud& hud, const Resultado& r, uint64_t dur,
               std::string_view sp, float W, float H);

// The own values the screen shows: EXP and points (the server's, or estimated from the
// outcome, the mode, kills, assists and objectives), zero without an own row.
struct Ganho {
    int64_t exp = 0, pontos = 0;
};
Ganho ganho(const Resultado& r);

// The icon number of a reward item (some items share another's picture).
int64_t icone_item(int64_t item);

} // namespace qz::partida
