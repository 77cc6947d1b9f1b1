// The score table on its 1024 x 768 design canvas, stretched to the screen: a panel of 776 x 576
// design units, two columns of 8 rows 26.125 units apart, the team scores over them and the
// footer lines under them.
#include "ui/placar.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/num.h"
#include "base/utf8.h"

namespace qz::hud {
namespace {

constexpr Cor tab_claro = {0.9f, 0.93f, 0.97f, 1};
constexpr Cor tab_cinza = {235.0f / 255, 235.0f / 255, 235.0f / 255, 1};
constexpr Cor tab_preto = {0, 0, 0, 1};
constexpr float tab_alfa_morto = 120.0f / 255;

// Rows equal in both counts compare false either way, as the sort's strict ordering demands; the
// stable sort then leaves them in their given order.
bool tab_antes(const TabRow& a, const TabRow& b) {
    if (a.kills != b.kills) return a.kills > b.kills;
    return a.deaths < b.deaths;
}

void tab_ordena(std::vector<TabRow>& v) {
    std::stable_sort(v.begin(), v.end(), tab_antes);
}

// The design canvas on the screen.
struct Mesa {
    Interface& ui;
    Hud& hud;
    // Pixels per design unit on each axis, the panel's top left corner in pixels, and the text
    // size in pixels. placar sets them before anything is drawn.
    float sx = 1, sy = 1, px = 0, py = 0, f = 9;

    // Maps a panel coordinate to the screen. At 1920 wide sx is 1.875 and px 232.5, so x = 370
    // lands on 926.25.
    float X(float x) const { return px + x * sx; }
    float Y(float y) const { return py + y * sy; }
    // The top of a text of this table's size whose centre line is design y `c`.
    float topo(float c) const { return Y(c) - 0.62f * f; }

    // Outlined as the interface's outlined texts: five black copies, then the text.
    void contornado(std::string_view t, Cor c, float x, float y) {
        static constexpr std::array<std::array<float, 2>, 5> em_volta = {
            {{1, 1}, {-1, 0}, {0, -1}, {1, 0}, {0, 1}}};
        // The black copies take the text's alpha, so the outline of a dead player's row fades with
        // it.
        for (const auto& [dx, dy] : em_volta)
            ui.texts.push_back({std::string(t), {0, 0, 0, c[3]}, x + dx, y + dy, f});
        ui.texts.push_back({std::string(t), c, x, y, f});
    }
    // Centred in the design span [a, b].
    void no_meio(std::string_view t, Cor c, float a, float b, float y) {
        contornado(t, c, (X(a) + X(b)) / 2 - ui.largura(t, f) / 2, y);
    }

    // Draws the name card behind a nick. Text that is not a number, a number without a card, or a
    // picture without a usable size draws nothing.
    void cartao(std::string_view texto, float x, float y, float a) {
        const std::optional<int64_t> k = decimal<int64_t>(texto);
        // Qualified because this method's own name hides the function of the namespace.
        const std::optional<int64_t> foto = k ? hud::cartao(*k) : std::nullopt;
        if (!foto) return;
        const std::string chave = fmt::format("/rml/namecards/{}.png", *foto);
        const std::optional<std::array<float, 2>> tam = hud.pic_size(chave);
        if (!tam || (*tam)[0] <= 0 || (*tam)[1] <= 0) return;
        const auto [w, h] = *tam;
        const float alto = 23 * sy;
        // The height is fixed at 23 units and the width follows the picture's proportions up to
        // 165 units.
        const float u = std::min(alto * w / h, 165 * sx);
        // A card that hits the cap is cropped on the right, not squeezed. At scale 1 a 400 x 40
        // picture would be 230 wide; u becomes 165 and about 287 of its 400 columns are shown.
        hud.sub(chave, {0, 0, h * u / alto, h}, {1, 1, 1, 0.9f * a}, X(x), Y(y), u, alto);
    }

