#include "ui/modos.h"

#include <algorithm>
#include <limits>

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

} // namespace

void Modos::zonas(const Json& v) {
    zones.clear();
    if (!v.is_array()) return;
    for (const Json& e : v) {
        if (zones.size() >= settings::partida_max_zonas) break;
        const std::string* n = json::texto(e, "n");
        zones.push_back({.name = n ? *n : "?",
                         .owner = i32(e, "o", -1),
                         .pos = ponto(e, "p"),
                         .radius = json::numero(e, "r").value_or(4),
                         .height = json::numero(e, "h").value_or(1.8f),
                         .progress = json::numero(e, "pr").value_or(0)});
    }
}

Tag tag_de(const Json& e) {
    return {.pos = ponto(e, "p"), .team = i32(e, "team", 0)};
}

} // namespace qz::modos
