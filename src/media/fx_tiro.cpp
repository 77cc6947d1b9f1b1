// What shots leave: the impact effect and bullet hole, smoke trails and brass casings.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <glm/geometric.hpp>

#include "base/json.h"
#include "media/fx.h"

namespace qz::fx {
namespace {

// Surface kinds of the map with their column in the hit and hole tables; other kinds are
// chosen by what was hit.
constexpr std::array<std::pair<uint32_t, uint32_t>, 19> COLUNAS = {{
    {1, 0},  {2, 1},  {3, 2},  {4, 3},  {5, 4},  {6, 5},  {13, 1}, {14, 1}, {15, 0}, {18, 3},
    {23, 0}, {29, 2}, {30, 5}, {31, 4}, {32, 3}, {35, 5}, {36, 3}, {37, 2}, {39, 2},
}};

const std::string* celula(const std::vector<std::vector<std::string>>& t, size_t linha,
                          size_t col) {
    if (linha >= t.size() || col >= t[linha].size() || t[linha][col].empty()) return nullptr;
    return &t[linha][col];
}

int hexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte written by the two characters at `i`: hexadecimal in either case, or "+" and one
// digit; nothing when the pair is missing or is not that.
std::optional<float> par(const std::string& s, size_t i) {
    if (s.size() < i + 2) return std::nullopt;
    const int a = hexa(s[i]), b = hexa(s[i + 1]);
    if (b < 0) return std::nullopt;
    if (s[i] == '+') return static_cast<float>(b);
    if (a < 0) return std::nullopt;
    return static_cast<float>(a * 16 + b);
}

} // namespace

void Fx::impact(glm::vec3 ponto, glm::vec3 normal, uint32_t superficie, bool personagem,
                uint8_t classe_sup, int64_t classe) {
    if (sem_impactos || !db) return;
    uint32_t col = personagem ? 0 : classe_sup == 2 ? 1 : 2;
    for (const auto& [s, c] : COLUNAS)
        if (s == superficie) col = c;
    const size_t linha = classe < 0 ? 0 : static_cast<size_t>(classe);
    if (const std::string* n = celula(db->hit, linha, col))
        spawn(*n, ponto, normal, false, false, false, 1.0f, 3.0f);
    if (const std::string* n = celula(db->hole, linha, col))
        spawn(*n, ponto + 0.005f * normal, normal, false, false, false, 1.0f, leve ? 6.0f : 12.0f);
}

void Fx::tracer(const std::optional<Json>& cfg, glm::vec3 de, glm::vec3 ate) {
    if (sem_tracos || !cfg) return;
    const std::string* cor = json::texto(*cfg, "BulletSmokeColor");
    const float dist = glm::distance(de, ate);
    if (!cor || !(dist >= 0.5f)) return;
    Strip s;
    const auto longe = json::numero(*cfg, "BulletSmokeEndSpeed");
    s.longe = longe.value_or(100.0f);
    const auto vida = json::numero(*cfg, "BulletSmokeLifeTime");
    s.vida = vida ? *vida * 0.6f : 0.12f;
    const float S = json::numero(*cfg, "BulletSmokeStartSpeed").value_or(0.2f);
    const auto gross = json::numero(*cfg, "BulletSmokeThickness");
    s.grossura = gross ? std::min(*gross, 0.25f) * 0.6f : 0.03f;
    const auto cresce = json::numero(*cfg, "BulletSmokeGrowThickness");
    s.cresce = cresce ? *cresce * 0.6f : 0.12f;
    const auto rep = json::numero(*cfg, "BulletSmokeRepeatTexSize");
    s.repete = rep ? std::max(*rep, 0.1f) : 1.0f;
    s.r = par(*cor, 0).value_or(255) / 255;
    s.g = par(*cor, 2).value_or(255) / 255;
    s.b = par(*cor, 4).value_or(255) / 255;
    s.a = par(*cor, 6).value_or(255) / 255 * 0.75f;
    s.tex = 0;
    s.origem = de;
    s.dir = (ate - de) / dist;
    s.comp = dist;
    s.perto = std::max(S, 0.45f * s.longe);
    s.resta = s.vida;
    strips.push_back(s);
}

void Fx::ejeta(glm::vec3 pos) {
    // Casings live 0.6 s: only a burst past any weapon's rate reaches the cap, and is not shown.
    if (cascas.size() >= kCascasMax) return;
    const float u1 = rng.u();
    const float u2 = rng.u();
    cascas.push_back(
        Casca{.pos = pos, .vel = {0.9f + 0.4f * u1, 0.8f + 0.4f * u2, 0.15f}, .resta = 0.6f});
}

void Fx::passa_strips(float dt, glm::vec3 olho) {
    for (Strip& s : strips) {
        s.idade += dt;
        s.resta -= dt;
    }
    std::erase_if(strips, [](const Strip& s) { return !(s.resta > 0); });
    for (const Strip& s : strips) {
        const float a = std::min(s.perto * s.idade, s.comp);
        const float b = std::min(s.longe * s.idade, s.comp);
        const glm::vec3 N = s.origem + a * s.dir, F = s.origem + b * s.dir;
        const glm::vec3 W =
            unidade(glm::cross(s.dir, olho - F)) * ((s.grossura + s.cresce * s.idade) / 2);
        Q q;
        q.c[0] = N - W;
        q.c[1] = F - W;
        q.c[2] = F + W;
        q.c[3] = N + W;
        q.u0 = 0;
        q.v0 = 0;
        // Repeats per length, at most 1000: a repeat length of 0 (or none) counts as the cap
        // for a strip that has length, and no length is no repeat.
        const float u = (b - a) / s.repete;
        q.u1 = b - a > 0 ? (u < 1000.0f ? u : 1000.0f) : 0.0f;
        q.v1 = 1;
        q.r = s.r;
        q.g = s.g;
        q.b = s.b;
        q.a = s.a * std::max(s.resta / s.vida, 0.0f);
        q.tex = s.tex;
        q_mundo.push_back(q);
    }
}

void Fx::passa_cascas(float dt) {
    for (Casca& c : cascas) {
        c.resta -= dt;
        c.vel.y -= 6 * dt;
        c.pos += c.vel * dt;
    }
    std::erase_if(cascas, [](const Casca& c) { return !(c.resta > 0); });
    constexpr float L = 0.006f;
    for (const Casca& c : cascas) {
        Q q;
        q.c[0] = {c.pos.x - L, c.pos.y + L, c.pos.z};
        q.c[1] = {c.pos.x + L, c.pos.y + L, c.pos.z};
        q.c[2] = {c.pos.x + L, c.pos.y - L, c.pos.z};
        q.c[3] = {c.pos.x - L, c.pos.y - L, c.pos.z};
        q.r = 0.78f;
        q.g = 0.63f;
        q.b = 0.31f;
        q.a = 1;
        q.tex = 2;
        q_fp.push_back(q);
    }
}

} // namespace qz::fx
