// Text helpers the overlay's steps share: sizes in pixels, nothing drawn without a font. Main
// thread.
#pragma once
#include <iterator>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "ui/hud_lista.h"
#include "ui/ui.h"

namespace qz::hud::desenho {

inline constexpr Cor branco{1, 1, 1, 1};

// A short text formatted on the stack: keys and labels of a frame without an allocation.
struct Curto {
    fmt::basic_memory_buffer<char, 64> b;
    template <class... A> explicit Curto(fmt::format_string<A...> f, A&&... a) {
        fmt::format_to(std::back_inserter(b), f, std::forward<A>(a)...);
    }
    std::string_view v() const { return {b.data(), b.size()}; }
    operator std::string_view() const { return v(); }
};

// The text at (x, y) after a copy of it one pixel right and down in `s`.
void sombreado(ui::Ui& u, std::string_view t, Cor c, Cor s, float x, float y, float size);
// The text outlined in black.
void contorno(ui::Ui& u, std::string_view t, Cor c, float x, float y, float size);
// The width of the translated text at `size`; 0 without a font.
float largura(ui::Ui& u, std::string_view t, float size);

} // namespace qz::hud::desenho
