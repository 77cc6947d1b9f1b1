/*
 * Reads the character catalog and derives from it what a character wears and what that gear adds
 * up to. equip_of lays the choices over the default parts; helm and zab then resolve the part ids
 * through Catalog::part and sum the numbers found. The pointers that slot and part return point
 * into the Equip or the catalog, so they must not outlive it.
 */
#include "content/chara.h"

#include <cmath>

#include "base/json.h"
#include "base/sat.h"
#include "store/asset.h"

namespace qz::chara {
namespace {

// Adds `v` to a sum of catalog values unless the sum would leave the float range: a value
// that would make it infinite counts as a missing one.
void soma(float& s, float v) {
    if (std::isfinite(s + v)) s += v;
}

} // namespace

const Json* slot(const Equip& e, std::string_view nome) {
    for (const auto& [k, v] : e)
        if (k == nome) return &v;
    return nullptr;
}

const Json* Catalog::part(const Json& id) const {
    std::string chave;
    // A float id keeps its decimal point: 12.0 becomes "12.0" and does not find the key "12".
    if (id.is_string())
        chave = id.get<std::string>();
    else if (id.is_number())
        chave = id.dump(); // integers as plain digits
    else
        return nullptr;
    if (!doc.is_object()) return nullptr;
    auto ps = doc.find("parts");
    if (ps == doc.end() || !ps->is_object()) return nullptr;
    auto p = ps->find(chave);
    if (p == ps->end() || p->is_null()) return nullptr;
    return &*p;
}

Res<Catalog> load_catalog(asset::Assets& a) {
    auto b = a.get_static("/static/game/charas.json");
    if (!b) return err(std::move(b.error()));
    auto j = json::le(*b);
    if (!j) return err(std::move(j.error()));
    // Any JSON that parses is accepted here, even a non-object; part checks the shape at each
    // look-up.
    return Catalog{std::move(*j)};
}

Equip equip_of(const Catalog& c, int64_t id, const Json& overrides) {
    Equip eq;
    if (const Json* ch = c.personagem(id)) {
        auto ps = ch->find("parts");
        if (ps != ch->end() && ps->is_object())
            for (const auto& [k, v] : ps->items())
                eq.emplace_back(k, v);
    }
    if (!overrides.is_object()) return eq;
    for (const auto& [k, v] : overrides.items()) {
        // Values that are neither number nor text are skipped, so a null leaves the default part
        // in place.
        std::string t;
        if (v.is_number())
            t = v.dump();
        else if (v.is_string())
            t = v.get<std::string>();
        else
            continue;
        // "1234:5" becomes "1234"; without a colon, find gives npos and substr keeps the whole
        // text.
        t = t.substr(0, t.find(':'));
        bool trocou = false;
        for (auto& [sk, sv] : eq)
            if (sk == k) {
                // The id is not checked against the catalog: an unknown one still displaces the
                // default, and the slot then adds nothing to the sums.
                sv = t;
                trocou = true;
                break;
            }
        if (!trocou) eq.emplace_back(k, Json(t));
    }
    return eq;
}

HelmInfo helm(const Catalog& c, int64_t id, const Json& overrides) {
    const Equip eq = equip_of(c, id, overrides);
    HelmInfo h;
    for (const auto& [k, v] : eq)
        if (const Json* p = c.part(v)) soma(h.pen, json::numero(*p, "pen").value_or(0));

    // Tested after pen is summed, so a character with a text "glb" keeps that bonus while protect
    // and protTime stay 0.
    const Json* ch = c.personagem(id);
    if (ch) {
        auto g = ch->find("glb");
        if (g != ch->end() && g->is_string()) return h; // whole-body models wear no helmet
    }
    for (const char* s : {"Head", "Facegear", "Beret"}) {
        const Json* v = slot(eq, s);
        const Json* p = v ? c.part(*v) : nullptr;
        if (!p) continue;
        soma(h.protect, json::numero(*p, "protect").value_or(0));
        soma(h.protTime, json::numero(*p, "protTime").value_or(0));
    }
    auto usa = [&](const char* s) {
        const Json* v = slot(eq, s);
        return v && c.part(*v);
    };
    // Facegear adds to the protection above but does not count as a helmet by itself.
    h.helmet = usa("Beret") || usa("Head");
    return h;
}

Efeitos zab(const Catalog& c, const Equip& eq) {
    Efeitos r;
    for (const auto& [slot, peca] : eq) {
        const Json* e = c.part(peca);
        if (!e || !e->is_object()) continue;
        auto z = e->find("zab");
        if (z == e->end() || !z->is_object()) continue;
        for (const auto& [nome, v] : z->items()) {
            if (!v.is_number()) continue;
            const auto f = f32(v.get<double>());
            if (!f) continue;
            // A name seen before keeps its running sum: parts giving 5 and 3 end at 8.
            auto [it, novo] = r.try_emplace(nome, 0.0f);
            soma(it->second, *f);
        }
    }
    return r;
}

} // namespace qz::chara
