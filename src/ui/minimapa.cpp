// The minimap in the top-left corner: a square window onto the map's picture, centred on the
// player and turned with the view, with team mates, enemies who fired lately, labels and the
// own marker upright in the middle.
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "ui/hud.h"
#include "ui/painel_desenho.h"

namespace qz::hud {
namespace {

Ponto gira(Ponto v, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

Ponto soma(Ponto a, Ponto b) {
    return {a.x + b.x, a.y + b.y};
}

// The four corners of a marker (half sizes hw, hh), turned by `phi` about its centre.
std::array<Ponto, 4> cantos(float hw, float hh, float phi) {
    return {gira({-hw, -hh}, phi), gira({hw, -hh}, phi), gira({hw, hh}, phi), gira({-hw, hh}, phi)};
}

} // namespace

void Hud::desenha_minimapa(ui::Ui& u, const Minimap& m, float s, float dt) {
    using desenho::branco;
    const float k = 0.8f * s;
    sp("oficial/mm_bg.png", branco, 0, s, 5, 5, 164, 181);
    const desenho::Curto chave_mapa("mm:{}", m.dir);
    if (!wanted.contains(chave_mapa.v())) want_map(m.dir);
    for (auto& [id, t] : reveal)
        t -= dt;
    for (const MapFoe& f : m.foes)
        if (f.shot) reveal.insert_or_assign(f.id, 3.0f);

    const auto pic = tex.find(chave_mapa.v());
    const auto calib = cal.find(m.dir);
    if (pic != tex.end() && calib != cal.end()) {
        const auto [escala, cx, cy] = calib->second;
        const Ponto P{cx - escala * m.x, cy - escala * m.z};
        const Ponto C{85.5f * s, 85.5f * s};
        const float theta = m.yaw + std::numbers::pi_v<float>;
        mini_rect = {9 * s, 9 * s, 153 * s, 153 * s};
        // A picture point's place in the window.
        auto tela = [&](Ponto q) {
            return soma(C, gira({(q.x - P.x) * k, (q.y - P.y) * k}, theta));
        };
        auto no_mapa = [&](float wx, float wz) {
            return Ponto{cx - escala * wx, cy - escala * wz};
        };
        auto poe = [&](std::string_view key, const std::array<Ponto, 4>& p) {
            quad({.key = chave(key), .p = p, .cor = branco, .clip = mini_rect});
        };

        const float iw = static_cast<float>(pic->second.w), ih = static_cast<float>(pic->second.h);
        poe(pic->first, {tela({0, 0}), tela({iw, 0}), tela({iw, ih}), tela({0, ih})});

        // A marker at world (wx, wz): its corners turned with the map about its own place.
        auto marca = [&](std::string_view key, float wx, float wz, std::array<Ponto, 4> local) {
            const Ponto q = no_mapa(wx, wz);
            const Ponto r{(q.x - P.x) * k, (q.y - P.y) * k};
            for (Ponto& c : local)
                c = soma(C, gira(soma(r, c), theta));
            poe(key, local);
        };
        // Arrows point along their player's heading.
        auto seta = [&](float yaw) {
            return cantos(5 * k, 11 * k,
                          std::atan2(std::cos(yaw), std::sin(yaw)) + std::numbers::pi_v<float> / 2);
        };
        for (const MapAlly& a : m.allies) {
            if (a.dead)
                marca("oficial/mm_dead.png", a.x, a.z, cantos(6 * k, 6 * k, 0));
            else
                marca("oficial/mm_ally.png", a.x, a.z, seta(a.yaw));
        }
        if (!reveal.empty())
            for (const MapFoe& f : m.foes)
                if (const auto it = reveal.find(f.id); it != reveal.end() && it->second > 0)
                    marca("oficial/mm_red.png", f.x, f.z, seta(f.yaw));

        if (u.font) {
            const float z = 14 * k;
            const float d = 1.5f * s;
            const std::array<Ponto, 8> volta{
                {{d, 0}, {-d, 0}, {0, d}, {0, -d}, {d, d}, {-d, -d}, {d, -d}, {-d, d}}};
            for (const MapLabel& l : m.labels) {
                const Ponto A = tela(no_mapa(l.x, l.z));
                const auto& [rx, ry, rw, rh] = mini_rect;
                if (!(A.x >= rx && A.x <= rx + rw && A.y >= ry && A.y <= ry + rh)) continue;
                const float x0 = A.x - u.font->width(l.text, z) / 2, y0 = A.y - 0.6f * z;
                for (const Ponto& o : volta)
                    text::layout(*u.font, l.text, {0, 0, 0, 1}, u.texts, x0 + o.x, y0 + o.y, z);
                text::layout(*u.font, l.text,
                             l.red ? Cor{1, 48.0f / 255, 48.0f / 255, 1}
                                   : Cor{1, 211.0f / 255, 74.0f / 255, 1},
                             u.texts, x0, y0, z);
            }
        }
        if (!m.no_me) {
            std::array<Ponto, 4> c = cantos(8.5f * k, 17.25f * k, 0);
            for (Ponto& p : c)
                p = soma(C, p);
            poe("oficial/mm_me.png", c);
        }
    }

    sp("oficial/plus.png", branco, 0, s, 131, 165, 14, 14);
    sp("oficial/minus.png", branco, 0, s, 146, 165, 14, 14);
}

} // namespace qz::hud
