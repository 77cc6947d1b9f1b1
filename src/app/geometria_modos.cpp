// The translucent world markers of the objective modes, built afresh every frame into reused
// effect batches: kill-confirmed tags and domination zones in one, the battle royale's ground
// items and red zone in another. Main thread.
#include <charconv>
#include <cmath>
#include <numbers>

#include "app/app.h"

namespace qz::app {
namespace {

constexpr float pi = std::numbers::pi_v<float>;

constexpr modos::Rgba rgb(uint32_t c, float a) {
    return {static_cast<float>((c >> 16) & 0xFF) / 255.0f,
            static_cast<float>((c >> 8) & 0xFF) / 255.0f, static_cast<float>(c & 0xFF) / 255.0f, a};
}

// A ground item's colour by its kind letter; any other letter is white.
uint32_t cor_item(char k) {
    switch (k) {
    case 'a':
        return 0x8FD14F;
    case 'g':
        return 0xFF5E5E;
    case 'h':
        return 0x3AA0FF;
    case 's':
        return 0xBBBBBB;
    case 'v':
        return 0x2F6FD0;
    case 'w':
        return 0xFFB547;
    default:
        return 0xFFFFFF;
    }
}

// The item's value as a number (it turns the marker's card); 0 when it is not one.
float valor(std::string_view v) {
    uint64_t n = 0;
    const auto [fim, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    return ec == std::errc() && fim == v.data() + v.size() ? static_cast<float>(n) : 0.0f;
}

// The round's ground items near the eye as spinning cards over a ring, and the red zone's rim.
// The items' models and the safe zone's wall join once the royale round loads models and keeps
// its zone schedule here.
void marcas_royale(modos::Malha& m, const royale::Royale& r, glm::vec3 olho, float t) {
    for (const auto& [id, it] : r.itens) {
        const glm::vec3 p = it.pos;
        if (!(std::abs(p.x - olho.x) <= 80 && std::abs(p.z - olho.z) <= 80)) continue;
        const uint32_t cor = cor_item(it.k);
        const float L = valor(it.v) + 2 * t;
        const float h = p.y + 0.6f + 0.06f * std::sin(p.x + 3 * t);
        const float c = 0.22f * std::cos(L), s = 0.22f * std::sin(L);
        modos::tri(m,
                   {glm::vec3(p.x - c, h + 0.22f, p.z + s),
                    {p.x + c, h + 0.22f, p.z - s},
                    {p.x + c, h - 0.22f, p.z - s}},
                   rgb(cor, 1));
        modos::tri(m,
                   {glm::vec3(p.x - c, h + 0.22f, p.z + s),
                    {p.x + c, h - 0.22f, p.z - s},
                    {p.x - c, h - 0.22f, p.z + s}},
                   rgb(cor, 1));
        modos::anel(m, p + glm::vec3(0, 0.05f, 0), rgb(cor, 0.5f), 0.3f, 0.42f, 0, 2 * pi);
    }
    if (r.red)
        modos::anel(m, {r.red_c.x, olho.y - 1.0f, r.red_c.y}, {1.0f, 0.13f, 0.13f, 0.6f},
                    r.red_r - 0.4f, r.red_r, 0, 2 * pi);
}

void prepara(fx::Batch& b) {
    b.v.clear();
    b.tex = 2;
    b.aditivo = true;
    b.sem_prof = false;
}

} // namespace

void App::mode_geometry() {
    fx::Batch &zonas = lotes_modos[0], &itens = lotes_modos[1];
    prepara(zonas);
    prepara(itens);
    if (!camera_on || !online) return;
    const online::Online& s = *online;
    if (s.modos.active) modos::marcadores(zonas.v, s.modos, s.team, s.now());
    if (s.match_mode == "royale") marcas_royale(itens.v, s.royale, camera_pos, s.now());
}

} // namespace qz::app
