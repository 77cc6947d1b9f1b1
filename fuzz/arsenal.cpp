// The match's weapons as the world loader derives them from outside documents: the weapon list
// with dual companions, the third-person names and upper-body requests of every weapon (both
// bodies), the loadout under the room rules with the simple-weapon substitution, the kit slots,
// the other players' weapons and the dual-wield versions; and the escape points of a map's
// mission objects. Input: the weapon catalog, a NUL, the weapon animation tables, a NUL, the
// tag-rule file, a NUL, a room object, a NUL, an array of mission objects.
#include "match/arsenal.h"
#include "base/json.h"
#include "fuzz.h"
#include "match/tronco.h"
#include "sim/dino.h"

namespace qz::fuzz {

int arsenal(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 5);
    const Json cat = documento(p, 0);
    const Json tabelas = documento(p, 1);
    const Json regras_doc = documento(p, 2);
    const sala::Regras sala_r = sala::Regras::da_sala(documento(p, 3));
    (void)dino::pontos(documento(p, 4));

    std::vector<std::string> nomes = {"m4a1", "k5", "301080"};
    if (const Json* ws = json::campo(cat, "weapons"); ws && ws->is_array())
        for (const Json& e : *ws)
            for (const char* k : {"id", "key", "res"})
                if (const std::string* v = json::texto(e, k); v && nomes.size() < 40)
                    nomes.push_back(*v);
    const auto lista = world::lista_de_armas(nomes, &cat);

    std::map<std::string, world::WAn> wan;
    std::vector<world::PedidoTronco> pedidos;
    for (const auto& n : lista)
        world::wan_of(cat, tabelas, n, true, wan, pedidos);

    std::optional<Json> regra;
    if (const Json* rs = json::campo(regras_doc, "rules"); rs && rs->is_array() && !rs->empty())
        if (const std::string* id = json::texto(rs->front(), "id"))
            regra = sala::tag_rule(regras_doc, *id);
    const std::vector<std::string> kit(lista.begin(),
                                       lista.begin() + std::min<size_t>(lista.size(), 5));
    const auto l = world::loadout(&cat, lista.empty() ? std::nullopt : std::optional(lista.back()),
                                  kit, sala_r, regra);
    const auto prim = world::primaria(&cat, l.primaria, tabelas, l.primaria_mudou);
    const auto k = world::kit_de(&cat, l, tabelas);
    (void)world::duplas_de(cat, prim, k, l.simples, tabelas);
    (void)world::outros_de(&cat, lista, sala_r, regra);
    return 0;
}

} // namespace qz::fuzz
