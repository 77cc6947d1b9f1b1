/*
 * Turns the server's drop messages into items on the ground list and takes them off again by id.
 * `add` checks id, weapon, position, duplicates and list size before it builds anything, so a
 * refused message leaves the list as it was.
 */
#include "content/wdrop.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "base/json.h"
#include "base/num.h"
#include "base/sat.h"
#include "base/settings.h"

namespace qz::wdrop {

std::optional<int64_t> num(const Json& v) {
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        // Capped, because the cast would turn a larger value negative: 2^63 becomes 2^63 - 1.
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) return sat<int64_t>(v.get<double>());
    if (v.is_string()) return decimal<int64_t>(v.get_ref<const std::string&>());
    return std::nullopt;
}

void Wdrop::add(const Json& j, float agora) {
    if (!j.is_object()) return;
    // Stands in for a missing member, so `num` gives none and "ttl" its default; it must outlive
    // the references `membro` returns.
    const Json nada;
    auto membro = [&](std::string_view k) -> const Json& {
        const Json* v = json::campo(j, k);
        return v ? *v : nada;
    };
    const auto id = num(membro("id"));
    const auto w = num(membro("w"));
    const Json* p = json::campo(j, "p");
    if (!id || !w || !p || !p->is_array() || p->size() != 3) return;
    if (std::ranges::any_of(itens, [&](const Item& i) { return i.id == *id; })) return;
    // The server decides how many weapons lie about; a list this long is not a match's.
    if (itens.size() >= settings::wdrop_max) return;

    const float vida = json::numero(membro("ttl")).value_or(15.0f);
    Item it;
    it.id = *id;
    it.weapon = *w;
    // Weapon 407001 gives 407001 / 100000 = 4; the modulo first drops everything from ten millions
    // up.
    it.class_ = (*w % 10'000'000) / 100'000;
    for (int k = 0; k < 3; ++k)
        it.pos[k] = json::numero((*p)[static_cast<size_t>(k)]).value_or(0.0f);
    it.expiry = agora + vida;
    itens.push_back(it);
}

void Wdrop::remove(int64_t id) {
    std::erase_if(itens, [id](const Item& i) { return i.id == id; });
}

} // namespace qz::wdrop
