/*
 * Draws icons by measuring distances. icone finds a definition in the built-in table and hands its
 * parts to rasteriza, which turns paths, circles and rectangles into one list of polylines and
 * sets each pixel's alpha by the nearest segment. raster_icon cuts a path at its letters, numeros
 * reads the numbers between them, and comando moves a Caneta that lives for that one path. The
 * table is constant once built, so calls share no changing state.
 */
#include "ui/icone.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace qz::hud {

namespace {

bool letra(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool digito(char c) {
    return c >= '0' && c <= '9';
}

// The numbers of one command's text: a number starts at a digit, "-" or "." and goes on over
// digits and one "."; anything else separates; a piece that does not read is skipped.
std::vector<float> numeros(std::string_view s) {
    // A sign or a second point also ends a number, so "3.6-.9" gives 3.6 and -.9. A skipped piece
    // leaves no gap: the numbers after it move up one place in the command's groups.
    std::vector<float> r;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (!digito(c) && c != '-' && c != '.') {
            ++i;
            continue;
        }
        const size_t ini = i;
        bool ponto = c == '.';
        ++i;
        while (i < s.size()) {
            if (digito(s[i])) {
                ++i;
            } else if (s[i] == '.' && !ponto) {
                ponto = true;
                ++i;
            } else {
                break;
            }
        }
        const std::string_view peca = s.substr(ini, i - ini);
        float v = 0;
        const auto [fim, ec] = std::from_chars(peca.data(), peca.data() + peca.size(), v);
        if (ec == std::errc{} && fim == peca.data() + peca.size() && std::isfinite(v))
            r.push_back(v);
    }
    return r;
}

// The pen of one path: atual is the polyline being drawn, p the current point and inicio the point
// Z returns to. A polyline reaches saida only through fecha.
struct Caneta {
    std::vector<Linha> saida;
    Linha atual;
    Ponto p{0, 0}, inicio{0, 0};

    void fecha() {
        // A lone point has no segment to draw and is dropped. The clear is needed because a
        // moved-from vector has no promised content.
        if (atual.size() >= 2) saida.push_back(std::move(atual));
        atual.clear();
    }
    void move(Ponto q) {
        fecha();
        atual.push_back(q);
        p = inicio = q;
    }
    void linha(Ponto q) {
        if (atual.empty()) atual.push_back(p);
        atual.push_back(q);
        p = q;
    }
};

void arco(Caneta& c, float rx, float ry, float large, float sweep, Ponto fim) {
    const Ponto o = c.p;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0 || (o.x == fim.x && o.y == fim.y)) return c.linha(fim);
    const float x1 = (o.x - fim.x) / 2, y1 = (o.y - fim.y) / 2;
    const float lam = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // Radii too small to span the two points grow until the chord is a diameter: radius 1 over a
    // distance of 4 gives x1 = 2, lam = 4 and a radius of 2.
    if (lam > 1) {
        const float k = std::sqrt(lam);
        rx *= k;
        ry *= k;
    }
    const float rx2 = rx * rx, ry2 = ry * ry;
    const float den = rx2 * y1 * y1 + ry2 * x1 * x1;
    // After that growth the difference is zero in theory and may round below it; the max keeps
    // sqrt from returning NaN.
    float k =
        den > 0 ? std::sqrt(std::max(rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1, 0.0f) / den) : 0.0f;
    // Two centres fit, one on each side of the chord; equal flags take the negative side.
    if ((large == 0) == (sweep == 0)) k = -k;
    const float cx = (o.x + fim.x) / 2 + k * rx * y1 / ry;
    const float cy = (o.y + fim.y) / 2 - k * ry * x1 / rx;
    const float t1 = std::atan2((o.y - cy) / ry, (o.x - cx) / rx);
    const float t2 = std::atan2((fim.y - cy) / ry, (fim.x - cx) / rx);
    float d = t2 - t1;
    constexpr float dois_pi = 2 * std::numbers::pi_v<float>;
    // A full turn is added or removed so that the angle rises when sweep is set and falls
    // otherwise: from 3 to -3 with sweep set, -6 becomes about 0.28.
    if (sweep == 0 && d > 0) d -= dois_pi;
    if (sweep != 0 && d < 0) d += dois_pi;
    for (int i = 1; i <= 24; ++i) {
        const float t = t1 + d * static_cast<float>(i) / 24.0f;
        c.linha({cx + rx * std::cos(t), cy + ry * std::sin(t)});
    }
}

