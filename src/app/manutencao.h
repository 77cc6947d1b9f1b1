// The in-match upkeep between the player's input and the match simulation: the display and
// sound options pushed to the effects and the audio, the buttons that open the in-match menu
// and the radio or switch the hand, the team mates' radio calls, the rectangles the touch
// controls leave alone, the server's breakable events and the casings' delayed sounds. Main
// thread. Drawing the HUD, the menus and the chat is the interface's.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace qz::app {

// The display and sound options in force, read from the options model when it changes.
struct Ajustes {
    bool marcador = false; // hit marker ("hitEffect")
    int64_t mira = 0;      // crosshair type, the style the crosshair is drawn in
    bool minimapa = false;
    bool sem_tracos = false, sem_impactos = false;
    float volume = 0.55f; // effects volume, 0 to 0.55
};
// The options of model `o`: a key missing or of another type takes its stated fallback.
Ajustes ajustes_de(const Json& o);

// The radio menu's groups: their voice base names and item counts, and the voice file of a
// radio code (10 x group + item, items from 1) in the male or female voice; none for a code
// that has no file.
inline constexpr uint32_t radio_itens[3] = {8, 8, 9};
std::optional<std::string> radio_arquivo(int64_t codigo, bool female);

struct Manutencao {
    std::optional<Ajustes> ajustes; // none until the options model is first read
    bool hud_on = false;            // the in-match controls are active
    // The radio menu and the chat entry are the overlays' (`entrada::Entrada`): a press of the
    // radio control within 2 s of the last radio command sent neither opens nor closes the menu.
};

} // namespace qz::app
