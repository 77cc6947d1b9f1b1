// Text helpers the overlay's steps share: sizes in pixels, nothing drawn without a font. Main
// thread.
#pragma once
#include <string_view>

#include "ui/hud_lista.h"
#include "ui/ui.h"

namespace qz::hud::desenho {

inline constexpr Cor branco{1, 1, 1, 1};

// The text at (x, y) after a copy of it one pixel right and down in `s`.
void sombreado(ui::Ui& u, std::string_view t, Cor c, Cor s, float x, float y, float size);
// The text outlined in black.
void contorno(ui::Ui& u, std::string_view t, Cor c, float x, float y, float size);
// The width of the translated text at `size`; 0 without a font.
float largura(ui::Ui& u, std::string_view t, float size);

} // namespace qz::hud::desenho
