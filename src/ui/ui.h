// The 2D interface's per-frame drawing context: readable texts over the 3D view and buttons
// that register where a tap selects them. Main thread only; a `Ui` lives for one frame and only
// appends to its lists (the renderer draws them, the next frame matches taps against `hits`).
// Draws nothing itself and keeps nothing between frames.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "ui/text.h"

namespace qz::ui {

// Red, green, blue, alpha in 0..1.
using Cor = std::array<float, 4>;

// A coloured 2D rectangle, or a round dot filling it; pixels of the drawable, y downward.
struct Quad {
    float x = 0, y = 0, w = 0, h = 0;
    glm::vec4 cor{1.0f};
    bool round = false;
};

// A run of textured 2D quads drawn with one texture in one draw call: the sprite texture's
// index, the scissor box it is cut to (x, y from the bottom-left, w, h in pixels), and its
// vertices, eight floats each (x, y in pixels, u, v, red, green, blue, alpha), six per quad.
struct Lote {
    uint32_t tex = 0;
    std::optional<std::array<int32_t, 4>> tesoura;
    std::vector<float> v;
};

// A rectangle a tap can hit (pixels, y downward, bounds included) and the id it reports.
struct Regiao {
    float x = 0, y = 0, w = 0, h = 0;
    std::string id;
};

// Member `text` hides the module's namespace inside the class: its types are written in full.
struct Ui {
    std::vector<Quad> quads;            // drawn before the texts
    std::vector<qz::text::TQuad> texts; // glyph quads on the font's atlas
    std::vector<Regiao> hits;           // in order of registration
    qz::text::Font* font = nullptr;
    float k = 1;        // interface scale: sizes below are in units of k pixels
    float w = 0, h = 0; // framebuffer size in pixels

    // A fresh context for a `w` x `h` framebuffer: k = max(min(w, h) / 400, 1), so a phone's
    // interface keeps its proportions from the smallest screens up.
    static Ui novo(qz::text::Font& font, float w, float h);

    // Size 14 with a shadow one pixel down and right, black at 0.8 of the text's alpha.
    void text(std::string_view t, Cor rgba, float x, float y);
    // Centred on `x` at `size`, shadow as in text().
    void text_c(std::string_view t, Cor rgba, float x, float y, float size);
    // At `size`, outlined by five black copies with the text's own alpha.
    void text_o(std::string_view t, Cor rgba, float x, float y, float size);
    // Border, fill (gold when `active`), the label shrunk to fit the width less 4 pixels a side
    // (never below 6 units, so a long label may overflow rather than become unreadable), and
    // the whole outer rectangle as a region with `id`.
    void button(std::string_view id, std::string_view label, bool active, float x, float y, float w,
                float h);
};

} // namespace qz::ui
