// The weapon-skin effects document as the game reads it: rows by item id (the item's own and
// its base weapon's), presets and the items' choices, and death-effect records. Input: the
// effects document, then after a NUL the items' choices as one object of item id to choice.
#include <cmath>
#include <memory>
#include <unordered_map>

#include "base/json.h"
#include "base/num.h"
#include "fuzz.h"
#include "match/wfx.h"
#include "match/world.h"

namespace qz::fuzz {
int wfx(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 2);
    auto doc = json::le(p[0]);
    if (!doc) return 0;
    world::Loaded w;
    w.weffects = std::make_shared<const Json>(std::move(*doc));
    auto escolhas = std::make_shared<std::unordered_map<int64_t, Json>>();
    std::vector<int64_t> ids = {0, -1, 1, 10'000'001};
    if (p.size() > 1)
        if (auto e = json::le(p[1]); e && e->is_object())
            for (const auto& [k, v] : e->items())
                if (auto id = decimal<int64_t>(k); id && ids.size() < 64) {
                    (*escolhas)[*id] = v;
                    ids.push_back(*id);
                }
    if (const Json* rows = json::campo(*w.weffects, "w"); rows && rows->is_object())
        for (const auto& [k, v] : rows->items())
            if (auto id = decimal<int64_t>(k); id && ids.size() < 128) ids.push_back(*id);
    w.wfx_itens = std::move(escolhas);

    wfx::Wfx x;
    for (int64_t id : ids) {
        const auto e = x.ent(w, id);
        if (!e) continue;
        if (!std::isfinite(e->num) || (e->v1 && !finito(*e->v1)) || (e->v2 && !finito(*e->v2)))
            __builtin_trap();
        if (e->anexo)
            for (int c = 0; c < 4; ++c)
                if (!finito(glm::vec3(e->anexo->m[c])) || !std::isfinite(e->anexo->m[c][3]))
                    __builtin_trap();
        if (e->tint)
            for (int c = 0; c < 3; ++c)
                if (!((*e->tint)[c] >= 0 && (*e->tint)[c] <= 1)) __builtin_trap();
        // A second look-up answers from the cache with the same entity.
        if (x.ent(w, id)->fx != e->fx) __builtin_trap();
    }
    if (const Json* die = json::campo(*w.weffects, "die"); die && die->is_object())
        for (const auto& [k, v] : die->items()) {
            const auto d = wfx::die_of(*w.weffects, k);
            if (!d) continue;
            if (!std::isfinite(d->r + d->k + d->t + d->d + d->v[0] + d->v[1]) ||
                !finito(glm::vec3(d->c)) || !std::isfinite(d->c.a))
                __builtin_trap();
        }
    return 0;
}

} // namespace qz::fuzz
