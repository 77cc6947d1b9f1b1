#include "ui/hud_lista.h"

#include <algorithm>

#include "ui/hud.h"

namespace qz::hud {

float nick_span(Interface& ui, std::string_view nick, int64_t, int64_t, int64_t, Cor cor, float x,
                float y, float size) {
    ui.texts.push_back({std::string(nick), cor, x, y, size});
    return ui.largura(nick, size);
}

void Hud::quad(Quad q) {
    quads.push_back(std::move(q));
}

namespace {
Quad caixa(std::string_view key, Cor c, Cor c2, float x, float y, float w, float h) {
    return Quad{.key = std::string(key),
                .p = {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}},
                .cor = c,
                .cor2 = c2};
}
} // namespace

void Hud::pic(std::string_view key, Cor c, float x, float y, float w, float h) {
    quads.push_back(caixa(key, c, c, x, y, w, h));
}

void Hud::sub(std::string_view key, std::array<float, 4> src, Cor c, float x, float y, float w,
              float h) {
    Quad q = caixa(key, c, c, x, y, w, h);
    q.inteira = false;
    q.src = src;
    quads.push_back(std::move(q));
}

void Hud::grad(Cor topo, Cor base, float x, float y, float w, float h) {
    quads.push_back(caixa("gen:white", topo, base, x, y, w, h));
}

void Hud::borda(Cor c, float x, float y, float w, float h, float t) {
    const float m = std::max(h - 2 * t, 0.0f);
    pic("gen:white", c, x, y, w, t);
    pic("gen:white", c, x, y + h - t, w, t);
    pic("gen:white", c, x, y + t, t, m);
    pic("gen:white", c, x + w - t, y + t, t, m);
}

std::optional<std::array<uint32_t, 2>> Hud::pic_size(std::string_view key) const {
    auto it = tamanhos.find(std::string(key));
    if (it == tamanhos.end()) return std::nullopt;
    return it->second;
}

} // namespace qz::hud
