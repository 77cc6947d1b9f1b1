// The match side's score-table layer: the score table while it is held open, then the chat
// lines over it. Main thread.
#include "app/app.h"

namespace qz::app {

void App::ui_placar(Camadas& c) {
    // The score table joins here, under the chat lines.
    if (!online) return;
    // The chat goes into the overlay layer when an overlay made one this frame, on the baseline
    // it left; else into the main layer on its own.
    if (c.topo)
        hud.chat(*c.topo, online->chat, c.base_chat.has_value(), c.base_chat.value_or(0));
    else
        hud.chat(c.u, online->chat, false, 0);
}

} // namespace qz::app
