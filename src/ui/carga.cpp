// Drawing of the loading screen (the record and its rules are store/carga.h's): the map's
// picture, the line-up cards, and the bottom panel with title, mode, bar, status and tip.
// Main thread; texts on the interface layer, pictures and colour boxes on the HUD's list so
// that they stack in drawing order.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/clock.h"
#include "store/asset.h"
#include "store/carga.h"
#include "ui/hud.h"
#include "ui/telas/salas.h"
#include "ui/ui.h"

namespace qz::carga {
namespace {

using hud::Cor;

constexpr std::string_view branco = "gen:white";
constexpr std::string_view atlas_nivel = "/static/v37/atlas/level_icon.png";

// Colour channels run 0 to 255, but alpha stays 0 to 1.
constexpr Cor rgb(float r, float g, float b, float a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a};
}

// A text in a shadow one `d` pixels lower, then in its colour.
void com_sombra(ui::Ui& u, std::string_view t, Cor c, float a, float x, float y, float size,
                float d) {
    qz::text::layout(*u.font, t, {0, 0, 0, 0.85f * a}, u.texts, x, y + d, size);
    qz::text::layout(*u.font, t, c, u.texts, x, y, size);
}

std::string_view texto_ou_vazio(const Json& p, std::string_view k) {
    const std::string* s = json::texto(p, k);
    return s ? std::string_view(*s) : std::string_view();
}

// A number of the player object; missing or of another type counts as 0.
int64_t numero_de(const Json& p, std::string_view k) {
    return json::inteiro(p, k).value_or(0);
}

// Accepts a number or a text of digits; anything else, such as "-3", gives 0. The limit of 18
// digits keeps std::stoll within 64 bits, so it cannot throw.
int64_t cartao_de(const Json& p) {
    const Json* c = json::campo(p, "card");
    if (!c) return 0;
    if (auto n = json::inteiro(*c)) return *n;
    if (c->is_string()) {
        const std::string& s = c->get_ref<const std::string&>();
        if (!s.empty() && s.size() <= 18 &&
            std::ranges::all_of(s, [](char ch) { return ch >= '0' && ch <= '9'; }))
            return std::stoll(s);
    }
    return 0;
}

// The id in its printed form compared with the own id.
bool e_eu(const Json& p, std::string_view me) {
    const Json* id = json::campo(p, "id");
    if (!id || me.empty()) return false;
    // A text id is compared directly because dump() would put quotes around it; a numeric 42 dumps
    // as 42 and matches "42".
    if (id->is_string()) return id->get_ref<const std::string&>() == me;
    return id->dump() == me;
}

void cartao(ui::Ui& u, hud::Hud& hud, const Json& p, const CargaView& v, float x0, float y0,
            float cw, float ch, float z, float a, float dpr) {
    const int32_t team = static_cast<int32_t>(numero_de(p, "team"));
    // The full box shows as a one-pixel border once the team colour is laid over it, inset by one.
    // Later pictures stack on top, so the order of these calls matters.
    hud.sp_abs(branco, e_eu(p, v.me) ? rgb(255, 210, 122, a) : Cor{0, 0, 0, 0.53f * a}, x0, y0, cw,
               ch);
    hud.sp_abs(branco, team == 0 ? rgb(200, 48, 63, 0.8f * a) : rgb(31, 111, 208, 0.8f * a), x0 + 1,
               y0 + 1, cw - 2, ch - 2);
    if (const auto n = hud::cartao(cartao_de(p))) {
        const std::string key = fmt::format("/rml/namecards/{}.png", *n);
        if (const auto t = hud.pic_size(key); t && (*t)[0] > 0 && (*t)[1] > 0) {
            const float pw = (*t)[0], ph = (*t)[1];
            const float ih = ch - 2;
            // Scales the picture to the inner height and cuts off its right side if too wide. A
            // 200 by 50 picture at height 20 would be 80 wide; with 60 available, the left 150
            // source pixels are drawn.
            const float dw = std::min(ih * pw / ph, cw - 2);
            hud.sub(key, {0, 0, ph * dw / ih, ph}, {1, 1, 1, a}, x0 + 1, y0 + 1, dw, ih);
        }
    }
    const int64_t r = std::max<int64_t>(numero_de(p, "rank"), 0);
    // Ten icons to a row, 24 pixels apart: rank 37 is column 7, row 3, so its source starts at
    // 168, 72.
    hud.pic(atlas_nivel,
            std::array<float, 4>{24.0f * static_cast<float>(r % 10),
                                 24.0f * static_cast<float>(r / 10), 22, 22},
            {1, 1, 1, 1}, x0 + 4 * dpr, y0 + (ch - 16 * dpr) / 2, 16 * dpr, 16 * dpr);

    std::string nome(texto_ou_vazio(p, json::texto(p, "name") ? "name" : "nick"));
    if (json::logico(p, "bot").value_or(false)) nome += " [BOT]";
    // The 27 is the 23 before the name plus 4 at the right. The bot tag is already part of the
    // text and counts towards the width.
    const std::string visto =
        corta(nome, cw - 27 * dpr, [&](std::string_view t) { return u.font->width(t, z); });
    hud::nick_span(u, visto, numero_de(p, "nc"), numero_de(p, "fx"), numero_de(p, "vip"),
                   {1, 1, 1, a}, x0 + 23 * dpr, y0 + (ch - 1.15f * z) / 2, z, Cor{0, 0, 0, a});
}

} // namespace

