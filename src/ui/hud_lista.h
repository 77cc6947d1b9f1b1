// The HUD's image quads and the interface's text runs and hit regions as plain data, with the
// text measure they are laid out by, for screens drawn as lists (the results screen). Main
// thread; a list lives for one frame. Turning them into pixels is the sprite pass's.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui.h"

namespace qz::hud {

using Cor = std::array<float, 4>;

struct Ponto {
    float x = 0, y = 0;
};

// A rectangle in pixels of the drawable, y downward: x, y, w, h.
using Retangulo = std::array<float, 4>;

// One quad of an image (pixels, y downward): its corners, top-left, top-right, bottom-right,
// bottom-left for an upright one; the texture coordinates of the first and third corner (u0, v0,
// u1, v1; v = 0 is the image's first row); the colour that tints it; and the rectangle it is
// cut to, if any.
struct Quad {
    std::string key;
    std::array<Ponto, 4> p{};
    std::array<float, 4> uv{0, 0, 1, 1};
    Cor cor{1, 1, 1, 1};
    std::optional<Retangulo> clip;
};

// One line of text from its top-left corner, at `size` pixels.
struct Run {
    std::string text;
    Cor cor{1, 1, 1, 1};
    float x = 0, y = 0, size = 0;
};

// The width in pixels of a text at a size: the font's layout in the game, a seam in tests.
using Medida = std::function<float(std::string_view texto, float size)>;

// What a list-drawn screen appends to besides the HUD's quads.
struct Interface {
    std::vector<Run> texts;
    std::vector<ui::Regiao> hits;
    Medida medir;

    float largura(std::string_view t, float size) const { return medir ? medir(t, size) : 0; }
};

// Draws a player's nick from (x, top y) at `size` and returns the width drawn. For now one
// plain run in `cor`; the name colour `nc`, effect `fx` and VIP decoration come with the HUD's
// name styles.
float nick_span(Interface& ui, std::string_view nick, int64_t nc, int64_t fx, int64_t vip, Cor cor,
                float x, float y, float size);

// The scissor box of a clip rectangle on a framebuffer `altura` pixels high (GL's origin at the
// bottom): trunc(x), trunc(altura - y - h), ceil(w), ceil(h).
std::array<int32_t, 4> tesoura(const Retangulo& clip, int altura);

} // namespace qz::hud
