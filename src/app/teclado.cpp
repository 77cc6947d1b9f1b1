// The match's text overlays as the 2D interface draws them (see ui/entrada.h): the radio menu's
// tabs and boxes, the chat entry's field and on-screen keyboard on the overlay layer, and the
// notice line. Main thread; every box and key registers its tap region.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "base/clock.h"
#include "ui/entrada.h"
#include "ui/i18n.h"
#include "ui/painel_desenho.h"

namespace qz::app {
namespace teclado_ {

using hud::desenho::contorno;
using hud::desenho::Curto;
using hud::desenho::largura;
using hud::desenho::sombreado;

constexpr ui::Cor verde{0.3137f, 1, 0.2353f, 1};

// `c` comes in by value, so the shared `verde` keeps its own alpha and each caller gets a tinted
// copy.
ui::Cor alfa(ui::Cor c, float a) {
    c[3] = a;
    return c;
}

void quad(ui::Ui& u, float x, float y, float w, float h, ui::Cor c) {
    u.quads.push_back({x, y, w, h, {c[0], c[1], c[2], c[3]}, false});
}

// A border of thickness `t` inside the rectangle.
void borda(ui::Ui& u, float x, float y, float w, float h, float t, ui::Cor c) {
    quad(u, x, y, w, t, c);
    quad(u, x, y + h - t, w, t, c);
    quad(u, x, y, t, h, c);
    quad(u, x + w - t, y, t, h, c);
}

// `g` is the open tab. The tabs run left to right, each as wide as its measured title, and the
// boxes of that tab stack below them. A `g` past the end of `radios` highlights no tab and leaves
// only the cancel box.
void menu_radio(ui::Ui& u, uint32_t g, float d) {
    const float z = 13 * d;
    float x = 20 * d;
    const float y = 0.3f * u.h;
    for (uint32_t i = 0; i < entrada::radios.size(); ++i) {
        const std::string_view t = entrada::radios[i].title;
        const float w = largura(u, t, z) + 18 * d, h = 24 * d;
        quad(u, x, y, w, h, i == g ? alfa(verde, 0.25f) : ui::Cor{0, 0, 0, 0.45f});
        borda(u, x, y, w, h, d, alfa(verde, 0.6f));
        contorno(u, t, verde, x + 9 * d, y + 5 * d, z);
        // The tab's id carries its index from 0, while the message boxes below count from 1 and
        // keep 0 for cancel.
        u.hits.push_back({x, y, w, h, std::string(Curto("rd:l{}", i))});
        x += w + 6 * d;
    }
    // Tabs are 24 * d high, so the first box starts 6 * d under them.
    float by = 0.3f * u.h + 30 * d;
    // `by` is captured by reference: each call moves it 27 * d down, the box's 24 plus a gap of 3,
    // so the order of calls is the order on screen.
    auto caixa = [&](uint32_t n, std::string_view texto) {
        const Curto rotulo("{}. {}", n, texto);
        const float w = largura(u, rotulo, z) + 16 * d, h = 24 * d;
        quad(u, 20 * d, by, w, h, {0, 0, 0, 0.45f});
        contorno(u, rotulo, verde, 28 * d, by + 5 * d, z);
        u.hits.push_back({20 * d, by, w, h, std::string(Curto("rd:n{}", n))});
        by += 27 * d;
    };
    if (g < entrada::radios.size()) {
        const entrada::Radio& r = entrada::radios[g];
        for (uint32_t k = 0; k < r.n; ++k)
            caixa(k + 1, i18n::tr(r.msgs[k].text).str());
    }
    caixa(0, i18n::tr("Cancelar").str());
}

// The layout is ten units of 0.09 W, which leaves 5% of the width on each side, and five rows of
// 0.095 H. Everything is placed from `x0` and `y0`, the field above and the keys below.
void teclado(ui::Ui& u, const entrada::Chat& c, float d) {
    const float W = u.w, H = u.h;
    const float k = 0.095f * H, x0 = 0.05f * W, un = 0.09f * W;
    const float y0 = H - 5 * k - 8 * d;
    const float z = 13 * d;

    // The text field with its prefix, the text and the blinking cursor.
    const float fy = y0 - 30 * d;
    quad(u, x0, fy, 0.9f * W, 24 * d, {0, 0, 0, 0.62f});
    borda(u, x0, fy, 0.9f * W, 24 * d, d, {1, 1, 1, 0.33f});
    const std::string_view prefixo = c.team ? "[Time]" : "[Todos]";
    sombreado(u, prefixo, {1, 0.82f, 0.48f, 1}, {0, 0, 0, 0.8f}, x0 + 6 * d, fy + 4 * d, z);
    // Counts half seconds of the wall clock, and the cursor shows on even counts: at 12.3 s the
    // count is 24 and it shows, at 12.7 s it is 25 and it hides.
    const double ms = std::floor(clock::wall() * 1000.0 / 500.0);
    const bool cursor = std::isfinite(ms) && std::fmod(ms, 2.0) == 0.0;
    const float tx = x0 + 6 * d + largura(u, prefixo, z) + 6 * d;
    sombreado(u, Curto("{}{}", c.text, cursor ? "_" : ""), {1, 1, 1, 1}, {0, 0, 0, 0.8f}, tx,
              fy + 4 * d, z);

    quad(u, x0 - 4 * d, y0 - 2 * d, 0.9f * W + 8 * d, 5 * k + 6 * d, {0.03f, 0.04f, 0.07f, 0.88f});
    for (uint32_t i = 0; i < 4; ++i) {
        const std::string_view t = entrada::teclas(i, c.sym);
        const auto n = static_cast<float>(t.size());
        // Row 3 follows the shift key; on the symbols page its ten keys share the seven units.
        const float passo = i == 3 && t.size() > 7 ? 0.7f * un : un;
        // Rows 0 to 2 are centred in the ten units, so nine keys start half a unit in; row 3
        // starts after the 1.5 units of shift.
        const float x = i == 3 ? x0 + 1.5f * un : x0 + un * (10 - n) / 2;
        // One byte is one key, so the rows have to hold single-byte characters.
        for (size_t j = 0; j < t.size(); ++j) {
            char ch = t[j];
            if (c.shift && !c.sym && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            const std::string_view rotulo(&ch, 1);
            // The id is built from the character as drawn, so with shift on the key reports the
            // capital letter. The 3 taken off each size is the gap between keys.
            u.button(Curto("cht:k{}", rotulo), rotulo, false, x + static_cast<float>(j) * passo,
                     y0 + static_cast<float>(i) * k, passo - 3, k - 3);
        }
        if (i == 3) {
            u.button("cht:shift", c.sym ? "" : "Aa", c.shift, x0, y0 + 3 * k, 1.5f * un - 3, k - 3);
            u.button("cht:bs", "<-", false, x + n * passo, y0 + 3 * k, 1.5f * un - 3, k - 3);
        }
    }
    // The bottom row's widths, 1.5 + 1.5 + 4 + 2 + 1, fill the same ten units.
    const float yb = y0 + 4 * k;
    u.button("cht:sym", c.sym ? "ABC" : "?123", c.sym, x0, yb, 1.5f * un - 3, k - 3);
    u.button("cht:team", c.team ? "Time" : "Todos", c.team, x0 + 1.5f * un, yb, 1.5f * un - 3,
             k - 3);
    u.button("cht:sp", "ESPACO", false, x0 + 3 * un, yb, 4 * un - 3, k - 3);
    u.button("cht:ok", "ENVIAR", true, x0 + 7 * un, yb, 2 * un - 3, k - 3);
    u.button("cht:x", "X", false, x0 + 9 * un, yb, un - 3, k - 3);
}

} // namespace teclado_

void App::ui_entrada(Camadas& c) {
    using namespace teclado_;
    if (menu_esc || !c.u.font) return;
    ui::Ui& u = c.u;
    const float d = hud::DPR.load();
    if (entrada.radio) menu_radio(u, *entrada.radio, d);
    if (entrada.chat) teclado(c.sobre(), *entrada.chat, d);

    // The notice line: the newest of the overlays' notice and the HUD's (hand, pick-ups).
    const hud::Aviso* n = entrada.nota ? &*entrada.nota : nullptr;
    // On equal times the HUD's notice wins.
    if (hud.notice && (!n || hud.notice->at >= n->at)) n = &*hud.notice;
    if (n) {
        // The age is taken on the monotonic clock, so `at` must be stamped from it too, as
        // `weapon_keys` does. Without an alpha for that age nothing is drawn.
        if (const auto a = entrada::aviso_alfa(clock::mono() - n->at)) {
            const std::string_view t = i18n::tr(n->text).str();
            const float z = 16 * d;
            contorno(u, t, {1, 1, 1, *a}, (u.w - largura(u, t, z)) / 2, 0.28f * u.h, z);
        }
    }
}

} // namespace qz::app
