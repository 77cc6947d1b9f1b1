// The game server's weapon drops as the session hands them over: one message object, or an
// array of them added in order, each at its own session time; a pickup removes the id of the
// element's "pick".
#include <cmath>
#include <unordered_set>

#include "base/json.h"
#include "base/settings.h"
#include "content/wdrop.h"
#include "fuzz.h"

namespace qz::fuzz {

int wdrop(const uint8_t* data, size_t size) {
    auto doc = json::le(texto(data, size));
    if (!doc) return 0;
    const Json lista = doc->is_array() ? std::move(*doc) : Json::array({std::move(*doc)});
    wdrop::Wdrop d;
    float agora = 0;
    for (const Json& m : lista) {
        d.add(m, agora);
        agora += 0.5f;
        if (const Json* pick = m.is_object() ? json::campo(m, "pick") : nullptr)
            if (auto id = wdrop::num(*pick)) d.remove(*id);
    }
    if (d.itens.size() > settings::wdrop_max) __builtin_trap();
    std::unordered_set<int64_t> ids;
    for (const wdrop::Item& i : d.itens) {
        if (!ids.insert(i.id).second) __builtin_trap();
        if (i.class_ < -99 || i.class_ > 99) __builtin_trap();
        if (!std::isfinite(i.pos.x) || !std::isfinite(i.pos.y) || !std::isfinite(i.pos.z))
            __builtin_trap();
    }
    return 0;
}

} // namespace qz::fuzz
