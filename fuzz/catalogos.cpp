// The game catalogs as the world loader and the session read them: the character catalog
// (equipment with the player's choices laid over it, helmet values, the equipment effects of
// every worn part, summed per name, and the beret of the player's parts), the item lists and
// effect maps, the tag rules with their base and a room's rules. Input: the catalog document,
// then after a NUL the player's parts document, then after a NUL an item list as link text.
#include <cmath>

#include "base/json.h"
#include "content/chara.h"
#include "content/itens.h"
#include "fuzz.h"
#include "match/sala.h"
#include "match/world.h"

namespace qz::fuzz {

int catalogos(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 3);
    chara::Catalog cat{documento(p, 0)};
    Json partes_do_jogador = documento(p, 1);

    // The characters the catalog names, and a few it does not.
    std::vector<int64_t> ids = {0, -1, 601001};
    if (auto cs = cat.doc.is_object() ? cat.doc.find("charas") : cat.doc.end();
        cs != cat.doc.end() && cs->is_array())
        for (const Json& c : *cs)
            if (c.is_object())
                if (auto i = c.find("id");
                    i != c.end() && i->is_number_integer() && ids.size() < 64)
                    ids.push_back(i->get<int64_t>());
    for (int64_t id : ids) {
        const chara::Equip eq = chara::equip_of(cat, id, partes_do_jogador);
        for (const auto& [slot, peca] : eq)
            (void)cat.part(peca);
        (void)chara::helm(cat, id, partes_do_jogador);
        // The effects go into every weapon's and the player's figures: never past the floats.
        for (const auto& [nome, v] : chara::zab(cat, eq))
            if (!std::isfinite(v)) __builtin_trap();
    }
    (void)world::boina_de(partes_do_jogador);

    (void)itens::da_json(cat.doc);
    (void)itens::tfx_json(cat.doc);
    (void)itens::da_json(partes_do_jogador);
    if (p.size() > 2) (void)itens::lista(p[2]);

    (void)sala::Regras::da_sala(cat.doc);
    (void)sala::tag_rule(cat.doc, "");
    if (auto rs = cat.doc.is_object() ? cat.doc.find("rules") : cat.doc.end();
        rs != cat.doc.end() && rs->is_array())
        for (const Json& r : *rs) {
            if (!r.is_object()) continue;
            if (auto i = r.find("id"); i != r.end() && i->is_string())
                if (auto regra = sala::tag_rule(cat.doc, i->get_ref<const std::string&>()))
                    if (auto off = regra->find("items_off"); off != regra->end())
                        (void)itens::da_json(*off);
            (void)sala::Regras::da_sala(r);
        }
    return 0;
}

} // namespace qz::fuzz