void comando(Caneta& c, char letra_cmd, const std::vector<float>& n) {
    const bool rel = letra_cmd >= 'a';
    const char up = static_cast<char>(rel ? letra_cmd - 32 : letra_cmd);
    // The offset is added to the pen's position at the time of the call, so each group of a
    // relative command starts where the previous group ended.
    auto pt = [&](float x, float y) { return rel ? Ponto{c.p.x + x, c.p.y + y} : Ponto{x, y}; };
    size_t passo = 0;
    switch (up) {
    case 'M':
    case 'L':
        passo = 2;
        break;
    case 'H':
    case 'V':
        passo = 1;
        break;
    case 'C':
        passo = 6;
        break;
    case 'A':
        passo = 7;
        break;
    case 'Z': {
        const Ponto s = c.inicio;
        c.linha(s);
        return;
    }
    default:
        // Leaving here keeps passo from being 0 in the loop below, which would then never end.
        return;
    }
    // Numbers repeat the command in groups of passo, and an incomplete last group is dropped. "M5
    // 13l7-7 7 7" draws to (12, 6) and then to (19, 13).
    for (size_t i = 0; i + passo <= n.size(); i += passo) {
        const float* v = n.data() + i;
        switch (up) {
        case 'M':
            if (i == 0)
                c.move(pt(v[0], v[1]));
            else
                c.linha(pt(v[0], v[1]));
            break;
        case 'L':
            c.linha(pt(v[0], v[1]));
            break;
        case 'H':
            c.linha({rel ? c.p.x + v[0] : v[0], c.p.y});
            break;
        case 'V':
            c.linha({c.p.x, rel ? c.p.y + v[0] : v[0]});
            break;
        case 'C': {
            // The four points are fixed before the first line, because each linha moves c.p. At k
            // = 16 the other weights are 0, so the curve ends exactly at p3.
            const Ponto p0 = c.p, p1 = pt(v[0], v[1]), p2 = pt(v[2], v[3]), p3 = pt(v[4], v[5]);
            for (int k = 1; k <= 16; ++k) {
                const float t = static_cast<float>(k) / 16.0f, u = 1 - t;
                const float a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
                c.linha({a * p0.x + b * p1.x + d * p2.x + e * p3.x,
                         a * p0.y + b * p1.y + d * p2.y + e * p3.y});
            }
            break;
        }
        case 'A':
            arco(c, v[0], v[1], v[3], v[4], pt(v[5], v[6]));
            break;
        default:
            break;
        }
    }
}

struct Def {
    std::string_view nome;
    std::vector<std::string_view> paths;
    std::vector<Circulo> circulos;
    std::vector<Caixa> caixas;
};

// Built once at the first call, even if several threads arrive together, and constant afterwards.
// The views point to string literals, which last as long as the program.
const std::vector<Def>& tabela() {
    static const std::vector<Def> t = {
        {"fire",
         {"M12 2.5c2.2 2 3.2 4.8 3.2 7.6V19H8.8v-8.9C8.8 7.3 9.8 4.5 12 2.5z", "M8.8 15.5h6.4",
          "M8 21.5h8"},
         {},
         {}},
        {"aim", {"M12 2v5M12 17v5M2 12h5M17 12h5"}, {{12, 12, 7, 0}, {12, 12, 1, 1}}, {}},
        {"jump", {"M5 13l7-7 7 7", "M5 19l7-7 7 7"}, {}, {}},
        {"crouch", {"M5 6l7 7 7-7", "M4 19h16"}, {}, {}},
        {"reload", {"M19 12a7 7 0 1 1-2.05-4.95", "M19.5 3.5v4.5H15"}, {}, {}},
        {"nade",
         {"M9 8.5V6.5h4v2", "M13 6.5l5-2.5 1.5 3"},
         {{11, 14.5f, 6, 0}, {18.5f, 9, 1.5f, 0}},
         {}},
        {"kit", {"M9 7V5h6v2", "M12 10v6M9 13h6"}, {}, {{4, 7, 16, 12}}},
        {"knife",
         {"M3.5 20.5l9.5-9.5", "M13 11l7.5-7.5c.6 3.6-.9 7.4-4.5 10.5z", "M10.5 8.5l5 5"},
         {},
         {}},
        {"swap", {"M4 8h14l-3.5-3.5", "M20 16H6l3.5 3.5"}, {}, {}},
        {"c4", {"M8 8V6h8v2", "M7 11h5M7 14h5"}, {{16.5f, 13, 1.4f, 0}}, {{4, 8, 16, 10}}},
        {"ext", {"M16 12h4M8 9V6.5h4V9"}, {}, {{4, 9, 12, 6}}},
        {"use",
         {"M14.5 5.5a4 4 0 0 0-5.3 5.3L3.5 16.5l4 4 5.7-5.7a4 4 0 0 0 5.3-5.3l-2.6 "
          "2.6-2.4-.6-.6-2.4z"},
         {},
         {}},
        {"board",
         {"M5 6h14M5 12h14M5 18h14"},
         {{3, 6, 0.6f, 0}, {3, 12, 0.6f, 0}, {3, 18, 0.6f, 0}},
         {}},
        {"menu", {"M5 7h14M5 12h14M5 17h14"}, {}, {}},
        {"run",
         {"M9 21l2.5-5.5 3 2.5V22", "M11.5 15.5l1.5-6 4 3h3", "M13 9.5l-4.5 1-2 3.5"},
         {{14, 4.5f, 1.8f, 0}},
         {}},
        {"chat", {"M4 5h16v10H9l-4 4v-4H4z", "M8 9.5h8M8 12h5"}, {}, {}},
        {"radio", {"M14 13.5h4M14 16.5h4M6 9l11-5"}, {{8.5f, 15, 2.5f, 0}}, {{3, 9, 18, 12}}},
        {"hand", {"M7 16l-4-4 4-4", "M17 8l4 4-4 4", "M3 12h18"}, {}, {}},
        {"arms",
         {"M17.2 14v7M13.7 17.5h7"},
         {},
         {{3, 4, 7.5f, 7}, {13.5f, 4, 7.5f, 7}, {3, 14, 7.5f, 7}}},
        {"drop", {"M12 3v11", "M7.5 9.5L12 14l4.5-4.5", "M4 20h16"}, {}, {}},
    };
    return t;
}

