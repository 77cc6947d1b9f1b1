// The mode state's 2D overlays: the gun-game level line, the domination zones (boxes with
// capture bars, the capture/defend line, a floating label over each zone), the status line and
// the banner. Main thread; keeps nothing between frames.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/glm.hpp>

#include "ui/modos.h"
#include "ui/modos_desenho.h"
#include "ui/ui.h"

namespace qz::modos {
namespace {

using desenho::claro;
using desenho::preto;
using desenho::quad;
using ui::Cor;

constexpr Cor ouro = {1, 210 / 255.0f, 122 / 255.0f, 1};
constexpr Cor ouro_status = {1, 211 / 255.0f, 74 / 255.0f, 1};
constexpr Cor aco = {170 / 255.0f, 180 / 255.0f, 196 / 255.0f, 1};
constexpr Cor azul_barra = {0.2275f, 0.6902f, 1, 1};

// `t` at pixel size `px` from (x, top y), after its drop shadow one pixel right and down.
void texto(ui::Ui& u, std::string_view t, Cor c, float x, float y, float px) {
    qz::text::layout(*u.font, t, preto(0.8f * c[3]), u.texts, x + 1, y + 1, px);
    qz::text::layout(*u.font, t, c, u.texts, x, y, px);
}

// The outlined label: centred on `x`, four black copies around it, each with its own shadow,
// then the text with its shadow.
void rotulo(ui::Ui& u, std::string_view t, Cor c, float x, float y, float px) {
    const float x0 = x - u.font->width(t, px) / 2;
    constexpr std::array<std::array<float, 2>, 4> em_volta = {{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
    for (const auto& [dx, dy] : em_volta)
        texto(u, t, preto(1), x0 + dx, y + dy, px);
    texto(u, t, c, x0, y, px);
}

// Where `p` lands on the screen: clip w above 0.1 and strictly inside it, else none.
std::optional<glm::vec2> na_tela(const glm::mat4& vp, glm::vec3 p, float W, float H) {
    const glm::vec4 c = vp * glm::vec4(p, 1.0f);
    if (!(c.w > 0.1f)) return std::nullopt;
    const float sx = W * (0.5f + 0.5f * c.x / c.w), sy = H * (0.5f - 0.5f * c.y / c.w);
    if (!(sx > 0 && sx < W && sy > 0 && sy < H)) return std::nullopt;
    return glm::vec2(sx, sy);
}

} // namespace

void Modos::draw_zonas(ui::Ui& u, const Vista& v) const {
    if (zones.empty()) return;
    const float s = u.k, W = u.w, H = u.h;
    const float y0 = H * 92 / 768;
    const float bw = 38 * s, bh = 26 * s, gap = 8 * s;
    const float n = static_cast<float>(zones.size());
    const float x0 = W / 2 - (n * bw + (n - 1) * gap) / 2;
    // The contested frame blinks at 2 Hz.
    const bool pisca = static_cast<int64_t>(v.t * 4) % 2 != 0;
    for (size_t i = 0; i < zones.size(); ++i) {
        const Zona& z = zones[i];
        const float x = x0 + static_cast<float>(i) * (bw + gap);
        const Cor cor = cor_zona(z.owner, v.team);
        quad(u, x, y0, bw, bh, z.contested && pisca ? cor_disputa : cor);
        quad(u, x + 2 * s, y0 + 2 * s, bw - 4 * s, bh - 4 * s, preto(0.6f));
        const float px = 13 * s;
        texto(u, z.name, cor, x + bw / 2 - u.font->width(z.name, px) / 2, y0 + 4 * s, px);
        // The bar: how far the progress lies from the owner's value, blue on the local side.
        const float alvo = z.owner == 0 ? -1.0f : z.owner == 1 ? 1.0f : 0.0f;
        const float span = z.owner < 0 ? 1.0f : 2.0f;
        const float d = z.progress - alvo;
        const float f = std::min(std::abs(d) / span, 1.0f);
        const bool nosso = v.team + (d < 0 ? 1 : 0) == 1;
        quad(u, x + 2 * s, y0 + bh - 5 * s, (bw - 4 * s) * f, 3 * s,
             nosso ? cor_propria : cor_outra);
    }

    // The capture/defend line.
    // Formatted in place: a steady frame allocates nothing for its texts.
    fmt::memory_buffer cap, def, bc, bd;
    capture_defenda(zones, v.team, cap, def);
    if (cap.size() > 0)
        fmt::format_to(std::back_inserter(bc), "CAPTURE: {}",
                       std::string_view(cap.data(), cap.size()));
    if (def.size() > 0)
        fmt::format_to(std::back_inserter(bd), "DEFENDA: {}",
                       std::string_view(def.data(), def.size()));
    const std::string_view tc(bc.data(), bc.size()), td(bd.data(), bd.size());
    const std::string_view sep = !tc.empty() && !td.empty() ? " · " : "";
    const float px = 11 * s;
    const float wc = u.font->width(tc, px), ws = u.font->width(sep, px), wd = u.font->width(td, px);
    const float larg = wc + ws + wd + 16 * s;
    const float lx = W / 2 - larg / 2, ly = y0 + 30 * s;
    quad(u, lx, ly, larg, 16 * s, preto(0.53f));
    float x = lx + 8 * s;
    texto(u, tc, cor_outra, x, ly + 2 * s, px);
    x += wc;
    texto(u, sep, claro, x, ly + 2 * s, px);
    x += ws;
    texto(u, td, cor_propria, x, ly + 2 * s, px);

    // A label over each zone in view, sized by how tall a metre of it looks.
    for (const Zona& z : zones) {
        const auto topo = na_tela(v.vp, z.pos + glm::vec3(0, 4.2f, 0), W, H);
        const auto baixo = na_tela(v.vp, z.pos + glm::vec3(0, 3.2f, 0), W, H);
        if (!topo || !baixo) continue;
        const float P = std::clamp(1.6f * std::abs(topo->y - baixo->y), 14.0f, 70.0f);
        rotulo(u, z.name, cor_zona(z.owner, v.team), topo->x, topo->y - P / 2, P);
        const double dist = std::round(glm::distance(v.pos, z.pos));
        fmt::memory_buffer bm;
        if (std::isfinite(dist) && std::abs(dist) < 1e15)
            fmt::format_to(std::back_inserter(bm), "{} m", static_cast<int64_t>(dist));
        else
            fmt::format_to(std::back_inserter(bm), "? m");
        const std::string_view m(bm.data(), bm.size());
        rotulo(u, m, claro, topo->x, topo->y + 0.6f * P, std::max(0.31f * P, 9 * s));
    }
}

void Modos::draw(ui::Ui& u, const Vista& v) const {
    if (!active) return;
    const float s = u.k, W = u.w, H = u.h;
    const float y0 = H * 92 / 768;
    if (!levels.empty()) {
        const uint64_t L = gg_level, N = levels.size();
        fmt::memory_buffer bb, bc, bd;
        fmt::format_to(std::back_inserter(bb), "{}/{}", L + 1, N);
        fmt::format_to(std::back_inserter(bc), " · {}", nome_nivel(L));
        if (L >= N - 1) // also a level past the ladder's end
            fmt::format_to(std::back_inserter(bd), "   kill de faca = vitória");
        else
            fmt::format_to(std::back_inserter(bd), "   próxima: {}", nome_nivel(L + 1));
        const std::string_view a = "NÍVEL ", b(bb.data(), bb.size()), c(bc.data(), bc.size()),
                               d(bd.data(), bd.size());
        const float p13 = 13 * s, p11 = 11 * s;
        const float wa = u.font->width(a, p13), wb = u.font->width(b, p13),
                    wc = u.font->width(c, p13), wd = u.font->width(d, p11);
        const float bw = wa + wb + wc + wd + 24 * s, bh = 24 * s;
        const float x = W / 2 - bw / 2;
        quad(u, x, y0, bw, bh, {1, 210 / 255.0f, 122 / 255.0f, 0.53f});
        quad(u, x + s, y0 + s, bw - 2 * s, bh - 2 * s, preto(0.67f));
        float tx = x + 12 * s;
        texto(u, a, claro, tx, y0 + 5 * s, p13);
        texto(u, b, ouro, tx += wa, y0 + 5 * s, p13);
        texto(u, c, claro, tx += wb, y0 + 5 * s, p13);
        texto(u, d, aco, tx + wc, y0 + 6.5f * s, p11);
    }
    draw_zonas(u, v);
    if (status) {
        const float y = 0.3f * H;
        u.text_c(status->text, status->highlight ? ouro_status : claro, W / 2, y, 16);
        // A NaN progress has no bar either.
        if (status->progress >= 0) {
            quad(u, W / 2 - 101 * s, y + 25 * s, 202 * s, 8 * s, {1, 1, 1, 0.38f});
            quad(u, W / 2 - 100 * s, y + 26 * s, 200 * s, 6 * s, preto(0.53f));
            quad(u, W / 2 - 100 * s, y + 26 * s, 200 * s * std::min(status->progress, 1.0f), 6 * s,
                 azul_barra);
        }
    }
    if (!banner.text.empty() && v.t < banner.until) {
        size_t i = 0, ini = 0;
        const std::string_view b = banner.text;
        while (ini <= b.size()) {
            const size_t fim = std::min(b.find('\n', ini), b.size());
            u.text_c(b.substr(ini, fim - ini), claro, W / 2,
                     0.22f * H + 20 * s * static_cast<float>(i++), 16);
            ini = fim + 1;
        }
    }
}

} // namespace qz::modos
