// The HUD's image quads and the interface's text runs and hit regions as plain data, with the
// text measure they are laid out by, for screens drawn as lists (the results screen). Main
// thread; a list lives for one frame. Turning them into pixels is the interface pass's.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui.h"

namespace qz::hud {

using Cor = std::array<float, 4>;

struct Ponto {
    float x = 0, y = 0;
};

// One quad of an image (pixels, y downward): its corners top-left, top-right, bottom-right,
// bottom-left; the whole image or a rectangle of it in image pixels; the colour that tints its
// top edge and the one at its bottom (equal but in a gradient).
struct Quad {
    std::string key;
    std::array<Ponto, 4> p{};
    bool inteira = true;
    std::array<float, 4> src{}; // x, y, w, h when not `inteira`
    Cor cor{1, 1, 1, 1}, cor2{1, 1, 1, 1};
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

} // namespace qz::hud