void Carga::draw(ui::Ui& u, hud::Hud& hud, const CargaView& v, float W, float H) {
    if (!started) return;
    // One clock reading serves both the fade and the tip, so they agree within a frame.
    const double agora = clock::mono();
    const float a = alfa(agora);
    if (a <= 0) {
        // The fade has ended; later calls return at once until started is set again.
        started = false;
        return;
    }
    // The floor keeps the division below away from zero.
    const float dpr = std::max(hud::DPR.load(), 0.5f);
    // One hundredth of the width in density-independent pixels: W = 1920 at dpr 2 gives 9.6. Sizes
    // are clamped in this unit and then multiplied by dpr.
    const float un = W / dpr / 100;

    hud.sp_abs(branco, {0, 0, 0, a}, 0, 0, W, H);

    // The map's picture, covering the screen and cropped to its aspect.
    if (chave.empty() || chave_mapa != v.map || chave_team != v.team) {
        // The key is rebuilt just when the map or team changes, not on each frame.
        chave_mapa.assign(v.map);
        chave_team = v.team;
        chave = fmt::format("carga:{}:{}", v.map, v.team);
    }
    // Asked of every HUD once: a world's arrival makes a new one while the screen fades.
    if (!hud.tex.contains(chave) && !hud.wanted.contains(chave))
        hud.want_with(chave, hud::figura_carga(chave_mapa, v.team));
    if (const auto it = hud.tex.find(chave); it != hud.tex.end() && it->second.w && it->second.h) {
        const float pw = static_cast<float>(it->second.w), ph = static_cast<float>(it->second.h);
        // The larger ratio makes the picture cover both sides, and the excess is cropped equally.
        // A 1000 by 500 picture on 1600 by 900 gets f = 1.8 and shows about 889 source pixels of
        // width, starting near 56.
        const float f = std::max(W / pw, H / ph);
        hud.sub(chave, {(pw - W / f) / 2, (ph - H / f) / 2, W / f, H / f}, {1, 1, 1, a}, 0, 0, W,
                H);
    }

    // The line-up.
    const std::vector<const Json*> gente = lineup(v.players, v.mode);
    if (!gente.empty()) {
        const float cw = std::clamp(9 * un, 84.0f, 150.0f) * dpr;
        const float ch = std::clamp(1.8f * un, 16.0f, 24.0f) * dpr;
        const float z = std::clamp(un, 10.0f, 13.0f) * dpr;
        const float y0 = 0.6076f * H;
        // Team sizes are counted first because card_x needs the total as well as the card's own
        // place. The team indexes these arrays, so lineup must return players of team 0 or 1 only.
        std::array<size_t, 2> n{0, 0};
        for (const Json* p : gente)
            ++n[static_cast<size_t>(numero_de(*p, "team"))];
        std::array<size_t, 2> k{0, 0};
        for (const Json* p : gente) {
            const int32_t t = static_cast<int32_t>(numero_de(*p, "team"));
            const float cx = W * card_x(t, k[static_cast<size_t>(t)]++, n[static_cast<size_t>(t)]);
            cartao(u, hud, *p, v, cx - cw / 2, y0, cw, ch, z, a, dpr);
        }
    }

    // The bottom panel.
    const float Tm = std::clamp(3.2f * un, 22.0f, 40.0f) * dpr;
    const float Ts = std::clamp(1.3f * un, 12.0f, 16.0f) * dpr;
    const float Tt = std::clamp(1.1f * un, 11.0f, 14.0f) * dpr;
    const float xm = 4 * un * dpr;
    // The sum of the rows placed below, so a changed row offset must be changed here too. With W =
    // 1000 and dpr 1 the text sizes are 32, 13 and 11, and P is 162.4.
    const float P = 18 * dpr + 1.2f * Tm + 2 * dpr + 1.2f * Ts + 12 * dpr + 12 * dpr +
                    2 * (8 * dpr + 1.2f * Tt) + 22 * dpr;
    const float y = H - P;
    // Fades in over the top 35 percent and ends at the alpha of the solid box below, so no seam
    // shows.
    hud.grad({0, 0, 0, 0}, {0, 0, 0, 0.867f * a}, 0, y, W, 0.35f * P);
    hud.sp_abs(branco, {0, 0, 0, 0.867f * a}, 0, y + 0.35f * P, W, 0.65f * P + 1);

    const std::string titulo = telas::salas::map_name(v.map);
    qz::text::layout(*u.font, titulo, {0, 0, 0, 0.85f * a}, u.texts, xm,
                     y + 18 * dpr + 0.1f * Tm + 2 * dpr, Tm);
    qz::text::layout(*u.font, titulo, {1, 1, 1, a}, u.texts, xm, y + 18 * dpr + 0.1f * Tm, Tm);

    const float yb = y + 18 * dpr + 1.2f * Tm + 2 * dpr;
    // An empty mode leaves its row blank; the bar does not move up.
    if (const std::string m = modo(v.mode, v.sub); !m.empty())
        com_sombra(u, m, rgb(255, 210, 122, a), a, xm, yb + 0.1f * Ts, Ts, dpr);

    const float yr = yb + 1.2f * Ts + 12 * dpr;
    hud.sp_abs(branco, rgb(58, 67, 82, a), xm, yr, W - 2 * xm, 12 * dpr);
    const float iw = W - 2 * xm - 2 * dpr;
    hud.sp_abs(branco, rgb(11, 15, 22, a), xm + dpr, yr + dpr, iw, 10 * dpr);
    const float p = avanco(pegos(asset::pegos()));
    if (const float fw = iw * p / 100; fw > 0) {
        // Two gradients meet in a shared middle colour, and their heights of 5.5 and 4.5 fill the
        // 10 of the inner bar.
        hud.grad(rgb(127, 176, 255, a), rgb(59, 111, 194, a), xm + dpr, yr + dpr, fw, 5.5f * dpr);
        hud.grad(rgb(59, 111, 194, a), rgb(36, 80, 143, a), xm + dpr, yr + dpr + 5.5f * dpr, fw,
                 4.5f * dpr);
    }

    const Cor claro = rgb(198, 207, 220, a);
    const float ys = yr + 12 * dpr + 8 * dpr;
    // An empty status, or one containing "Clique", is replaced by the plain loading text.
    const std::string_view status =
        v.status.empty() || v.status.find("Clique") != std::string_view::npos ? "Carregando…"
                                                                              : v.status;
    com_sombra(u, status, claro, a, xm, ys, Tt, dpr);
    // Rounded down, so 99.9 still reads 99% and 100% appears only at the full value.
    const std::string pct = fmt::format("{}%", static_cast<int>(std::floor(p)));
    com_sombra(u, pct, claro, a, W - xm - u.font->width(pct, Tt), ys, Tt, dpr);
    const std::string dica_txt = fmt::format("Dica: {}", dicas[dica(agora)]);
    com_sombra(u, dica_txt, claro, a, xm, ys + 8 * dpr + 1.2f * Tt, Tt, dpr);
}

} // namespace qz::carga