float dist_seg(Ponto p, Ponto a, Ponto b) {
    const float bx = b.x - a.x, by = b.y - a.y;
    const float l2 = bx * bx + by * by;
    float t = 0;
    // The clamp keeps the nearest point on the segment, which gives strokes their round ends; with
    // a = b, t stays 0. For p (5, 3) and a segment from (0, 0) to (4, 0), 20/16 becomes 1 and the
    // distance is about 3.16.
    if (l2 > 0) t = std::clamp(((p.x - a.x) * bx + (p.y - a.y) * by) / l2, 0.0f, 1.0f);
    const float dx = p.x - (a.x + t * bx), dy = p.y - (a.y + t * by);
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

std::vector<Linha> raster_icon(std::string_view path) {
    Caneta c;
    size_t i = 0;
    while (i < path.size() && !letra(path[i]))
        ++i;
    while (i < path.size()) {
        const char cmd = path[i++];
        const size_t ini = i;
        while (i < path.size() && !letra(path[i]))
            ++i;
        comando(c, cmd, numeros(path.substr(ini, i - ini)));
    }
    // A polyline is otherwise stored by the next M, so the last one needs this call.
    c.fecha();
    return std::move(c.saida);
}

Bytes rasteriza(std::span<const std::string_view> paths, std::span<const Circulo> circulos,
                std::span<const Caixa> caixas) {
    std::vector<Linha> linhas;
    for (std::string_view p : paths)
        for (Linha& l : raster_icon(p))
            linhas.push_back(std::move(l));
    for (const Circulo& k : circulos) {
        Linha l;
        for (int i = 0; i <= 32; ++i) {
            const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / 32.0f;
            l.push_back({k.cx + k.r * std::cos(a), k.cy + k.r * std::sin(a)});
        }
        linhas.push_back(std::move(l));
    }
    for (const Caixa& b : caixas)
        linhas.push_back(
            {{b.x, b.y}, {b.x + b.w, b.y}, {b.x + b.w, b.y + b.h}, {b.x, b.y + b.h}, {b.x, b.y}});

    constexpr uint32_t L = lado_icone;
    Bytes px(size_t{L} * L * 4, 255);
    for (uint32_t py = 0; py < L; ++py)
        for (uint32_t pxi = 0; pxi < L; ++pxi) {
            // Four pixels make one unit, and the distance is measured from the pixel's centre:
            // column 0 lies at 0.125.
            const Ponto p{(static_cast<float>(pxi) + 0.5f) / 4,
                          (static_cast<float>(py) + 0.5f) / 4};
            float d = std::numeric_limits<float>::max();
            for (const Linha& l : linhas)
                for (size_t k = 1; k < l.size(); ++k)
                    d = std::min(d, dist_seg(p, l[k - 1], l[k]));
            for (const Circulo& k : circulos)
                if (k.cheio) {
                    const float dx = p.x - k.cx, dy = p.y - k.cy;
                    d = std::min(d, std::max(std::sqrt(dx * dx + dy * dy) - k.r, 0.0f));
                }
            // The stroke reaches 1 unit from its line and fades across one pixel: alpha is full up
            // to d = 0.875, half at 1 and zero from 1.125. With no shapes, d stays at the largest
            // float and alpha is 0.
            const float a = std::clamp(0.5f + 4 * (1 - d), 0.0f, 1.0f);
            px[(size_t{py} * L + pxi) * 4 + 3] =
                static_cast<uint8_t>(std::min(std::trunc(255 * a), 255.0f));
        }
    return px;
}

Bytes icone(std::string_view nome) {
    if (nome == "fireL") nome = "fire";
    for (const Def& d : tabela())
        if (d.nome == nome) return rasteriza(d.paths, d.circulos, d.caixas);
    return rasteriza({}, {}, {});
}

} // namespace qz::hud
