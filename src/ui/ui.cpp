/*
 * Turns texts and buttons into entries of the frame's lists, in pixels. Each text is queued as
 * black copies first and the coloured one last, so that the coloured one lies on top. `novo` has
 * to set the font and scale beforehand, as the other methods read both.
 */
#include "ui/ui.h"

#include <algorithm>

namespace qz::ui {
namespace {

namespace tx = qz::text;

constexpr Cor preto(float a) {
    return {0.0f, 0.0f, 0.0f, a};
}

} // namespace

Ui Ui::novo(qz::text::Font& font, float w, float h) {
    Ui u;
    u.font = &font;
    u.w = w;
    u.h = h;
    // The shorter side decides: 1920 by 1080 gives 2.7, while 360 by 640 stays at 1.
    u.k = std::max(std::min(w, h) / 400.0f, 1.0f);
    return u;
}

void Ui::text(std::string_view t, Cor rgba, float x, float y) {
    const float s = 14.0f * k;
    tx::layout(*font, t, preto(0.8f * rgba[3]), texts, x + 1, y + 1, s);
    tx::layout(*font, t, rgba, texts, x, y, s);
}

void Ui::text_c(std::string_view t, Cor rgba, float x, float y, float size) {
    const float s = size * k;
    const float x0 = x - font->width(t, s) / 2;
    tx::layout(*font, t, preto(0.8f * rgba[3]), texts, x0 + 1, y + 1, s);
    tx::layout(*font, t, rgba, texts, x0, y, s);
}

void Ui::text_o(std::string_view t, Cor rgba, float x, float y, float size) {
    const float s = size * k;
    constexpr std::array<std::array<float, 2>, 5> em_volta = {
        {{1, 1}, {-1, 0}, {0, -1}, {1, 0}, {0, 1}}};
    for (const auto& [dx, dy] : em_volta)
        tx::layout(*font, t, preto(rgba[3]), texts, x + dx, y + dy, s);
    tx::layout(*font, t, rgba, texts, x, y, s);
}

void Ui::button(std::string_view id, std::string_view label, bool active, float x, float y,
                float bw, float bh) {
    quads.push_back({x, y, bw, bh, {0.45f, 0.5f, 0.58f, 0.9f}, false});
    const glm::vec4 fundo =
        active ? glm::vec4(0.75f, 0.52f, 0.12f, 0.95f) : glm::vec4(0.18f, 0.22f, 0.29f, 0.95f);
    // Laid over the border quad, leaving 1.5 pixels of it on each side.
    quads.push_back({x + 1.5f, y + 1.5f, bw - 3, bh - 3, fundo, false});

    const float u = std::min(bh / k * 0.42f, 16.0f);
    float p = k * u;
    // At k = 1, a label 120 wide at 16 units in a button 88 wide shrinks to 80 * 16 / 120 = 10.7
    // units.
    if (const float largura = font->width(label, p); largura > bw - 8 && largura > 0)
        p = k * std::max((bw - 8) * u / largura, 6.0f);
    const float lx = x + bw / 2 - font->width(label, p) / 2;
    const float ly = y + (bh - 1.15f * p) / 2;
    tx::layout(*font, label, preto(0.8f), texts, lx + 1, ly + 1, p);
    tx::layout(*font, label, {0.9f, 0.93f, 0.97f, 1.0f}, texts, lx, ly, p);

    hits.push_back({x, y, bw, bh, std::string(id)});
}

} // namespace qz::ui
