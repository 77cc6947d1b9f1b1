// What the mode overlays' drawing files share: the light text colour and a plain rectangle.
#pragma once
#include "ui/ui.h"

namespace qz::modos::desenho {

inline constexpr ui::Cor claro = {0.9f, 0.93f, 0.97f, 1};

inline ui::Cor preto(float a) {
    return {0, 0, 0, a};
}

inline void quad(ui::Ui& u, float x, float y, float w, float h, ui::Cor c) {
    u.quads.push_back({x, y, w, h, {c[0], c[1], c[2], c[3]}, false});
}

} // namespace qz::modos::desenho
