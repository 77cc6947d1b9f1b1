// The weapon catalog as the world loader reads it, and the room rules that judge weapons by
// it: every entry's statistics by its "id", "key" and "res", its texture swaps, its facts, and
// each tag rule (merged over its base, with its name patterns) deciding each weapon and the
// primary under the locks, bans and special rules. Input: the weapon catalog, a NUL, the
// tag-rule file, a NUL, a room object.
#include "base/json.h"
#include "content/weapon/weapon.h"
#include "fuzz.h"
#include "match/sala.h"

namespace qz::fuzz {

int armas(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 3);
    const Json cat = documento(p, 0);
    const Json regras_doc = documento(p, 1);
    const sala::Regras sala_r = sala::Regras::da_sala(documento(p, 2));

    std::vector<std::string> chaves = {"m4a1", "k5", "c4", ""};
    if (auto ws = cat.is_object() ? cat.find("weapons") : cat.end();
        ws != cat.end() && ws->is_array())
        for (const Json& e : *ws) {
            if (!e.is_object() || chaves.size() >= 24) continue;
            (void)weapon::swap_of(e);
            for (const char* k : {"id", "key", "res"})
                if (auto v = e.find(k); v != e.end() && v->is_string())
                    chaves.push_back(v->get<std::string>());
        }
    std::vector<sala::Info> infos;
    for (const auto& k : chaves) {
        (void)weapon::from_catalog(cat, k);
        if (auto i = sala::info(&cat, k)) infos.push_back(std::move(*i));
    }

    const sala::Busca busca = [&](std::string_view k) { return sala::info(&cat, k); };
    std::vector<std::optional<Json>> regras = {std::nullopt};
    if (auto rs = regras_doc.is_object() ? regras_doc.find("rules") : regras_doc.end();
        rs != regras_doc.end() && rs->is_array())
        for (const Json& r : *rs)
            if (r.is_object() && regras.size() < 16)
                if (auto id = r.find("id"); id != r.end() && id->is_string())
                    regras.push_back(sala::tag_rule(regras_doc, id->get_ref<const std::string&>()));
    for (const auto& regra : regras)
        for (const auto& w : infos) {
            (void)sala::tag_ok(regra, w);
            (void)sala_r.sp_primaria(regra, w, infos, busca);
        }
    return 0;
}

} // namespace qz::fuzz
