/*
 * Reads what a catalog entry says beyond its basic figures: the attachment, the left-hand
 * companion, the scope and the explosion. `ler_ext` hands the "ext" array to `anexo`,
 * `companheira` and `mira`, which each pick their own elements from it and write to different
 * fields of the record. The first two may follow an item id to another catalog entry through
 * `por_item`, and then take the figures from there. `ler_explosao` stands apart and is called for
 * explosive weapons.
 */
#include <algorithm>

#include "base/sat.h"
#include "grupos.h"
#include "ler.h"

namespace qz::weapon {
namespace {

using namespace ler;

Bayonet baioneta(const Json& e) {
    Bayonet b;
    const Json* atk = campo(e, "attack");
    const bool faca = inteiro(campo(e, "type")) == 3;
    // The attack table's figure comes first. The plain "damage" counts only if the entry is itself
    // a knife (type 3); otherwise the default of `Bayonet` stays.
    if (auto d = numero(campo(atk, "AttackDamageA1")))
        b.damage = *d;
    else if (auto d2 = numero(campo(e, "damage")); faca && d2)
        b.damage = *d2;
    b.time = numero(campo(atk, "AttackTimeA1")).value_or(0.5f);
    // A long knife reach on a bayonet would let a rifle stab across a room.
    if (auto r = numero(campo(e, "range")); faca && r) b.range = std::min(*r, 2.5f);
    return b;
}

SubWeapon sub_de(const Json& e, bool bayonet) {
    SubWeapon s;
    if (bayonet) s.bayonet = baioneta(e);
    const Json* ex = campo(e, "explosion");
    s.throw_speed = numero(campo(e, "throwSpeed")).value_or(40);
    s.blast_range = numero(campo(ex, "Explosion_Range")).value_or(5);
    s.blast_slope = numero(campo(ex, "Explosion_EffectiveSlope")).value_or(1);
    const uint32_t mag = contagem(campo(e, "mag")).value_or(0);
    // At least one round, even when the entry gives no magazine or 0.
    s.mag = std::max<uint32_t>(mag, 1);
    const auto max = contagem(campo(e, "max"));
    // As for the main weapon, "max" includes the magazine: 6 with a magazine of 1 leaves 5.
    s.reserve = max && *max > mag ? *max - mag : 0;
    return s;
}

void anexo(const Json& catalogo, const Json& e, const Json& ext, WStats& w) {
    // The first element of a known type decides and ends the search; unknown types are skipped. A
    // silencer is known but leaves `arms` unset, as it brings no weapon of its own.
    for (const Json& el : ext) {
        const std::string tipo = minusculo(campo(el, "Type"));
        std::optional<std::string_view> arms;
        if (tipo == "bayonet")
            arms = "Knife";
        else if (tipo == "grenadelauncher")
            arms = "Grenade";
        else if (tipo == "shotgunlauncher")
            arms = "ShotGun";
        else if (tipo != "silencer")
            continue;
        Ext x;
        x.kind = tipo;
        // The sound is read from the weapon's entry, not from the element or the entry its item id
        // leads to.
        x.fire_sound = minusculo(campo(e, "FireSoundExt"));
        x.arms = arms;
        // Without a readable item id, or with one the catalog does not hold, the attachment is
        // still recorded, but `sub` stays at its default.
        if (auto id = inteiro(campo(el, "ITEMID")))
            if (const Json* sub = por_item(catalogo, *id)) x.sub = sub_de(*sub, tipo == "bayonet");
        w.ext = std::move(x);
        return;
    }
}

void companheira(const Json& catalogo, const Json& e, const Json& ext, WStats& w) {
    const Json* el = nullptr;
    for (const Json& x : ext) {
        const std::string tipo = minusculo(campo(x, "Type"));
        if (tipo.starts_with("dual_left") || tipo.starts_with("dualleft")) {
            el = &x;
            break;
        }
    }
    if (!el) return;
    // Falls back to the weapon's own entry: when the element has no item id, repeats the weapon's,
    // or names an item that is not in the catalog, both hands share one model.
    const Json* esq = &e;
    if (auto id = inteiro(campo(el, "ITEMID")); id && id != inteiro(campo(e, "item")))
        if (const Json* outra = por_item(catalogo, *id)) esq = outra;

    DualLeft d;
    d.model = texto(campo(esq, "model"));
    d.chr = texto(campo(esq, "chr"));
    // Compares addresses, not contents: it asks whether the companion is this very entry, in which
    // case the skin already read is reused.
    if (esq == &e) {
        d.tex_swap = w.tex_swap;
    } else if (const Json* ts = campo(esq, "texSwap"); ts && ts->is_object()) {
        d.tex_swap = swap_of(*esq);
    } else {
        // A companion drawn with the weapon's own model wears the weapon's skin; a missing
        // model compares as null, as the catalog's JSON reads it.
        const Json* m1 = campo(esq, "model");
        const Json* m2 = campo(e, "model");
        const bool iguais = (m1 && !m1->is_null()) ? (m2 && *m1 == *m2) : (!m2 || m2->is_null());
        if (iguais) d.tex_swap = w.tex_swap;
    }
    w.dual_left = std::move(d);
}

// Every trailing `suf` removed.
void sem_sufixo(std::string& s, std::string_view suf) {
    // "x.q8i.q8i" becomes "x". `suf` must not be empty: every string ends with an empty one, so
    // the loop would never finish.
    while (s.ends_with(suf))
        s.resize(s.size() - suf.size());
}

void mira(const Json* ext, WStats& w) {
    // Zoom figures and image are looked up separately, the first match winning for each, so they
    // may come from two different elements.
    const Json* el = nullptr;  // the scope element
    const Json* img = nullptr; // the image element
    bool tres_d = false;
    if (ext && ext->is_array())
        for (const Json& x : *ext) {
            auto nao_zero = [&](const char* k) {
                auto f = numero(campo(x, k));
                return f && *f != 0;
            };
            if (!el && (nao_zero("FovOnZoom") || nao_zero("FovOnScope"))) el = &x;
            if (const Json* st = campo(x, "ScopeType");
                !img && e_texto(st) && !st->get_ref<const std::string&>().empty())
                img = &x;
            tres_d = tres_d || igual(campo(x, "Type"), "3DScope");
        }

    const float fs = numero(campo(el, "FovOnScope")).value_or(0);
    const float fz = numero(campo(el, "FovOnZoom")).value_or(0);
    // The order of preference is "FovOnScope", "FovOnZoom", then 28 for a 3D scope: 0 and 30 give
    // 30. With none of them it is 0.
    w.scope_fov = fs > 0 ? fs : fz > 0 ? fz : tres_d ? 28 : 0;
    w.scope_fov2 = numero(campo(el, "FovOnScope2")).value_or(0);
    const auto niveis = numero(campo(el, "MaxScopeLevel"));
    // A missing level count and a count of 0 both give 1.
    w.scope_levels = std::max<uint32_t>(niveis ? sat_u32(*niveis) : 1, 1);

    if (img) {
        w.has_scope = true;
        const auto k = numero(campo(img, "SubScopeType"));
        w.scope_kind = k ? sat_i32(*k) : -1;
        const Json* falta = campo(img, "ScopeMissing");
        const auto nf = numero(falta);
        // True or a non-zero number marks the image as absent. The weapon keeps its scope and
        // kind, with no image name.
        if ((falta && falta->is_boolean() && falta->get<bool>()) || (nf && *nf != 0)) {
            w.scope_image.reset();
        } else {
            std::string s = texto(campo(img, "ScopeType"));
            sem_sufixo(s, ".q8i");
            sem_sufixo(s, ".Q8I");
            w.scope_image = std::move(s);
        }
    } else if (tres_d) {
        // Reached only if no element names a "ScopeType"; a named image takes precedence over this
        // stock one.
        w.has_scope = true;
        w.scope_image = "Scope_G36C";
        w.scope_kind = 2;
    } else {
        // `scope_fov` from above is left alone, so a weapon can have a zoom and still no scope.
        w.has_scope = false;
        w.scope_image.reset();
        w.scope_kind = -1;
    }
}

} // namespace

// The first entry with this item id wins, and entries without a readable one never match. The
// pointer leads into `catalogo` and lasts only as long as that stays unchanged.
const Json* por_item(const Json& catalogo, int64_t item) {
    const Json* lista = campo(catalogo, "weapons");
    if (!lista || !lista->is_array()) return nullptr;
    for (const Json& x : *lista)
        if (inteiro(campo(x, "item")) == item) return &x;
    return nullptr;
}

void ler_ext(const Json& catalogo, const Json& e, WStats& w) {
    const Json* ext = campo(e, "ext");
    if (ext && ext->is_array()) {
        anexo(catalogo, e, *ext, w);
        companheira(catalogo, e, *ext, w);
    }
    // Called even without an "ext" array, because it also writes the values that mean no scope.
    mira(ext, w);
}

Explosion ler_explosao(const Json& e) {
    Explosion x;
    const Json* meta = campo(e, "meta");
    // A "meta" outside these five leaves `kind` at the default of `Explosion`.
    if (igual(meta, "WeaponSmoke"))
        x.kind = "smoke";
    else if (igual(meta, "WeaponFlash"))
        x.kind = "flash";
    else if (igual(meta, "WeaponWPSmoke"))
        x.kind = "wp";
    else if (igual(meta, "WeaponTouchBomb"))
        x.kind = "touch";
    else if (igual(meta, "WeaponMedicalKit"))
        x.kind = "medkit";
    x.fire_effect = texto(campo(e, "fireEffect"));
    x.damage = numero(campo(e, "damage")).value_or(0);
    const Json* ob = campo(e, "explosion");
    x.range = positivo(campo(ob, "Explosion_Range")).value_or(7);
    x.slope = numero(campo(ob, "Explosion_EffectiveSlope")).value_or(1);
    // A time of 0 is kept, whereas range and throw speed go through the positivity test and fall
    // back to 7 and 18.5.
    x.time = numero(campo(ob, "Explosion_Time")).value_or(2);
    x.throw_speed = positivo(campo(ob, "Throw_Speed")).value_or(18.5f);
    x.effective_time = numero(campo(ob, "EffectiveTime")).value_or(0);
    // With another indicator type the distance keeps its default, even if the entry states one.
    if (igual(campo(ob, "IndicatorType"), "DefaultGrenade"))
        x.indicator_distance = positivo(campo(ob, "IndicatorDistance")).value_or(8);
    return x;
}

} // namespace qz::weapon
