// Where a text was laid out among a 2D layer's glyph quads: the offsets at which the glyphs of
// `t`, laid out with font `f` at pixel size `px` in colour `c`, appear in `texts` in a row
// (shadows are another colour, so they do not count).
#pragma once
#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "ui/text.h"

namespace qz::test {

inline std::vector<std::array<float, 2>> onde_texto(text::Font& f,
                                                    std::span<const text::TQuad> texts,
                                                    std::string_view t, float px,
                                                    std::array<float, 4> c) {
    std::vector<text::TQuad> ref;
    text::layout(f, t, c, ref, 0, 0, px);
    std::vector<std::array<float, 2>> r;
    if (ref.empty()) return r;
    const auto perto = [](float a, float b) { return std::abs(a - b) < 1e-3f; };
    for (size_t i = 0; i + ref.size() <= texts.size(); ++i) {
        const float dx = texts[i].x - ref[0].x, dy = texts[i].y - ref[0].y;
        bool ok = true;
        for (size_t j = 0; ok && j < ref.size(); ++j) {
            const text::TQuad &a = ref[j], &b = texts[i + j];
            ok = perto(a.x + dx, b.x) && perto(a.y + dy, b.y) && perto(a.w, b.w) && a.u0 == b.u0 &&
                 a.v0 == b.v0 && perto(a.r, b.r) && perto(a.g, b.g) && perto(a.b, b.b) &&
                 perto(a.a, b.a);
        }
        if (ok) r.push_back({dx, dy});
    }
    return r;
}

} // namespace qz::test
