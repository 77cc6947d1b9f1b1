// Nicks in their palette colour, with their animated effects and stars, for every screen that
// shows a player's name. Main thread; the palette is read without waiting.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "base/clock.h"
#include "ui/hud.h"
#include "ui/hud_lista.h"

namespace qz::hud {
namespace {

// The effect clock's origin: the instant of the first effect drawn (main thread only).
std::optional<double> origem_nick;

constexpr Cor estrela_clara{207.0f / 255, 227.0f / 255, 1.0f, 1.0f};
constexpr Cor estrela_ouro{1.0f, 200.0f / 255, 58.0f / 255, 1.0f};

// The copies around a nick: the effect's four diagonals, the outline's eight neighbours.
constexpr std::array<std::array<float, 2>, 4> diagonais = {{{1, 1}, {-1, -1}, {1, -1}, {-1, 1}}};
constexpr std::array<std::array<float, 2>, 8> vizinhos = {
    {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}}};

// An effect word packs four bytes: the kind lowest, then two palette indices, then a speed. With
// 0x10030202 the kind is 2, the colours are entries 2 and 3, and the speed byte is 16.
uint32_t kind_de(uint64_t fx) {
    return static_cast<uint32_t>(fx & 0xff);
}

// An index past the palette gives null, which cor_efeito turns into no effect.
const Cor* entrada_paleta(std::span<const Cor> p, uint64_t i) {
    return i < p.size() ? &p[i] : nullptr;
}

Cor mistura(const Cor& a, const Cor& b, double p) {
    const auto f = static_cast<float>(p);
    return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f, 1.0f};
}

// Without a palette the span is empty: nicks keep the caller's colour and kinds 1 to 4 yield
// nothing, while kind 5 computes its own colours.
std::span<const Cor> paleta_atual() {
    const std::vector<Cor>* p = NICK_PALETTE.get();
    return p ? std::span<const Cor>(*p) : std::span<const Cor>();
}

// The copies with the star measured and, for an effect, its time on the effect clock.
template <class Largura>
NickCopias copias(std::string_view nick, int64_t nc, int64_t fx, int64_t estrela, Cor cor,
                  std::optional<Cor> contorno, float x, float y, float size, Largura largura,
                  float& total) {
    // Must accept the same star values as nick_copias, or the nick would be shifted for a star
    // that is not drawn.
    const float w_estrela = estrela == 1 || estrela == 2 ? largura(nick_estrela, size) : 0.0f;
    const auto word = static_cast<uint64_t>(fx);
    const uint32_t k = kind_de(word);
    // Only kinds that draw an effect read the clock, since the first reading fixes its origin.
    const double t = k >= 1 && k <= 5 ? relogio_nick() : 0.0;
    total = w_estrela + largura(nick, size);
    return nick_copias(nc, word, estrela, cor, contorno, x, y, x + w_estrela, paleta_atual(), t);
}

} // namespace

// Milliseconds since the origin; the first call after a reset sets it and returns 0.
double relogio_nick() {
    const double agora = clock::mono();
    if (!origem_nick) origem_nick = agora;
    const double ms = (agora - *origem_nick) * 1000.0;
    return std::isfinite(ms) ? ms : 0.0;
}

void reinicia_relogio_nick() {
    origem_nick.reset();
}

std::optional<Cor> cor_efeito(uint64_t fx, double t, std::span<const Cor> paleta) {
    const uint32_t kind = kind_de(fx);
    const uint32_t passo = static_cast<uint32_t>((fx >> 24) & 0xff);
    // Speed in eighths: 0 and 8 both mean normal, 16 doubles it, so kind 2's period falls from
    // 2000 to 1000 ms.
    const double k = passo == 0 ? 1.0 : passo * 0.125;
    if (!std::isfinite(t) || t < 0) t = 0;
    if (kind == 5) {
        // Kind 5 ignores the speed and palette bytes: 30 steps of 100 ms cross six hue segments.
        // At t = 1250 the step is 12, q is 2.4, and segment 2 with f = 0.4 gives (0, 1, 0.4).
        const double q = std::floor(std::fmod(t, 3000.0) / 100.0) / 30.0 * 6.0;
        const auto seg = static_cast<int>(std::floor(q)) % 6;
        const double f = q - std::floor(q);
        std::array<double, 3> c{};
        switch (seg) {
        case 0:
            c = {1, f, 0};
            break;
        case 1:
            c = {1 - f, 1, 0};
            break;
        case 2:
            c = {0, 1, f};
            break;
        case 3:
            c = {0, 1 - f, 1};
            break;
        case 4:
            c = {f, 0, 1};
            break;
        default:
            c = {1, 0, 1 - f};
            break;
        }
        Cor r{0, 0, 0, 1};
        // The small addend keeps a product that rounding left just under a whole number, such as
        // 102, from dropping a level.
        for (size_t i = 0; i < 3; ++i)
            r[i] = static_cast<float>(std::floor(c[i] * 255.0 + 1e-9) / 255.0);
        return r;
    }
    if (kind < 1 || kind > 4) return std::nullopt;
    const Cor* a = entrada_paleta(paleta, (fx >> 8) & 0xff);
    if (!a) return std::nullopt;
    // Kind 1 is steady and returns before the second index is looked up, so that index may be out
    // of range.
    if (kind == 1) return *a;
    const Cor* b = entrada_paleta(paleta, (fx >> 16) & 0xff);
    if (!b) return std::nullopt;
    switch (kind) {
    case 2: {
        const double T = 2000.0 / k;
        // Smooth pulse: the first colour at t = 0, the second at half the period, then back.
        return mistura(*a, *b, 0.5 - 0.5 * std::cos(2 * std::numbers::pi * std::fmod(t, T) / T));
    }
    case 3: {
        // Hard blink: at normal speed the colour swaps every 600 ms, so t = 700 shows the second.
        const auto p = static_cast<int64_t>(std::floor(t / (600.0 / k))) % 2;
        return mistura(*a, *b, p == 0 ? 0.0 : 1.0);
    }
    default: {
        const double T = 1800.0 / k;
        const double x = std::fmod(t, T) / T;
        // Linear there and back: at normal speed t = 450 and t = 1350 both give an even mix.
        return mistura(*a, *b, x < 0.5 ? 2 * x : 2 - 2 * x);
    }
    }
}

