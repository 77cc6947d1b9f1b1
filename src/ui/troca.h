// The in-match weapon loadout menu ("TROCAR ARMAS"): its open flag, tabs, card grid and the
// finger drag that scrolls them. Main thread only. Does not load weapons or draw yet.
#pragma once
#include <cstdint>
#include <string>

namespace qz::troca {

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    // Bounds inclusive; an area that was never drawn (width 0) holds nothing.
    bool tem(float px, float py) const {
        return w > 0 && px >= x && px <= x + w && py >= y && py <= y + h;
    }
};

// A finger drag over the tab strip (axis 0, along x) or the card grid (axis 1, along y).
struct Arrasto {
    bool ativo = false;
    uint64_t id = 0;
    uint8_t eixo = 0;
    float ultimo = 0;
    float resto = 0;
};

struct Troca {
    bool aberta = false;
    std::string dir;
    uint32_t rolagem_abas = 0, max_abas = 0;
    uint32_t rolagem_grade = 0, max_grade = 0;
    Rect area_abas, area_grade; // where the last draw put them
    float passo_aba = 0, passo_linha = 0;
    Arrasto arrasto;

    static Troca nova(std::string dir) {
        Troca t;
        t.dir = std::move(dir);
        return t;
    }
};

} // namespace qz::troca
