/*
 * Builds full weapon records from compile-time tables, with no catalog involved. `kit` looks in
 * the table of pistol, grenade, knife and C4, `fixed` in that of the four rifles; both pass
 * through `de`, which finds the row by its key and has `monta` copy it into a fresh `WStats`. The
 * rifles' sounds and the grenade's explosion are not in the rows: `monta` adds them by comparing
 * keys, so renaming a key in a table means renaming it there too. The tables are constant and the
 * caller gets a record of its own.
 */
#include <array>
#include <span>

#include <fmt/format.h>

#include "base/settings.h"
#include "content/weapon/weapon.h"

namespace qz::weapon {
namespace {

// One built-in record's own figures; everything else is the same in all eight (see `monta`).
struct Linha {
    // Views instead of strings let the tables be constexpr. `key` is compared exactly, letter case
    // included. An empty sound in a rifle's row is filled in by `monta`; in the other rows it
    // stays empty.
    std::string_view key, name, model, fire_sound, reload_sound, class_, anim_set;
    // In the rows with an item id its hundred-thousands digit equals `slot`: 202003 goes with slot
    // 2, 407001 with slot 4. C4 has no id, so 0, and sits in slot 6.
    int64_t item;
    uint8_t slot;
    float damage, delay, range, dpd;
    // `reserve` does not include the loaded magazine: the M4A1's 30 and 90 match a catalog entry
    // with "mag" 30 and "max" 120.
    uint32_t mag, reserve;
    bool auto_, melee, mag_left, bullet_left, laser;
    float delay2;
    float rec_v, rec_v_max, rec_h, rec_h_max, dev, cam_sync;
    // ch_min, ch_max, ch_stand, ch_move, ch_move_sit, ch_jump, ch_damage, ch_speed, ch_expand,
    // ch_zoom (expand time 0, contract time 0.4 and no-zoom size 0 in every row)
    std::array<float, 10> ch;
    // Same order as the catalog's four-element "mv"; the C4 row equals the default used there.
    std::array<float, 4> mv;
    bool has_scope;
    std::string_view scope_image; // empty: none
    float scope_fov;
    uint32_t scope_levels;
    // The catalog reader also stores -1 when an entry names no scope kind.
    int32_t scope_kind;
};

// The rifles' sounds follow one pattern: folder, then file stem.
constexpr std::string_view kRifleFire = "sound/weapon/assaultrifle/{}/wm_{}_fire.wav";
constexpr std::string_view kRifleReload = "sound/weapon/assaultrifle/{}/wm_{}_reload.wav";
// Folder and stem are separate because they differ for two rifles: the AK-47 becomes
// sound/weapon/assaultrifle/ak-47/wm_ak47_fire.wav, with "ak-47" as folder and "ak47" in the file
// name.
struct Rifle {
    std::string_view key, pasta, arquivo;
};
// These keys must equal those of `kFixas`; a rifle without a row here would keep the empty sounds
// of its own row.
constexpr Rifle kRifles[] = {{"m4a1", "m4a1", "m4a1"},
                             {"k2", "k2", "k2"},
                             {"ak47", "ak-47", "ak47"},
                             {"aug", "aug-a3", "aug"}};

// clang-format off
constexpr Linha kKit[] = {
    {.key = "k5", .name = "K-5", .model = "Weapon/K5/K5.q8s",
     .fire_sound = "sound/weapon/handgun/k5/wm_k5_fire.wav",
     .reload_sound = "sound/weapon/handgun/k5/wm_k5_reload.wav",
     .class_ = "handgun", .anim_set = "K5", .item = 202003, .slot = 2,
     .damage = 17, .delay = 0.22f, .range = 45, .dpd = 0.75f, .mag = 15, .reserve = 45,
     .auto_ = false, .melee = false, .mag_left = false, .bullet_left = false, .laser = false,
     .delay2 = 0, .rec_v = 2.2f, .rec_v_max = 8.5f, .rec_h = 2.2f, .rec_h_max = 4.4f,
     .dev = 1.9f, .cam_sync = 1.1f,
     .ch = {0.3f, 12, 0.3f, 0.5f, 0.25f, 5.4f, 0.9f, 0.4f, 5, -0.2f}, .mv = {91, 35, 89, 84},
     .has_scope = false, .scope_image = {}, .scope_fov = 50, .scope_levels = 1, .scope_kind = -1},
    {.key = "k400", .name = "K-400", .model = "Weapon/K-400/K-400.q8s",
     .fire_sound = "sound/weapon/throw/k-400/wm_k400_explosion.wav", .reload_sound = {},
     .class_ = "throw", .anim_set = "Common", .item = 407001, .slot = 4,
     .damage = 90, .delay = 1.2f, .range = 7, .dpd = 0.9f, .mag = 1, .reserve = 0,
     .auto_ = false, .melee = false, .mag_left = false, .bullet_left = false, .laser = false,
     .delay2 = 0, .rec_v = 0, .rec_v_max = 0, .rec_h = 0, .rec_h_max = 0, .dev = 0, .cam_sync = 1,
     .ch = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, .mv = {98, 35, 90, 100},
     .has_scope = false, .scope_image = {}, .scope_fov = 0, .scope_levels = 0, .scope_kind = 0},
    {.key = "m7", .name = "M-7", .model = "Weapon/M-7Knife/M-7.q8s",
     .fire_sound = "sound/weapon/melee/m-7/wm_m7_fire.wav", .reload_sound = {},
     .class_ = "knife", .anim_set = "Common", .item = 301001, .slot = 3,
     .damage = 60, .delay = 0.4f, .range = 1.5f, .dpd = 0, .mag = 0, .reserve = 0,
     .auto_ = false, .melee = true, .mag_left = false, .bullet_left = false, .laser = false,
     .delay2 = 1, .rec_v = 0, .rec_v_max = 0, .rec_h = 0, .rec_h_max = 0, .dev = 0, .cam_sync = 1,
     .ch = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, .mv = {98, 35, 98, 100},
     .has_scope = false, .scope_image = {}, .scope_fov = 0, .scope_levels = 0, .scope_kind = 0},
    {.key = "c4", .name = "C4", .model = "Weapon/C4/C4.q8s", .fire_sound = {}, .reload_sound = {},
     .class_ = "c4", .anim_set = "Common", .item = 0, .slot = 6,
     .damage = 0, .delay = 1, .range = 0, .dpd = 0, .mag = 1, .reserve = 0,
     .auto_ = false, .melee = false, .mag_left = false, .bullet_left = false, .laser = false,
     .delay2 = 0, .rec_v = 0, .rec_v_max = 0, .rec_h = 0, .rec_h_max = 0, .dev = 0, .cam_sync = 1,
     .ch = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, .mv = {100, 35, 100, 100},
     .has_scope = false, .scope_image = {}, .scope_fov = 0, .scope_levels = 0, .scope_kind = 0},
};

// Sounds come from kRifles' pattern.
constexpr Linha kFixas[] = {
    {.key = "m4a1", .name = "M4A1", .model = "Weapon/M4A1_Non_Ex/M4_Non_Ext.Q8S",
     .fire_sound = {}, .reload_sound = {},
     .class_ = "assultrifle", .anim_set = "M4A1", .item = 103060, .slot = 1,
     .damage = 26, .delay = 0.072f, .range = 100, .dpd = 0.35f, .mag = 30, .reserve = 90,
     .auto_ = true, .melee = false, .mag_left = true, .bullet_left = true, .laser = false,
     .delay2 = 0, .rec_v = 1.9f, .rec_v_max = 7, .rec_h = 1.9f, .rec_h_max = 3.8f, .dev = 1.6f,
     .cam_sync = 0.8f,
     .ch = {0.5f, 18, 0.6f, 1.1f, 0.55f, 6, 1.2f, 1, 6, -1.5f}, .mv = {83, 34, 81, 76},
     .has_scope = false, .scope_image = {}, .scope_fov = 45, .scope_levels = 1, .scope_kind = -1},
    {.key = "k2", .name = "K-2", .model = "Weapon/K-2/K-2.q8s", .fire_sound = {}, .reload_sound = {},
     .class_ = "assultrifle", .anim_set = "K2", .item = 103004, .slot = 1,
     .damage = 27, .delay = 0.075f, .range = 140, .dpd = 0.25f, .mag = 30, .reserve = 90,
     .auto_ = true, .melee = false, .mag_left = true, .bullet_left = true, .laser = false,
     .delay2 = 0, .rec_v = 1.95f, .rec_v_max = 11, .rec_h = 1.95f, .rec_h_max = 4.2f, .dev = 1.2f,
     .cam_sync = 0.85f,
     .ch = {0.7f, 25, 1, 3.5f, 0.9f, 7, 1.5f, 1.6f, 6, -1.5f}, .mv = {80, 33, 78, 100},
     .has_scope = false, .scope_image = {}, .scope_fov = 0, .scope_levels = 1, .scope_kind = -1},
    {.key = "ak47", .name = settings::rifle_variante_nome, .model = settings::rifle_variante_modelo,
     .fire_sound = {}, .reload_sound = {},
     .class_ = "assultrifle", .anim_set = "AK47", .item = 103119, .slot = 1,
     .damage = 33, .delay = 0.09f, .range = 160, .dpd = 0.25f, .mag = 30, .reserve = 90,
     .auto_ = true, .melee = false, .mag_left = true, .bullet_left = true, .laser = true,
     .delay2 = 0, .rec_v = 2.15f, .rec_v_max = 11, .rec_h = 2, .rec_h_max = 4, .dev = 1.25f,
     .cam_sync = 1,
     .ch = {0.4f, 20, 1, 3.5f, 0.7f, 7, 1.5f, 0.85f, 6, -1.5f}, .mv = {74, 30, 72, 70},
     .has_scope = false, .scope_image = {}, .scope_fov = 30, .scope_levels = 1, .scope_kind = -1},
    {.key = "aug", .name = "AUG A3", .model = "Weapon/AUG-A3/AUG-A3.Q8S",
     .fire_sound = {}, .reload_sound = {},
     .class_ = "assultrifle3", .anim_set = "AUG-A3", .item = 103036, .slot = 1,
     .damage = 28, .delay = 0.07f, .range = 100, .dpd = 0.35f, .mag = 30, .reserve = 120,
     .auto_ = true, .melee = false, .mag_left = false, .bullet_left = false, .laser = true,
     .delay2 = 0, .rec_v = 1.9f, .rec_v_max = 7, .rec_h = 1.6f, .rec_h_max = 2.95f, .dev = 1.3f,
     .cam_sync = 0.825f,
     .ch = {0.6f, 21, 0.45f, 0.8f, 0.4f, 1.6f, 1.2f, 1.3f, 5, -1.5f}, .mv = {84, 35, 82, 77},
     .has_scope = true, .scope_image = "Dotsight_SG550", .scope_fov = 30, .scope_levels = 1,
     .scope_kind = -1},
};
// clang-format on

WStats monta(const Linha& l) {
    // Starts from the defaults of `WStats`: a field that is not assigned below, such as `burst` or
    // `tex_swap`, keeps its default. A new field that differs between weapons therefore needs a
    // column in `Linha` and a line here.
    WStats w;
    w.id = l.key;
    w.name = l.name;
    w.model = l.model;
    w.fire_sound = l.fire_sound;
    w.reload_sound = l.reload_sound;
    // Runs after the row's own sounds are copied, because it replaces them. The keys in `kRifles`
    // are distinct, so one row at most matches; for the pistol, grenade, knife and C4 none does.
    for (const Rifle& r : kRifles)
        if (r.key == l.key) {
            // fmt::runtime puts off the check of the pattern until this call, so a pattern asking
            // for more than these two arguments throws instead of failing to compile.
            w.fire_sound = fmt::format(fmt::runtime(kRifleFire), r.pasta, r.arquivo);
            w.reload_sound = fmt::format(fmt::runtime(kRifleReload), r.pasta, r.arquivo);
        }
    w.class_ = l.class_;
    w.anim_set = l.anim_set;
    // Zero for all built-in records, pistol and knife included, so their kind must be read from
    // `slot`, `class_` or `melee`. A catalog record carries its entry's own type, or 1.
    w.type = 0;
    // A catalog record has at least 1 pellet, so code that reads this field meets both 0 and 1 for
    // single-shot weapons.
    w.pellets = 0;
    w.delay2 = l.delay2;
    w.mag_left = l.mag_left;
    w.bullet_left = l.bullet_left;
    w.has_scope = l.has_scope;
    // The optional stays unset for an empty view, which keeps "no image" distinct from an image
    // whose name is empty.
    if (!l.scope_image.empty()) w.scope_image = std::string(l.scope_image);
    w.scope_kind = l.scope_kind;
    w.scope_fov = l.scope_fov;
    w.scope_levels = l.scope_levels;
    w.laser = l.laser;
    w.item = l.item;
    // The array is read by position and holds plain floats, so two swapped figures in a row would
    // still compile. For the M4A1, 0.5 becomes `ch_min`, 18 `ch_max`, 6 (index 8) `ch_expand` and
    // -1.5 (index 9) `ch_zoom`.
    w.ch_min = l.ch[0];
    w.ch_max = l.ch[1];
    w.ch_stand = l.ch[2];
    w.ch_move = l.ch[3];
    w.ch_move_sit = l.ch[4];
    w.ch_jump = l.ch[5];
    w.ch_damage = l.ch[6];
    w.ch_speed = l.ch[7];
    // The expand and contract times and, below, the no-zoom size are shared constants without a
    // place in the array, so index 8 follows index 7 across them.
    w.ch_expand_time = 0;
    w.ch_contract_time = 0.4f;
    w.ch_expand = l.ch[8];
    w.ch_zoom = l.ch[9];
    w.ch_no_zoom = 0;
    w.mv = l.mv;
    w.damage = l.damage;
    w.delay = l.delay;
    w.range = l.range;
    w.dpd = l.dpd;
    // The same factor `from_catalog` falls back to when an entry has no "helmet".
    w.helmet = 0.85f;
    w.mag = l.mag;
    w.reserve = l.reserve;
    w.rec_v = l.rec_v;
    w.rec_v_max = l.rec_v_max;
    w.rec_h = l.rec_h;
    w.rec_h_max = l.rec_h_max;
    w.rec_h_count = 0;
    w.dev = l.dev;
    w.cam_sync = l.cam_sync;
    w.auto_ = l.auto_;
    w.melee = l.melee;
    w.slot = l.slot;
    // The other built-in weapons keep the default `explosion`. Damage 90, range 7 and slope 0.9
    // repeat the row's `damage`, `range` and `dpd`, so a change to one place must be carried to
    // the other.
    if (l.key == "k400") {
        w.explosion = Explosion{.kind = "frag",
                                .fire_effect = {},
                                .damage = 90,
                                .range = 7,
                                .slope = 0.9f,
                                .time = 0.9f,
                                .throw_speed = 18.5f,
                                .effective_time = 0,
                                .indicator_distance = 8};
    }
    return w;
}

// Takes a span so that one search serves both tables. The record is built only for the row that
// matches, and is returned by value.
std::optional<WStats> de(std::span<const Linha> tabela, std::string_view key) {
    for (const Linha& l : tabela)
        if (l.key == key) return monta(l);
    // An unknown key is an ordinary result, not an error. A key from the other table counts as
    // unknown too: `kit("ak47")` gives none.
    return std::nullopt;
}

} // namespace

// The lookup does not fold letter case, unlike `from_catalog`: "K5" finds nothing, "k5" does.
std::optional<WStats> kit(std::string_view key) {
    return de(kKit, key);
}
std::optional<WStats> fixed(std::string_view key) {
    return de(kFixas, key);
}

} // namespace qz::weapon
