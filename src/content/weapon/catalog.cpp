/*
 * Turns one entry of the JSON weapon catalog into a complete `WStats`. `from_catalog` finds the
 * entry by name, then reads it field by field, giving a default to what is missing or unreadable,
 * so once an entry is found a record always results. Whether the entry is explosive is decided
 * once, early, and steers the animation class, delay, slot and explosion data. Some steps build on
 * earlier ones: the magazine size must be known before the reserve, and the skin before the
 * extensions.
 */
#include <algorithm>
#include <cmath>

#include "content/weapon/weapon.h"
#include "grupos.h"
#include "ler.h"

namespace qz::weapon {
namespace {

using namespace ler;

// The entry named by `wanted` (lower-cased): by "id" as written, else "key" or "res" in any
// letter case; the first entry that matches by any of the three wins.
bool nomeia(const Json& e, std::string_view wanted) {
    // An element that is no object is passed over, and the search goes on with the next one.
    if (!e.is_object()) return false;
    return igual(campo(e, "id"), wanted) || igual_minusculo(campo(e, "key"), wanted) ||
           igual_minusculo(campo(e, "res"), wanted);
}

bool explosiva(const Json& e) {
    if (igual(campo(e, "className"), "Throwing")) return true;
    // An empty optional equals no number, so an entry without a readable "type" is explosive by
    // its class name or not at all.
    const auto t = inteiro(campo(e, "type"));
    return t == 4 || t == 5;
}

uint8_t slot_de(const Json& e, bool explosive) {
    const auto t = inteiro(campo(e, "type"));
    if (explosive) {
        const Json* meta = campo(e, "meta");
        // These four go to slot 5 whatever their type: type 4 with "WeaponFlash" gives 5, while
        // type 4 with "WeaponTouchBomb" falls through to 4.
        for (const char* m : {"WeaponSmoke", "WeaponFlash", "WeaponWPSmoke", "WeaponMedicalKit"})
            if (igual(meta, m)) return 5;
        return t == 5 ? 5 : 4;
    }
    if (!t) return 1;
    // Clamped before the cast to eight bits: 0 becomes 1 and 300 becomes 4, where a bare cast
    // would make 44 of it.
    return static_cast<uint8_t>(std::clamp<int64_t>(*t, 1, 4));
}

// "auto" 0 is full-automatic, any other present value is not; without it the class decides.
bool automatica(const Json& e) {
    const Json* a = campo(e, "auto");
    // A null counts as absent and leaves the choice to the class. A value that cannot be read as
    // an integer compares unequal to 0, so it means not automatic.
    if (a && !a->is_null()) return inteiro(a) == 0;
    const Json* c = campo(e, "className");
    return igual(c, "MG") || igual(c, "SMG") || igual(c, "AssaultRifle");
}

void ler_mira(const Json* ch, WStats& w) {
    auto n = [&](const char* k, float d) { return numero(campo(ch, k)).value_or(d); };
    w.ch_min = n("Min", 0.5f);
    // The spread's ceiling: a negative or unbounded one would leave the crosshair (and every
    // shot's spread) wherever the sums took it.
    const float max = n("Max", 18);
    // 25 becomes 18 and -3 becomes 0. Infinity is handled apart and becomes 18; minus infinity and
    // NaN both fail `max > 0` and become 0.
    w.ch_max = std::isfinite(max) ? std::clamp(max, 0.0f, 18.0f) : max > 0 ? 18.0f : 0.0f;
    w.ch_stand = n("Size_Stand", 0.6f);
    w.ch_move = n("Size_Move", 1.1f);
    w.ch_move_sit = n("Size_MoveSit", 0.55f);
    w.ch_jump = n("Size_Jump", 6);
    w.ch_damage = n("Size_Damage", 1.2f);
    w.ch_speed = n("SpeedFactor", 1);
    w.ch_expand_time = n("ExpandTime", 0);
    // Older catalogs spell the key with a lower-case t; it counts only when the other is absent.
    const Json* ct = campo(ch, "ContractTime");
    if (!ct || ct->is_null()) ct = campo(ch, "Contracttime");
    w.ch_contract_time = numero(ct).value_or(0.4f);
    w.ch_expand = n("Expand", 6);
    w.ch_zoom = n("Size_Zoom", 0);
    w.ch_no_zoom = n("Size_NoZoom", 0);
}

void ler_recuo(const Json* rec, WStats& w) {
    // The fallbacks in this function are the recoil figures of the built-in M4A1.
    w.rec_v = numero(campo(rec, "vA")).value_or(1.9f);
    w.rec_v_max = numero(campo(rec, "vMax")).value_or(7);
    w.rec_h = numero(campo(rec, "hA")).value_or(1.9f);
    w.rec_h_max = numero(campo(rec, "hMax")).value_or(3.8f);
    w.rec_h_count = contagem(campo(rec, "hCount")).value_or(0);
    w.dev = numero(campo(rec, "dev")).value_or(1.6f);
}

std::array<float, 4> mv_de(const Json* mv) {
    // A wrong shape discards the whole array, while in an array of four a bad element is replaced
    // alone: [91, 35, null, 84] gives 91, 35, 100, 84.
    if (!mv || !mv->is_array() || mv->size() != 4) return {100, 35, 100, 100};
    std::array<float, 4> r{};
    for (size_t i = 0; i < 4; ++i)
        r[i] = numero(&(*mv)[i]).value_or(100);
    return r;
}

} // namespace

std::optional<WStats> from_catalog(const Json& catalog, std::string_view key) {
    const std::string wanted = utf8_lower(key);
    const Json* lista = campo(catalog, "weapons");
    if (!lista || !lista->is_array()) return std::nullopt;
    // Points into `catalog`, which must stay unchanged while the entry is being read.
    const Json* ep = nullptr;
    for (const Json& x : *lista)
        if (nomeia(x, wanted)) {
            ep = &x;
            break;
        }
    if (!ep) return std::nullopt;
    const Json& e = *ep;

    WStats w;
    const bool explosive = explosiva(e);
    const auto tipo = inteiro(campo(e, "type"));
    const Json* meta = campo(e, "meta");
    // A type 3 entry of class "Throwing" is a thrown weapon, not a knife. The class choice below
    // tests `explosive` before the type for the same reason.
    w.melee = tipo == 3 && !igual(campo(e, "className"), "Throwing");

    w.tex_swap = swap_of(e);
    w.swap_sound = minusculo(campo(e, "SwapSound"));
    const Json* id = campo(e, "id");
    // Without a text "id" the record takes the caller's key as it was given, not the lower-cased
    // form used for the search.
    w.id = e_texto(id) ? texto(id) : std::string(key);
    w.name = texto(campo(e, "name"));
    w.model = texto(campo(e, "model"));
    w.fire_sound = minusculo(campo(e, "FireSound"));
    if (explosive) {
        w.class_ = "throw";
        w.anim_set = "Common";
    } else if (tipo == 2) {
        w.class_ = "handgun";
        w.anim_set = "K5";
    } else if (tipo == 3) {
        w.class_ = "knife";
        w.anim_set = "Common";
    } else {
        w.class_ = "assultrifle";
        w.anim_set = "M4A1";
    }
    w.anims = texto(campo(e, "anims"));
    w.chr = texto(campo(e, "chr"));
    w.linked = texto(campo(e, "linked"));
    w.type = tipo.value_or(1);

    const Json* atk = campo(e, "attack");
    w.damage_a = numero(campo(atk, "AttackDamageA1")).value_or(0);
    w.damage_b = numero(campo(atk, "AttackDamageB1")).value_or(0);
    w.attack_time_a = numero(campo(atk, "AttackTimeA1")).value_or(0);
    w.attack_time_b = numero(campo(atk, "AttackTimeB1")).value_or(0);
    w.class_id = inteiro(campo(e, "classId")).value_or(0);
    w.reload_time = numero(campo(e, "reloadTime")).value_or(0);
    w.load_bullet_time = numero(campo(e, "loadBulletTime")).value_or(0);
    w.delay2 = positivo(campo(e, "delay2")).value_or(1);
    // Each pellet is a ray resolved in the frame: a shotgun of thousands would stall it.
    w.pellets = std::clamp<uint32_t>(contagem(campo(e, "pellets")).value_or(1), 1, 64);
    // "auto" also holds the burst length: 0 is full-automatic, 1 a single shot, and 3 gives a
    // burst of 3 with `auto_` false.
    const uint32_t rajada = contagem(campo(e, "auto")).value_or(0);
    w.burst = rajada > 1 ? rajada : 0;
    w.auto_delay = numero(campo(e, "autoDelay")).value_or(0);
    w.pump = flag(campo(e, "pump"));
    w.cycles = flag(campo(e, "bolt")) || w.pump;
    w.mag = contagem(campo(e, "mag")).value_or(0);
    // Needs `mag` from the line above; a magazine of one is never loaded shell by shell.
    w.shell_reload = inteiro(campo(e, "reloadCount")) == 1 && w.mag > 1;
    w.mag_ready = flag(campo(e, "magReady"));
    w.mag_left = flag(campo(e, "magLeft"));
    w.bullet_left = flag(campo(e, "bulletLeft"));
    w.dual_smg = igual(meta, "WeaponDualSMG");
    w.special_class = w.class_id == 5 || w.class_id == 31;
    w.laser = igual(meta, "WeaponP90Ext") || igual(meta, "WeaponDotLaser");
    // Must come after `tex_swap` is set, because a left-hand companion may copy that skin from
    // `w`.
    ler_ext(catalog, e, w);
    if (explosive) w.explosion = ler_explosao(e);
    w.item = inteiro(campo(e, "item")).value_or(0);

    ler_mira(campo(e, "ch"), w);
    w.mv = mv_de(campo(e, "mv"));

    if (w.melee) {
        const float a = w.damage_a;
        // The attack table's damage wins if positive, then the entry's "damage", then 45.
        w.damage = a > 0 ? a : positivo(campo(e, "damage")).value_or(45);
        w.delay = positivo(campo(e, "delay")).value_or(0.4f);
    } else {
        // No positivity test here: the firing code clamps what it uses.
        w.damage = numero(campo(e, "damage")).value_or(20);
        // An explosive's own "delay" is ignored.
        w.delay = explosive ? 1 : numero(campo(e, "delay")).value_or(0.1f);
    }
    w.range = numero(campo(e, "range")).value_or(100);
    w.dpd = numero(campo(e, "dpd")).value_or(0.3f);
    w.helmet = numero(campo(e, "helmet")).value_or(0.85f);
    const auto max = contagem(campo(e, "max"));
    // "max" counts the magazine too: 120 with a magazine of 30 leaves 90. The comparison comes
    // first because the unsigned subtraction would wrap for a "max" below the magazine.
    w.reserve = max && *max > w.mag ? *max - w.mag : 0;
    ler_recuo(campo(e, "rec"), w);
    w.cam_sync = numero(campo(e, "camSync")).value_or(1);
    w.auto_ = automatica(e);
    w.slot = slot_de(e, explosive);
    return w;
}

} // namespace qz::weapon
