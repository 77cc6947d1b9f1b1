// What the world loader reads of outside documents for the characters and the first-person
// kits, before any fetch: the character list of a match (built-in ones, requests once each, the
// late positions, the cap), the camera offset of every character for both bodies, the index of
// a player's character, and every catalog weapon's kit plan for both arms sets. Input: the
// character catalog, a NUL, the weapon catalog, a NUL, the weapon animation tables, a NUL, the
// other players as an array of [code, team, parts].
#include <algorithm>
#include <climits>
#include <cmath>

#include "base/json.h"
#include "base/settings.h"
#include "content/weapon/weapon.h"
#include "fuzz.h"
#include "match/kit.h"
#include "match/world.h"

namespace qz::fuzz {
namespace {

Json doc_de(const std::vector<std::string_view>& p, size_t i) {
    if (i >= p.size()) return Json();
    auto j = json::le(p[i]);
    return j ? std::move(*j) : Json();
}

} // namespace

int kit(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 4);
    const chara::Catalog cat{doc_de(p, 0)};
    const Json armas = doc_de(p, 1);
    const Json tabelas = doc_de(p, 2);
    const Json jogadores = doc_de(p, 3);

    std::vector<world::CharaReq> outros;
    if (jogadores.is_array())
        for (const Json& e : jogadores) {
            if (!e.is_array() || e.size() != 3 || !e[0].is_string() || outros.size() >= 300)
                continue;
            const int64_t team = json::inteiro(e[1]).value_or(0);
            outros.push_back({e[0].get<std::string>(),
                              static_cast<int32_t>(std::clamp<int64_t>(team, INT32_MIN, INT32_MAX)),
                              e[2]});
        }
    const world::CharaReq eu = outros.empty() ? world::CharaReq{} : outros.front();
    const auto lista = world::lista_personagens(cat, eu, outros);
    if (lista.size() < 2 || lista.size() > settings::personagens_max) __builtin_trap();
    world::Loaded w;
    for (size_t i = 0; i < lista.size(); ++i) {
        const auto& c = lista[i];
        for (bool f : {false, true}) {
            const glm::vec3 cam = world::fps_cam_de(cat, c.id, f);
            if (!std::isfinite(cam.x) || !std::isfinite(cam.y) || !std::isfinite(cam.z))
                __builtin_trap();
        }
        w.chara_index[{c.id, c.team, world::texto_pecas(c.parts)}] = i;
        w.charas.emplace_back();
    }
    for (const auto& r : outros)
        if (w.chara_of(r.code, r.team, r.parts) >= w.charas.size()) __builtin_trap();

    size_t n = 0;
    if (const Json* ws = json::campo(armas, "weapons"); ws && ws->is_array())
        for (const Json& e : *ws) {
            const std::string* id = json::texto(e, "id");
            if (!id || ++n > 24) continue;
            auto s = weapon::from_catalog(armas, *id);
            if (!s) continue;
            for (std::string_view corpo : {"SWAT_Male", "SWAT_Female"}) {
                const world::PlanoKit k = world::plano_kit(&armas, &tabelas, *s, true, corpo);
                if (!k.from_tables && !k.arm_items.empty()) __builtin_trap();
            }
        }
    return 0;
}

} // namespace qz::fuzz
