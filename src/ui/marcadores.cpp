// The mode state's world markers as one coloured triangle list. Main thread; the caller keeps
// the list between frames so that a steady frame reuses its storage.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/modos.h"

namespace qz::modos {
namespace {

constexpr float pi = std::numbers::pi_v<float>;

constexpr Rgba rgb(uint32_t c, float a) {
    return {static_cast<float>((c >> 16) & 0xFF) / 255.0f,
            static_cast<float>((c >> 8) & 0xFF) / 255.0f, static_cast<float>(c & 0xFF) / 255.0f, a};
}

} // namespace

void marcadores(Malha& m, const Modos& o, int64_t team, float t) {
    // Tags: white without a team, red for team 0, blue for team 1.
    constexpr std::array<uint32_t, 3> cores_tag = {0xDFE6F0, 0xFF4A3A, 0x3A8BFF};
    const float pulso = 0.75f + 0.08f * std::sin(4 * t);
    const float c = 0.15f * std::cos(3 * t), s = 0.15f * std::sin(3 * t);
    for (const auto& [id, tag] : o.tags) {
        const uint32_t cor = cores_tag[static_cast<size_t>(std::clamp(tag.team + 1, 0, 2))];
        const glm::vec3 p = tag.pos;
        const float topo = p.y + pulso + 0.21f, base = p.y + pulso - 0.21f;
        tri(m,
            {glm::vec3(p.x - c, topo, p.z + s), {p.x + c, topo, p.z - s}, {p.x + c, base, p.z - s}},
            rgb(cor, 1));
        tri(m,
            {glm::vec3(p.x - c, topo, p.z + s), {p.x + c, base, p.z - s}, {p.x - c, base, p.z + s}},
            rgb(cor, 1));
        anel(m, p + glm::vec3(0, 0.05f, 0), rgb(cor, 0.55f), 0.35f, 0.5f, 0, 2 * pi);
    }

    const float parede_a = (0.05f * std::sin(2 * t) + 0.14f) * 0.9f;
    for (const Zona& z : o.zones) {
        const uint32_t cor = z.owner < 0 ? 0xDFE6F0 : z.owner == team ? 0x3AB0FF : 0xFF4A3A;
        const glm::vec3 p = z.pos;
        const float R = z.radius;
        // The floor disc, as a fan.
        const glm::vec3 meio = p + glm::vec3(0, 0.05f, 0);
        for (int i = 0; i < 48; ++i) {
            const float a0 = 2 * pi * static_cast<float>(i) / 48;
            const float a1 = 2 * pi * static_cast<float>(i + 1) / 48;
            const float r = R - 0.25f;
            tri(m,
                {meio, glm::vec3(meio.x + r * std::cos(a0), meio.y, meio.z - r * std::sin(a0)),
                 glm::vec3(meio.x + r * std::cos(a1), meio.y, meio.z - r * std::sin(a1))},
                rgb(cor, 0.198f));
        }
        parede(m, p, rgb(cor, parede_a), R, 2.6f);
        anel(m, p + glm::vec3(0, 0.06f, 0), rgb(cor, 0.9f), R - 0.4f, R, 0, 2 * pi);
        // The capture arc: how far the progress lies from the owner's value.
        const float alvo = z.owner == 0 ? -1.0f : z.owner == 1 ? 1.0f : 0.0f;
        const float d = z.progress - alvo;
        const float f = std::min(std::abs(d) / (z.owner < 0 ? 1.0f : 2.0f), 1.0f);
        if (f > 0.01f) {
            const uint32_t arco = team == (d >= 0 ? 1 : 0) ? 0x3AB0FF : 0xFF4A3A;
            anel(m, p + glm::vec3(0, 0.07f, 0), rgb(arco, 0.9f), R - 0.6f, R - 0.3f, pi / 2,
                 2 * pi * f);
        }
    }
}

} // namespace qz::modos