NickCopias nick_copias(int64_t nc, uint64_t fx, int64_t estrela, Cor cor,
                       std::optional<Cor> contorno, float x, float y, float x_nick,
                       std::span<const Cor> paleta, double t) {
    NickCopias r;
    // Copies are stored in drawing order, at most eleven: two for the star, eight for the outline
    // and the nick itself.
    auto poe = [&](bool e, Cor c, float px, float py) { r.c[r.n++] = {e, c, px, py}; };
    const float a = cor[3];
    if (estrela == 1 || estrela == 2) {
        Cor c = estrela == 1 ? estrela_clara : estrela_ouro;
        c[3] = a;
        poe(true, {0, 0, 0, a}, x, y + 1);
        poe(true, c, x, y);
    }
    Cor texto = cor;
    // Index 0 and negatives keep the caller's colour; a palette colour still takes the caller's
    // alpha, so fading works.
    if (nc >= 1 && static_cast<uint64_t>(nc) < paleta.size()) {
        const Cor& p = paleta[static_cast<size_t>(nc)];
        texto = {p[0], p[1], p[2], a};
    }
    // Only one surround is drawn: effect, then gold halo, then outline. An effect word that
    // resolves to no colour is still nonzero, so it skips the halo and can only get the outline.
    if (const auto e = cor_efeito(fx, t, paleta)) {
        const Cor c{(*e)[0], (*e)[1], (*e)[2], (*e)[3] * a};
        for (const auto& [dx, dy] : diagonais)
            poe(false, c, x_nick + dx, y + dy);
    } else if (estrela == 2 && fx == 0) {
        const Cor c{estrela_ouro[0], estrela_ouro[1], estrela_ouro[2], 0.55f * a};
        for (const auto& [dx, dy] : diagonais)
            poe(false, c, x_nick + dx, y + dy);
    } else if (contorno) {
        const Cor c{(*contorno)[0], (*contorno)[1], (*contorno)[2], (*contorno)[3] * a};
        for (const auto& [dx, dy] : vizinhos)
            poe(false, c, x_nick + dx, y + dy);
    }
    // Last, so that the nick covers its surrounding copies.
    poe(false, texto, x_nick, y);
    return r;
}

float nick_span(Interface& ui, std::string_view nick, int64_t nc, int64_t fx, int64_t estrela,
                Cor cor, float x, float y, float size, std::optional<Cor> contorno) {
    float total = 0;
    const NickCopias cs = copias(
        nick, nc, fx, estrela, cor, contorno, x, y, size,
        [&](std::string_view t, float z) { return ui.largura(t, z); }, total);
    for (size_t i = 0; i < cs.n; ++i) {
        const NickCopia& c = cs.c[i];
        ui.texts.push_back({std::string(c.estrela ? nick_estrela : nick), c.cor, c.x, c.y, size});
    }
    return total;
}

float nick_span(ui::Ui& ui, std::string_view nick, int64_t nc, int64_t fx, int64_t estrela, Cor cor,
                float x, float y, float size, std::optional<Cor> contorno) {
    // Returns before the clock is read, so a call without a font does not start it.
    if (!ui.font) return 0;
    text::Font& f = *ui.font;
    float total = 0;
    const NickCopias cs = copias(
        nick, nc, fx, estrela, cor, contorno, x, y, size,
        [&](std::string_view t, float z) { return f.width(t, z); }, total);
    for (size_t i = 0; i < cs.n; ++i) {
        const NickCopia& c = cs.c[i];
        text::layout(f, c.estrela ? nick_estrela : nick, c.cor, ui.texts, c.x, c.y, size);
    }
    return total;
}

std::optional<int64_t> cartao(int64_t c) {
    if (c < 1) return std::nullopt;
    // Values wrap every 100000: 123456 gives 3423456, and 100000 gives 3400000.
    return 3400000 + c % 100000;
}

} // namespace qz::hud
