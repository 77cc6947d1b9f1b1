// The HUD's image quads and the interface's text runs and hit regions as plain data, with the
// text measure they are laid out by, for screens drawn as lists (the results screen). Main
// thread; a list lives for one frame. Turning them into pixels is the sprite pass's.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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

// Nicks in their style: palette index `nc` (1 or more gives the text its palette colour),
// effect word `fx` (bits 0-7 the kind: 1 static, 2 blend, 3 blink, 4 triangle pulse, 5 rainbow;
// bits 8-15 and 16-23 the palette entries A and B; bits 24-31 the speed, 1/8 a step, 0 for 1)
// and star kind `estrela` (1 light, 2 gold). Drawn from (x, top y) at `size` pixels; the
// width drawn, star included, is returned. Both overloads lay out the same copies: the
// interface's glyphs, or the runs of a list-drawn screen. Outlined in `contorno` when no effect
// applies. Effects run on a clock started by the first effect drawn.
float nick_span(Interface& ui, std::string_view nick, int64_t nc, int64_t fx, int64_t estrela,
                Cor cor, float x, float y, float size, std::optional<Cor> contorno = std::nullopt);
float nick_span(ui::Ui& ui, std::string_view nick, int64_t nc, int64_t fx, int64_t estrela, Cor cor,
                float x, float y, float size, std::optional<Cor> contorno = std::nullopt);

// The picture number of namecard `c`: every card from 1 up lives at 3 400 000 + (c mod 100 000);
// none for 0 or less. One mapping for the score table, the loading screen and the results.
std::optional<int64_t> cartao(int64_t c);

// The effect colour of word `fx` `t` ms into the effect clock, with `paleta`: none for no
// effect, an unknown kind, or palette entries it needs that are missing.
std::optional<Cor> cor_efeito(uint64_t fx, double t, std::span<const Cor> paleta);

// One copy of a nick as drawn: the star ("★ ") or the nick, its colour and its top-left corner.
struct NickCopia {
    bool estrela = false;
    Cor cor{};
    float x = 0, y = 0;
};
// A nick's copies in drawing order: the star's shadow and the star, then the effect's or the
// outline's copies, then the nick itself.
struct NickCopias {
    std::array<NickCopia, 11> c{};
    size_t n = 0;
};
// The copies of a nick at (x, y) whose text starts at `x_nick` (after the star), with `paleta`
// and effect time `t` (ms).
NickCopias nick_copias(int64_t nc, uint64_t fx, int64_t estrela, Cor cor,
                       std::optional<Cor> contorno, float x, float y, float x_nick,
                       std::span<const Cor> paleta, double t);

// The star drawn before a nick of a star kind.
inline constexpr std::string_view nick_estrela = "\u2605 ";

// Milliseconds since the first nick effect was drawn (0 for that draw); its instant is read
// through clock::mono once. `reinicia_relogio_nick` forgets it (tests).
double relogio_nick();
void reinicia_relogio_nick();

// The scissor box of a clip rectangle on a framebuffer `altura` pixels high (GL's origin at the
// bottom): trunc(x), trunc(altura - y - h), ceil(w), ceil(h).
std::array<int32_t, 4> tesoura(const Retangulo& clip, int altura);

} // namespace qz::hud
