// What the late loaders read besides models: a character catalog's first-person camera offsets
// and the late-character selection over remote players. Input: the catalog document, then
// after a NUL the remote players as an array of [name, team, overrides, model present].
#include <algorithm>
#include <climits>
#include <cmath>

#include "base/json.h"
#include "content/bracos.h"
#include "fuzz.h"
#include "match/tarde.h"
#include "match/world.h"

namespace qz::fuzz {

int tarde(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 2);
    auto doc = json::le(p[0]);
    if (!doc) return 0;
    const chara::Catalog cat{std::move(*doc)};

    std::vector<tarde::Remoto> remotos;
    if (p.size() > 1)
        if (auto r = json::le(p[1]); r && r->is_array())
            for (const Json& e : *r) {
                if (!e.is_array() || e.size() != 4 || !e[0].is_string() || remotos.size() >= 64)
                    continue;
                const int64_t team = json::inteiro(e[1]).value_or(0);
                remotos.push_back(
                    {e[0].get<std::string>(),
                     static_cast<int32_t>(std::clamp<int64_t>(team, INT32_MIN, INT32_MAX)), e[2],
                     e[3].is_boolean() && e[3].get<bool>()});
            }
    const auto pedidos = tarde::a_carregar(remotos, {}, {}, cat);
    if (pedidos.size() > remotos.size()) __builtin_trap();
    tarde::Chaves vistas;
    for (const tarde::PedidoChara& r : pedidos) {
        if (!r.pecas.is_object() || !cat.personagem(r.id)) __builtin_trap();
        if (!vistas.insert({r.id, r.team, tarde::pecas_txt(r.pecas)}).second) __builtin_trap();
        const glm::vec3 c = chara::camera_1pv(cat, r.id);
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) __builtin_trap();
    }
    for (const auto& r : remotos)
        if (auto id = world::chara_id(r.chara)) {
            const glm::vec3 c = chara::camera_1pv(cat, *id);
            if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) __builtin_trap();
        }
    return 0;
}

} // namespace qz::fuzz
