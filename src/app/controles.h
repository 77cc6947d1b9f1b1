// The on-screen touch controls as the player sees them: per offered control a dark disc (a glow
// while held), a ring, the icon with its shadow, the weapon the swap control would take; the
// stick's base, ring and knob under the finger; all controls, hidden ones faded, in the touch
// editor. Queued as HUD quads (and the swap label as text) on the main thread; apart from the
// App so the drawing can be checked alone.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "content/weapon/weapon.h"
#include "ui/hud.h"
#include "ui/input.h"
#include "ui/ui.h"

namespace qz::app {

// The name the swap label shows for the weapons `armas` with `em_mao` in hand: empty when no
// weapon qualifies; more than 9 characters become the first 8 and "…".
std::string rotulo_troca(std::span<const weapon::WStats> armas, int32_t em_mao);

// Queues the controls of `in` (and the stick) on `hud`, the swap label on `u`; `d` is the
// interface scale.
void controles(hud::Hud& hud, ui::Ui& u, const input::Input& in,
               std::span<const weapon::WStats> armas, int32_t em_mao, float d);

} // namespace qz::app
