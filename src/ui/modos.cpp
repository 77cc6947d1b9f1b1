#include "ui/modos.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <glm/vec2.hpp>

#include "base/settings.h"

namespace qz::modos {
namespace {

int32_t i32(const Json& o, std::string_view k, int32_t padrao) {
    const auto n = json::inteiro(o, k);
    if (!n) return padrao;
    return static_cast<int32_t>(std::clamp<int64_t>(*n, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Up to three numbers; a missing or non-numeric one reads as 0.
glm::vec3 ponto(const Json& o, std::string_view k) {
    glm::vec3 p(0.0f);
    const Json* v = json::campo(o, k);
    if (!v || !v->is_array()) return p;
    for (size_t i = 0; i < 3 && i < v->size(); ++i)
        p[static_cast<int>(i)] = json::numero((*v)[i]).value_or(0.0f);
    return p;
}

// A zone's owner: an integer team that fits, else none (-1).
int32_t dono(const Json& e) {
    const auto n = json::inteiro(e, "o");
    if (!n || *n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(*n);
}

// The point at the angle of cosine and sine `cs` and radius `r` around `c`, in its horizontal
// plane.
glm::vec3 no_circulo(glm::vec3 c, float r, glm::vec2 cs) {
    return {c.x + r * cs.x, c.y, c.z - r * cs.y};
}

void vertice(Malha& m, glm::vec3 p, Rgba c) {
    m.insert(m.end(), {p.x, p.y, p.z, 0.5f, 0.5f, c[0], c[1], c[2], c[3]});
}

constexpr float volta = 2 * std::numbers::pi_v<float>;
constexpr uint32_t passos_volta = 48;

// Cosine and sine of the 49 step angles of a full turn, the angles a full ring's steps take:
// a frame of many rings (a royale match's ground items) spares its sines.
const std::array<glm::vec2, passos_volta + 1>& passos_da_volta() {
    static const std::array<glm::vec2, passos_volta + 1> t = [] {
        std::array<glm::vec2, passos_volta + 1> r;
        for (uint32_t i = 0; i <= passos_volta; ++i) {
            const float a = 0.0f + volta * static_cast<float>(i) / static_cast<float>(passos_volta);
            r[i] = {std::cos(a), std::sin(a)};
        }
        return r;
    }();
    return t;
}

} // namespace

float progresso(std::optional<float> p) {
    if (!p || !std::isfinite(*p)) return 0;
    return std::clamp(*p, -1.0f, 1.0f);
}

std::string_view Modos::nome_nivel(uint64_t i) const {
    if (i >= levels.size()) return {};
    const auto it = weapon_names.find(levels[i]);
    return it != weapon_names.end() ? std::string_view(it->second) : std::string_view();
}

std::array<float, 4> cor_zona(int64_t owner, int64_t team) {
    if (owner < 0) return cor_neutra;
    return owner == team ? cor_propria : cor_outra;
}

void capture_defenda(const std::vector<Zona>& zs, int64_t team, fmt::memory_buffer& cap,
                     fmt::memory_buffer& def) {
    for (const Zona& z : zs) {
        fmt::memory_buffer& lado = z.owner >= 0 && z.owner == team ? def : cap;
        if (lado.size() > 0) lado.push_back(' ');
        lado.append(z.name);
    }
}

void tri(Malha& m, const std::array<glm::vec3, 3>& c, Rgba cor) {
    for (const glm::vec3& p : c)
        vertice(m, p, cor);
}

void anel(Malha& m, glm::vec3 centro, Rgba cor, float a, float b, float inicio, float arco) {
    const float passos = std::ceil(arco * passos_volta / volta);
    // A NaN, a negative or a zero arc still makes one step; no arc makes more than a full ring.
    const uint32_t n =
        passos >= 1 ? static_cast<uint32_t>(std::min<float>(passos, passos_volta)) : 1;
    const bool inteira = inicio == 0 && arco == volta && n == passos_volta;
    const auto& tab = passos_da_volta();
    // Each step's end angle is the next one's start: one cosine and sine a step.
    const auto angulo = [&](uint32_t i) -> glm::vec2 {
        if (inteira) return tab[i];
        const float t = inicio + arco * static_cast<float>(i) / static_cast<float>(n);
        return {std::cos(t), std::sin(t)};
    };
    glm::vec2 cs0 = angulo(0);
    for (uint32_t i = 0; i < n; ++i) {
        const glm::vec2 cs1 = angulo(i + 1);
        const glm::vec3 a0 = no_circulo(centro, a, cs0), a1 = no_circulo(centro, a, cs1);
        const glm::vec3 b0 = no_circulo(centro, b, cs0), b1 = no_circulo(centro, b, cs1);
        cs0 = cs1;
        tri(m, {b0, b1, a1}, cor);
        tri(m, {b0, a1, a0}, cor);
    }
}

void parede(Malha& m, glm::vec3 base, Rgba cor, float raio, float altura) {
    const glm::vec3 topo = base + glm::vec3(0, altura, 0);
    const auto& tab = passos_da_volta();
    for (uint32_t i = 0; i < passos_volta; ++i) {
        const glm::vec2 t0 = tab[i], t1 = tab[i + 1];
        const glm::vec3 s0 = no_circulo(topo, raio, t0), s1 = no_circulo(topo, raio, t1);
        const glm::vec3 i0 = no_circulo(base, raio, t0), i1 = no_circulo(base, raio, t1);
        tri(m, {s0, s1, i1}, cor);
        tri(m, {s0, i1, i0}, cor);
    }
}

void Modos::zonas(const Json& v) {
    zones.clear();
    if (!v.is_array()) return;
    for (const Json& e : v) {
        if (zones.size() >= settings::partida_max_zonas) break;
        const std::string* n = json::texto(e, "n");
        zones.push_back({.name = n ? *n : "?",
                         .owner = dono(e),
                         .pos = ponto(e, "p"),
                         .radius = json::numero(e, "r").value_or(4),
                         .height = json::numero(e, "h").value_or(1.8f),
                         .progress = progresso(json::numero(e, "pr"))});
    }
}

Tag tag_de(const Json& e) {
    return {.pos = ponto(e, "p"), .team = i32(e, "team", 0)};
}

} // namespace qz::modos