    void linha(const TabRow& r, float ox, float y) {
        const float a = r.dead ? tab_alfa_morto : 1.0f;
        const Cor cor = r.own ? Cor{1, 0.95f, 0.7f, a} : Cor{1, 1, 1, a};
        // Half of the 26.125 unit row pitch, the centre line for the row's texts.
        const float meio = y + 13.0625f;
        // Icons lie ten to a line in cells of 24 pixels, 22 of them used: level 37 is read at x
        // 168, y 72. Negative levels show the icon of level 0.
        const int64_t nv = std::max<int64_t>(r.level, 0);
        hud.sub(placar_niveis,
                {static_cast<float>(nv % 10) * 24, static_cast<float>(nv / 10) * 24, 22, 22},
                {1, 1, 1, a}, X(ox + 50), Y(y + 3), 20 * sx, 20 * sy);
        cartao(r.namecard, ox + 103, y + 1.5f, a);
        const std::string_view nick = corta_nick(ui, r.nick, 157 * sx, f);
        nick_span(ui, nick, r.nc, r.fx, r.star, cor, X(ox + 107), topo(meio), f, tab_preto);
        no_meio(fmt::format("{}", r.kills), cor, ox + 268, ox + 308, topo(meio));
        no_meio(fmt::format("{}", r.deaths), cor, ox + 308, ox + 345, topo(meio));
        // The bars are one strip cut to 17, 11 or 5 pixels. The same width is used on the screen,
        // so fewer bars are a shorter strip and not a stretched one.
        const float b = r.bars >= 3 ? 17.0f : r.bars == 2 ? 11.0f : 5.0f;
        hud.sub(placar_painel, {783, 155, b, 14}, {1, 1, 1, a}, X(ox + 355), Y(y + 6.06f), b * sx,
                14 * sy);
    }
};

} // namespace

uint8_t barras_ping(std::optional<int64_t> ms) {
    if (!ms) return 1;
    if (*ms < 101) return 3;
    if (*ms < 201) return 2;
    return 1;
}

std::array<std::vector<TabRow>, 2> colunas(std::array<std::vector<TabRow>, 2> listas,
                                           bool por_lugar) {
    std::array<std::vector<TabRow>, 2> c;
    if (!por_lugar) {
        for (size_t i = 0; i < 2; ++i) {
            tab_ordena(listas[i]);
            if (listas[i].size() > 8) listas[i].resize(8);
            c[i] = std::move(listas[i]);
        }
        return c;
    }
    std::vector<TabRow> todos = std::move(listas[0]);
    for (TabRow& r : listas[1])
        todos.push_back(std::move(r));
    tab_ordena(todos);
    const auto own =
        std::find_if(todos.begin(), todos.end(), [](const TabRow& r) { return r.own; });
    // Must come before the cut to 16. An own row in 20th place changes places with the 16th, which
    // is then dropped with the rest.
    if (own != todos.end() && own - todos.begin() >= 16) std::swap(*own, todos[15]);
    if (todos.size() > 16) todos.resize(16);
    // The second column fills only once the first has its 8 rows; with 5 players it stays empty.
    for (size_t i = 0; i < todos.size(); ++i)
        c[i < 8 ? 0 : 1].push_back(std::move(todos[i]));
    return c;
}

std::string_view corta_nick(const Interface& ui, std::string_view nick, float max, float size) {
    // The byte offsets where each character ends.
    std::vector<size_t> fins;
    for (size_t i = 0; i < nick.size();) {
        // Moves i past one character, so cuts fall between characters and never inside a
        // multi-byte one.
        utf8_passo(nick, i);
        fins.push_back(i);
    }
    size_t n = fins.size();
    while (n > 1 && ui.largura(nick.substr(0, fins[n - 1]), size) > max)
        --n;
    // The result is a view into nick, whose storage must outlive it. An empty nick comes back as
    // it is.
    return n == 0 ? nick : nick.substr(0, fins[n - 1]);
}

void placar(Interface& ui, Hud& hud, const Tabela& t, float W, float H, float D) {
    // Negated so that NaN sizes are turned away too.
    if (!(W > 0 && H > 0)) return;
    const float d = D > 0 && std::isfinite(D) ? D : 1.0f;
    Mesa c{.ui = ui, .hud = hud};
    c.sx = W / 1024;
    c.sy = H / 768;
    c.px = (W - 776 * c.sx) / 2;
    c.py = (H - 576 * c.sy) / 2;
    // The size is rounded in units of d with a floor of 9, then taken back to pixels. For H =
    // 1080, d = 1 gives 15, while d = 2 gives 8, raised to 9, and so 18 pixels.
    c.f = d * std::max(std::round(H * 11 / d / 768), 9.0f);

    hud.sub(placar_painel, {0, 0, 776, 576}, {1, 1, 1, 0.92f}, c.px, c.py, 776 * c.sx, 576 * c.sy);
    for (size_t i = 0; i < 2; ++i) {
        const float ox = 375.0f * static_cast<float>(i);
        const std::string s = fmt::format("{}", t.placar[i]);
        // Right-aligned: the score ends at unit 370 of its column however many digits it has.
        c.contornado(s, tab_claro, c.X(ox + 370) - ui.largura(s, c.f), c.topo(103));
        // The bound of 8 also holds for a table whose columns were not cut beforehand.
        for (size_t r = 0; r < t.col[i].size() && r < 8; ++r)
            c.linha(t.col[i][r], ox, 117 + 26.125f * static_cast<float>(r));
    }
    for (size_t j = 0; j < t.rodape.size(); ++j)
        c.contornado(t.rodape[j], tab_cinza, c.X(55), c.topo(447 + 26 * static_cast<float>(j)));
}

} // namespace qz::hud
