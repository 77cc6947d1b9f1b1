// Weapon statistics: the catalog reader field by field, the attachment, companion, scope and
// explosion groups, the built-in records, and the generated catalog through the fixture server.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>

#include "base/json.h"
#include "content/weapon/weapon.h"

using namespace qz;
using weapon::WStats;

namespace {

// A catalog with the given entries (JSON array text).
Json cat(const char* entries) {
    // Plain text joining, so `entries` must already be a valid JSON array.
    return Json::parse(std::string(R"({"weapons":)") + entries + "}");
}

// The record of `key` in a catalog of the one entry `entry`.
WStats um(const std::string& entry, std::string_view key = "w") {
    auto w = weapon::from_catalog(cat(("[" + entry + "]").c_str()), key);
    // An ASSERT cannot be used in a function that returns a value. The failure is recorded here,
    // and the default record below lets the caller's checks go on without dereferencing an empty
    // optional.
    EXPECT_TRUE(w) << entry;
    return w.value_or(WStats{});
}

struct Caso {
    const char* nome;
    std::string entry;
    std::function<void(const WStats&)> confere;
};

void roda(const std::vector<Caso>& casos) {
    for (const Caso& c : casos) {
        // Names the case in failures from both `um` and the checks.
        SCOPED_TRACE(c.nome);
        c.confere(um(c.entry));
    }
}

TEST(FromCatalog, LookUp) {
    // The requested key is folded to lower case, Í included. "key" and "res" are folded for the
    // comparison as well, while "id" is compared as written. The leading text entry must be
    // skipped without ending the search.
    const Json c = cat(R"([
        "nao e objeto",
        {"id": "AK-X", "key": "Ak-Chave", "name": "A"},
        {"id": "ak-x", "name": "B"},
        {"key": "Sem-Id", "name": "C"},
        {"res": "RES/Ícone", "name": "D"},
        {"id": 7, "key": "sete", "name": "E"}])");
    struct {
        const char* key;
        const char* name; // empty: none
        const char* id;
    } casos[] = {
        {"AK-X", "B", "ak-x"},     // lower-cased key finds the lower-case id, not the upper one
        {"ak-chave", "A", "AK-X"}, // found by "key"; the id stays as the entry writes it
        {"SEM-ID", "C", "SEM-ID"}, // no id: the requested key exactly as given
        {"res/ÍCONE", "D", "res/ÍCONE"},
        {"SETE", "E", "SETE"}, // a non-text id counts as none
        {"nada", "", ""},
        {"", "", ""},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.key);
        auto w = weapon::from_catalog(c, k.key);
        // An empty expected name means that no record may be found.
        ASSERT_EQ(w.has_value(), *k.name != 0);
        if (!w) continue;
        EXPECT_EQ(w->name, k.name);
        EXPECT_EQ(w->id, k.id);
    }
    // The list must be an array. An object keyed by weapon id does not count, nor does a document
    // that is no object.
    for (const char* doc : {R"({"weapons": []})", R"({"weapons": {"w": {}}})", "[]", "null"})
        EXPECT_FALSE(weapon::from_catalog(Json::parse(doc), "w")) << doc;
}

TEST(FromCatalog, Defaults) {
    // These are the values that rejected input falls back to in the cases below: a damage of 1e39
    // ends at 20, and a text ContractTime at 0.4. Changing one default therefore affects several
    // cases.
    const WStats w = um(R"({"id": "w"})");
    EXPECT_EQ(w.id, "w");
    EXPECT_EQ(w.type, 1);
    EXPECT_EQ(w.class_, "assultrifle");
    EXPECT_EQ(w.anim_set, "M4A1");
    EXPECT_EQ(w.slot, 1);
    EXPECT_FLOAT_EQ(w.damage, 20);
    EXPECT_FLOAT_EQ(w.delay, 0.1f);
    EXPECT_FLOAT_EQ(w.delay2, 1);
    EXPECT_EQ(w.pellets, 1u);
    EXPECT_FALSE(w.auto_);
    EXPECT_FALSE(w.melee);
    EXPECT_FALSE(w.explosion);
    EXPECT_FALSE(w.ext);
    EXPECT_FALSE(w.dual_left);
    EXPECT_FALSE(w.has_scope);
    EXPECT_EQ(w.scope_kind, -1);
    EXPECT_EQ(w.scope_levels, 1u);
    EXPECT_EQ(w.mv, (std::array<float, 4>{100, 35, 100, 100}));
    EXPECT_FLOAT_EQ(w.range, 100);
    EXPECT_FLOAT_EQ(w.dpd, 0.3f);
    EXPECT_FLOAT_EQ(w.helmet, 0.85f);
    EXPECT_FLOAT_EQ(w.ch_contract_time, 0.4f);
    EXPECT_FLOAT_EQ(w.ch_max, 18);
    EXPECT_FLOAT_EQ(w.rec_h_max, 3.8f);
    EXPECT_FLOAT_EQ(w.cam_sync, 1);
}

TEST(FromCatalog, Fields) {
    roda({
        {"auto 0: full-automatic, no burst", R"({"id":"w","auto":0})",
         [](const WStats& w) {
             // An integer decides alone: 0 is full-automatic, 3 is a burst of three, 1 is neither.
             // `true` and 0.0 are present but not integers, so they give false and className is
             // not consulted. Only a missing or null value leaves the choice to className, where
             // SMG is automatic and Pistol is not.
             EXPECT_TRUE(w.auto_);
             EXPECT_EQ(w.burst, 0u);
         }},
        {"auto 3: a burst of three", R"({"id":"w","auto":3,"className":"SMG"})",
         [](const WStats& w) {
             EXPECT_FALSE(w.auto_);
             EXPECT_EQ(w.burst, 3u);
         }},
        {"auto 1: neither", R"({"id":"w","auto":1})",
         [](const WStats& w) {
             EXPECT_FALSE(w.auto_);
             EXPECT_EQ(w.burst, 0u);
         }},
        {"auto true", R"({"id":"w","auto":true,"className":"MG"})",
         [](const WStats& w) { EXPECT_FALSE(w.auto_); }},
        {"auto 0.0", R"({"id":"w","auto":0.0})", [](const WStats& w) { EXPECT_FALSE(w.auto_); }},
        {"auto null, SMG", R"({"id":"w","auto":null,"className":"SMG"})",
         [](const WStats& w) { EXPECT_TRUE(w.auto_); }},
        {"no auto, Pistol", R"({"id":"w","className":"Pistol"})",
         [](const WStats& w) { EXPECT_FALSE(w.auto_); }},
        {"knife without damage keys", R"({"id":"w","type":3,"className":"Knife"})",
         [](const WStats& w) {
             // A knife has defaults of its own, damage 45 and delay 0.4, in place of the general
             // 20 and 0.1.
             EXPECT_TRUE(w.melee);
             EXPECT_FLOAT_EQ(w.damage, 45);
             EXPECT_FLOAT_EQ(w.delay, 0.4f);
             EXPECT_EQ(w.slot, 3);
             EXPECT_EQ(w.class_, "knife");
             EXPECT_EQ(w.anim_set, "Common");
             EXPECT_FALSE(w.explosion);
         }},
        {"knife: the attack's damage wins, a bad delay gives 0.4",
         R"({"id":"w","type":3,"attack":{"AttackDamageA1":55},"damage":70,"delay":-1})",
         [](const WStats& w) {
             // Knife damage is taken from the first source that serves: a non-zero AttackDamageA1,
             // then "damage", then 45. Here 55 beats 70, while in the next case 0 lets 70 through.
             EXPECT_FLOAT_EQ(w.damage, 55);
             EXPECT_FLOAT_EQ(w.damage_a, 55);
             EXPECT_FLOAT_EQ(w.delay, 0.4f);
         }},
        {"knife: a zero attack falls to damage",
         R"({"id":"w","type":3,"attack":{"AttackDamageA1":0},"damage":70})",
         [](const WStats& w) { EXPECT_FLOAT_EQ(w.damage, 70); }},
        {"type 4: explosive, delay 1", R"({"id":"w","type":4,"delay":0.7})",
         [](const WStats& w) {
             // The entry's 0.7 is ignored, since type 4 has a fixed delay of 1.
             EXPECT_FLOAT_EQ(w.delay, 1);
             EXPECT_EQ(w.slot, 4);
             EXPECT_EQ(w.class_, "throw");
             EXPECT_EQ(w.anim_set, "Common");
             EXPECT_TRUE(w.explosion);
         }},
        {"type 5: explosive in slot 5", R"({"id":"w","type":5})",
         [](const WStats& w) {
             EXPECT_EQ(w.slot, 5);
             EXPECT_TRUE(w.explosion);
         }},
        {"Throwing flash of type 1",
         R"({"id":"w","type":1,"className":"Throwing","meta":"WeaponFlash"})",
         [](const WStats& w) {
             // className and meta outrank the type: type 1 alone would give slot 1 and no
             // explosion.
             EXPECT_TRUE(w.explosion);
             EXPECT_EQ(w.slot, 5);
         }},
        {"Throwing of type 3 is no knife", R"({"id":"w","type":3,"className":"Throwing"})",
         [](const WStats& w) {
             // The Throwing class is decided before the type 3 rule, which would otherwise make
             // this a knife in slot 3.
             EXPECT_FALSE(w.melee);
             EXPECT_EQ(w.slot, 4);
             EXPECT_EQ(w.class_, "throw");
         }},
        {"Throwing without type", R"({"id":"w","className":"Throwing"})",
         [](const WStats& w) { EXPECT_EQ(w.slot, 4); }},
        {"type -2", R"({"id":"w","type":-2})",
         [](const WStats& w) {
             // The type is stored as read, but the slot is brought into range: -2 gives slot 1,
             // and 7 in the next case gives slot 4.
             EXPECT_EQ(w.slot, 1);
             EXPECT_EQ(w.type, -2);
         }},
        {"type 7", R"({"id":"w","type":7})",
         [](const WStats& w) {
             EXPECT_EQ(w.slot, 4);
             EXPECT_EQ(w.class_, "assultrifle");
             EXPECT_FALSE(w.explosion);
         }},
        {"type 2.0 is not an integer", R"({"id":"w","type":2.0})",
         [](const WStats& w) {
             // A float is not converted even when it is whole. Read as 2, it would have made this
             // a handgun in slot 2.
             EXPECT_EQ(w.type, 1);
             EXPECT_EQ(w.slot, 1);
             EXPECT_EQ(w.class_, "assultrifle");
         }},
        {"type 2: handgun", R"({"id":"w","type":2})",
         [](const WStats& w) {
             EXPECT_EQ(w.class_, "handgun");
             EXPECT_EQ(w.anim_set, "K5");
             EXPECT_EQ(w.slot, 2);
         }},
        {"mag above max", R"({"id":"w","mag":30,"max":20})",
         [](const WStats& w) {
             // The reserve is "max" minus "mag", stopped at 0. Without that stop, 20 - 30 in
             // unsigned arithmetic would wrap to over four billion. A missing "mag" leaves the
             // whole "max" as reserve, and a text "max" counts as none.
             EXPECT_EQ(w.mag, 30u);
             EXPECT_EQ(w.reserve, 0u);
         }},
        {"max without mag", R"({"id":"w","max":90})",
         [](const WStats& w) { EXPECT_EQ(w.reserve, 90u); }},
        {"mag only", R"({"id":"w","mag":30,"max":"120"})",
         [](const WStats& w) { EXPECT_EQ(w.reserve, 0u); }},
        {"counts keep their low 32 bits", R"({"id":"w","mag":4294967297,"max":4294967302})",
         [](const WStats& w) {
             // 4294967297 is 2^32 + 1 and is kept as 1; 4294967302 is 2^32 + 6 and is kept as 6.
             // The reserve is then 6 - 1 = 5.
             EXPECT_EQ(w.mag, 1u);
             EXPECT_EQ(w.reserve, 5u);
         }},
        {"a negative count", R"({"id":"w","mag":-3,"rec":{"hCount":-1}})",
         [](const WStats& w) {
             // Negative counts become 0 and do not go through the low-bits rule, which would turn
             // -3 into 4294967293.
             EXPECT_EQ(w.mag, 0u);
             EXPECT_EQ(w.rec_h_count, 0u);
         }},
        {"pellets 0 and delay2 0", R"({"id":"w","pellets":0,"delay2":0})",
         [](const WStats& w) {
             // A shot has at least one pellet and at most 64, so 0 becomes 1 and 100000 becomes
             // 64. A `delay2` of 0 counts as not given and becomes 1.
             EXPECT_EQ(w.pellets, 1u);
             EXPECT_FLOAT_EQ(w.delay2, 1);
         }},
        {"pellets 8, delay2 0.5", R"({"id":"w","pellets":8,"delay2":0.5})",
         [](const WStats& w) {
             EXPECT_EQ(w.pellets, 8u);
             EXPECT_FLOAT_EQ(w.delay2, 0.5f);
         }},
        {"pellets beyond 64", R"({"id":"w","pellets":100000})",
         [](const WStats& w) { EXPECT_EQ(w.pellets, 64u); }},
        {"shell reload needs more than one cartridge", R"({"id":"w","reloadCount":1,"mag":1})",
         [](const WStats& w) { EXPECT_FALSE(w.shell_reload); }},
        {"shell reload", R"({"id":"w","reloadCount":1,"mag":30})",
         [](const WStats& w) { EXPECT_TRUE(w.shell_reload); }},
        {"reloadCount 1.0", R"({"id":"w","reloadCount":1.0,"mag":30})",
         [](const WStats& w) { EXPECT_FALSE(w.shell_reload); }},
        {"bolt 0 with pump true", R"({"id":"w","bolt":0,"pump":true})",
         [](const WStats& w) {
             // `cycles` is set by either flag. Bolt is 0 here, so it comes from the pump alone;
             // with bolt 2 the same field is set while `pump` stays false.
             EXPECT_TRUE(w.cycles);
             EXPECT_TRUE(w.pump);
         }},
        {"bolt 2 alone", R"({"id":"w","bolt":2})",
         [](const WStats& w) {
             EXPECT_TRUE(w.cycles);
             EXPECT_FALSE(w.pump);
         }},
        {"flags: text and float are false", R"({"id":"w","bolt":"1","pump":1.0,"magLeft":-1})",
         [](const WStats& w) {
             // A flag is true for `true` or a non-zero integer, so -1 counts. The text "1" and the
             // float 1.0 do not, which leaves both sources of `cycles` false.
             EXPECT_FALSE(w.cycles);
             EXPECT_TRUE(w.mag_left);
         }},
        {"mv with three elements", R"({"id":"w","mv":[50,60,70]})",
         [](const WStats& w) {
             // With fewer than four elements the whole array is refused and the default is used,
             // including its 35 in second place.
             EXPECT_EQ(w.mv, (std::array<float, 4>{100, 35, 100, 100}));
         }},
        {"mv with a text and a null", R"({"id":"w","mv":[50,"x",null,60]})",
         [](const WStats& w) {
             // With four elements each one is read by itself, and an unreadable one becomes 100.
             // The second is therefore 100 and not the 35 of the default array.
             EXPECT_EQ(w.mv, (std::array<float, 4>{50, 100, 100, 60}));
         }},
        {"Contracttime when ContractTime is missing", R"({"id":"w","ch":{"Contracttime":0.3}})",
         [](const WStats& w) { EXPECT_FLOAT_EQ(w.ch_contract_time, 0.3f); }},
        {"Contracttime when ContractTime is null",
         R"({"id":"w","ch":{"ContractTime":null,"Contracttime":0.3}})",
         [](const WStats& w) { EXPECT_FLOAT_EQ(w.ch_contract_time, 0.3f); }},
        {"ContractTime wins; a text one is not skipped",
         R"({"id":"w","ch":{"ContractTime":"0.9","Contracttime":0.3,"Max":25}})",
         [](const WStats& w) {
             // The spelling is chosen before the value is read. A text ContractTime is present, so
             // it is chosen, fails as a number and gives the default 0.4; the 0.3 beside it is not
             // tried. Only a missing or null one passes the turn on.
             EXPECT_FLOAT_EQ(w.ch_contract_time, 0.4f);
             EXPECT_FLOAT_EQ(w.ch_max, 18); // the ceiling stays within [0, 18]
         }},
        {"a negative crosshair ceiling", R"({"id":"w","ch":{"Max":-3}})",
         [](const WStats& w) { EXPECT_FLOAT_EQ(w.ch_max, 0); }},
        {"a crosshair ceiling beyond the float range", R"({"id":"w","ch":{"Max":1e300}})",
         [](const WStats& w) { EXPECT_FLOAT_EQ(w.ch_max, 18); }},
        {"a ch that is no object", R"({"id":"w","ch":[1,2],"rec":"x","attack":7})",
         [](const WStats& w) {
             // A group of the wrong shape reads as an empty one, so its fields get their defaults
             // and the rest of the entry is still used.
             EXPECT_FLOAT_EQ(w.ch_min, 0.5f);
             EXPECT_FLOAT_EQ(w.rec_v, 1.9f);
             EXPECT_FLOAT_EQ(w.damage_a, 0);
         }},
        {"sounds lower-cased, name and model not",
         R"({"id":"w","FireSound":"Sound/ÀK/Fire.WAV","SwapSound":"S/Sw.Wav","name":"Ak Ö","model":"W/AK.q8s"})",
         [](const WStats& w) {
             // Lower-casing covers letters beyond ASCII, À to à, and applies to the sound paths
             // only.
             EXPECT_EQ(w.fire_sound, "sound/àk/fire.wav");
             EXPECT_EQ(w.swap_sound, "s/sw.wav");
             EXPECT_EQ(w.name, "Ak Ö");
             EXPECT_EQ(w.model, "W/AK.q8s");
             EXPECT_EQ(w.reload_sound, "");
         }},
        {"a number beyond the float range counts as none",
         R"({"id":"w","damage":1e39,"range":-3.5e38,"dpd":3.4028234e38,"delay":1e-50})",
         [](const WStats& w) {
             // 1e39 and -3.5e38 lie outside the float range of about 3.4028235e38 and fall back to
             // 20 and 100. 3.4028234e38 rounds to exactly FLT_MAX and stays. 1e-50 is too small
             // for a float and becomes 0, which counts as a value, so the delay is 0 and not 0.1.
             EXPECT_FLOAT_EQ(w.damage, 20);
             EXPECT_FLOAT_EQ(w.range, 100);
             EXPECT_EQ(w.dpd, FLT_MAX);
             EXPECT_EQ(w.delay, 0.0f);
         }},
        {"no positivity test on damage and delay", R"({"id":"w","damage":-5,"delay":0})",
         [](const WStats& w) {
             // This holds for guns only: a knife with a negative delay gets 0.4.
             EXPECT_FLOAT_EQ(w.damage, -5);
             EXPECT_FLOAT_EQ(w.delay, 0);
         }},
        {"meta and classId",
         R"({"id":"w","meta":"WeaponDualSMG","classId":31,"item":104001,"texSwap":{"A/B.PNG":"c.png","x":1}})",
         [](const WStats& w) {
             EXPECT_TRUE(w.dual_smg);
             EXPECT_FALSE(w.laser);
             EXPECT_TRUE(w.special_class);
             EXPECT_EQ(w.item, 104001);
             // Keys are lower-cased, replacements keep their spelling, and a member whose value is
             // no text is left out.
             EXPECT_EQ(w.tex_swap, (weapon::Swaps{{"a/b.png", "c.png"}}));
         }},
        {"laser", R"({"id":"w","meta":"WeaponDotLaser","item":1.5,"classId":5.0})",
         [](const WStats& w) {
             EXPECT_TRUE(w.laser);
             // The item must be an integer within the signed range. 1.5 gives 0, and so does
             // 18446744073709551615 in the next case, which would otherwise turn negative.
             EXPECT_EQ(w.item, 0);
             EXPECT_FALSE(w.special_class);
         }},
        {"an item above the signed range", R"({"id":"w","item":18446744073709551615})",
         [](const WStats& w) { EXPECT_EQ(w.item, 0); }},
    });
}

// The attachment, companion, scope and explosion groups.
TEST(FromCatalog, ExtGroups) {
    // A case holds a whole array because an attachment's ITEMID is looked up among the "item"
    // numbers of the other entries in the same catalog.
    struct C {
        const char* nome;
        const char* entries; // the weapon is the first entry, key "w"
        std::function<void(const WStats&)> confere;
    };
    const C casos[] = {
        {"silencer before bayonet",
         R"([{"id":"w","FireSoundExt":"S/Ext.WAV","ext":[{"Type":"Silencer"},{"Type":"Bayonet","ITEMID":301001}]},
             {"id":"b","item":301001,"type":3}])",
         [](const WStats& w) {
             // One attachment is kept. The silencer stands first, so the bayonet adds no `sub`,
             // although its ITEMID does name an entry.
             ASSERT_TRUE(w.ext);
             EXPECT_EQ(w.ext->kind, "silencer");
             EXPECT_EQ(w.ext->fire_sound, "s/ext.wav");
             EXPECT_FALSE(w.ext->arms);
             EXPECT_FALSE(w.ext->sub);
         }},
        {"grenade launcher",
         R"([{"id":"w","ext":[{"Type":"scope"},{"Type":"GrenadeLauncher","ITEMID":408001}]},
             {"id":"g","item":408001,"mag":1,"max":5,"throwSpeed":33,"explosion":{"Explosion_Range":4.5}}])",
         [](const WStats& w) {
             ASSERT_TRUE(w.ext && w.ext->sub);
             EXPECT_EQ(w.ext->kind, "grenadelauncher");
             EXPECT_EQ(w.ext->arms, "Grenade");
             EXPECT_EQ(w.ext->sub->mag, 1u);
             // Counted as for a weapon: 5 - 1 = 4.
             EXPECT_EQ(w.ext->sub->reserve, 4u);
             EXPECT_FLOAT_EQ(w.ext->sub->throw_speed, 33);
             EXPECT_FLOAT_EQ(w.ext->sub->blast_range, 4.5f);
             EXPECT_FLOAT_EQ(w.ext->sub->blast_slope, 1);
             EXPECT_FALSE(w.ext->sub->bayonet);
         }},
        {"shotgun launcher of an entry without mag",
         R"([{"id":"w","ext":[{"Type":"SHOTGUNLAUNCHER","ITEMID":406001}]},{"id":"s","item":406001,"max":6}])",
         [](const WStats& w) {
             ASSERT_TRUE(w.ext && w.ext->sub);
             EXPECT_EQ(w.ext->arms, "ShotGun");
             // The magazine of 1 is a default that is not taken off the reserve, so all 6 rounds
             // stay there and not 5.
             EXPECT_EQ(w.ext->sub->mag, 1u);
             EXPECT_EQ(w.ext->sub->reserve, 6u);
             EXPECT_FLOAT_EQ(w.ext->sub->throw_speed, 40);
             EXPECT_FLOAT_EQ(w.ext->sub->blast_range, 5);
         }},
        {"bayonet of a knife entry",
         R"([{"id":"w","ext":[{"Type":"Bayonet","ITEMID":301001}]},{"id":"b","item":301001,"type":3,"damage":60}])",
         [](const WStats& w) {
             ASSERT_TRUE(w.ext && w.ext->sub && w.ext->sub->bayonet);
             EXPECT_EQ(w.ext->arms, "Knife");
             // The damage comes from the knife entry. Time and reach have no source in it and take
             // their defaults of 0.5 and 1.5.
             EXPECT_FLOAT_EQ(w.ext->sub->bayonet->damage, 60);
             EXPECT_FLOAT_EQ(w.ext->sub->bayonet->time, 0.5f);
             EXPECT_FLOAT_EQ(w.ext->sub->bayonet->range, 1.5f);
         }},
        {"bayonet of a type 1 entry",
         R"([{"id":"w","ext":[{"Type":"Bayonet","ITEMID":301001}]},{"id":"b","item":301001,"type":1,"damage":60,"range":1.2}])",
         [](const WStats& w) {
             // An entry that is no knife lends neither damage nor reach: its 60 and 1.2 are
             // ignored in favour of 50 and 1.5.
             EXPECT_FLOAT_EQ(w.ext->sub->bayonet->damage, 50);
             EXPECT_FLOAT_EQ(w.ext->sub->bayonet->range, 1.5f);
         }},
        {"bayonet reach below the cap",
         R"([{"id":"w","ext":[{"Type":"Bayonet","ITEMID":301001}]},{"id":"b","item":301001,"type":3,"range":1.2}])",
         [](const WStats& w) { EXPECT_FLOAT_EQ(w.ext->sub->bayonet->range, 1.2f); }},
        {"bayonet reach capped, attack figures win",
         R"([{"id":"w","ext":[{"Type":"Bayonet","ITEMID":301001}]},
             {"id":"b","item":301001,"type":3,"range":9,"damage":60,"attack":{"AttackDamageA1":-4,"AttackTimeA1":0.3}}])",
         [](const WStats& w) {
             // A reach of 9 is cut to 2.5. The attack's -4 still beats the damage of 60, so the
             // attack figure is not required to be positive.
             EXPECT_FLOAT_EQ(w.ext->sub->bayonet->range, 2.5f);
             EXPECT_FLOAT_EQ(w.ext->sub->bayonet->damage, -4);
             EXPECT_FLOAT_EQ(w.ext->sub->bayonet->time, 0.3f);
         }},
        {"an ITEMID that names no entry", R"([{"id":"w","ext":[{"Type":"Bayonet","ITEMID":999}]}])",
         [](const WStats& w) {
             // The attachment itself is kept when its ITEMID leads nowhere. Callers must test
             // `sub` separately from `ext`.
             ASSERT_TRUE(w.ext);
             EXPECT_FALSE(w.ext->sub);
         }},
        {"a text ITEMID",
         R"([{"id":"w","ext":[{"Type":"Bayonet","ITEMID":"301001"}]},{"id":"b","item":301001}])",
         [](const WStats& w) { EXPECT_FALSE(w.ext->sub); }},
        {"no known attachment", R"([{"id":"w","ext":[{"Type":"Scope"},{"Type":7},"x"]}])",
         [](const WStats& w) { EXPECT_FALSE(w.ext); }},
        {"companion Dual_Left_X of another entry with its own skin",
         R"([{"id":"w","item":202050,"model":"M.q8s","texSwap":{"T":"w"},"ext":[{"Type":"Dual_Left_X","ITEMID":202051}]},
             {"id":"e","item":202051,"model":"L.q8s","chr":"esq","texSwap":{"U":"e"}}])",
         [](const WStats& w) {
             // A companion is recognised by how its Type begins, in any letter case: "dual_left"
             // or "dualleft", with anything after it. "xdual_left" has the word in the wrong place
             // and fails.
             ASSERT_TRUE(w.dual_left);
             EXPECT_EQ(w.dual_left->model, "L.q8s");
             EXPECT_EQ(w.dual_left->chr, "esq");
             // The companion's own skin stays as it is and is not mixed with the weapon's {"t",
             // "w"}.
             EXPECT_EQ(w.dual_left->tex_swap, (weapon::Swaps{{"u", "e"}}));
         }},
        {"companion DUALLEFTY naming the weapon itself",
         R"([{"id":"w","item":202050,"model":"M.q8s","chr":"c","texSwap":{"T":"w"},"ext":[{"Type":"DUALLEFTY","ITEMID":202050}]}])",
         [](const WStats& w) {
             ASSERT_TRUE(w.dual_left);
             EXPECT_EQ(w.dual_left->model, "M.q8s");
             EXPECT_EQ(w.dual_left->chr, "c");
             EXPECT_EQ(w.dual_left->tex_swap, (weapon::Swaps{{"t", "w"}}));
         }},
        {"xdual_left does not qualify", R"([{"id":"w","ext":[{"Type":"xdual_left"}]}])",
         [](const WStats& w) { EXPECT_FALSE(w.dual_left); }},
        {"companion without skin and another model",
         R"([{"id":"w","item":1,"model":"M.q8s","texSwap":{"T":"w"},"ext":[{"Type":"dual_left","ITEMID":2}]},
             {"id":"e","item":2,"model":"L.q8s"}])",
         [](const WStats& w) { EXPECT_TRUE(w.dual_left->tex_swap.empty()); }},
        {"companion without skin and the same model",
         R"([{"id":"w","item":1,"model":"M.q8s","texSwap":{"T":"w"},"ext":[{"Type":"dual_left","ITEMID":2}]},
             {"id":"e","item":2,"model":"M.q8s"}])",
         [](const WStats& w) {
             // Without a skin of its own the companion takes the weapon's, but only when both use
             // the same model, because the swaps name that model's textures.
             EXPECT_EQ(w.dual_left->tex_swap, (weapon::Swaps{{"t", "w"}}));
         }},
        {"companion and weapon both without model",
         R"([{"id":"w","item":1,"texSwap":{"T":"w"},"ext":[{"Type":"dual_left","ITEMID":2}]},{"id":"e","item":2}])",
         [](const WStats& w) {
             EXPECT_EQ(w.dual_left->model, "");
             // Two missing models are both "" and so count as the same model.
             EXPECT_EQ(w.dual_left->tex_swap, (weapon::Swaps{{"t", "w"}}));
         }},
        {"companion ITEMID naming nothing: the weapon itself",
         R"([{"id":"w","item":1,"model":"M.q8s","texSwap":{"T":"w"},"ext":[{"Type":"dual_left","ITEMID":9}]}])",
         [](const WStats& w) {
             // When ITEMID names no entry the weapon itself stands in, so the companion gets its
             // model and its skin.
             EXPECT_EQ(w.dual_left->model, "M.q8s");
             EXPECT_EQ(w.dual_left->tex_swap, (weapon::Swaps{{"t", "w"}}));
         }},
        {"scope element with FovOnScope, image suffixes removed",
         R"([{"id":"w","ext":[{"Type":"Silencer","FovOnZoom":0},
             {"FovOnZoom":0,"FovOnScope":30,"ScopeType":"Scope/Img.q8i.q8i","SubScopeType":3.7,"MaxScopeLevel":3,"FovOnScope2":12}]}])",
         [](const WStats& w) {
             // The silencer's zero FovOnZoom does not make it the scope element, so the figures
             // come from the second one, which has FovOnScope 30.
             EXPECT_TRUE(w.has_scope);
             EXPECT_FLOAT_EQ(w.scope_fov, 30);
             EXPECT_FLOAT_EQ(w.scope_fov2, 12);
             // The suffix is removed repeatedly, not once: "Scope/Img.q8i.q8i" loses both.
             // SubScopeType 3.7 is cut to 3.
             EXPECT_EQ(w.scope_image, "Scope/Img");
             EXPECT_EQ(w.scope_kind, 3);
             EXPECT_EQ(w.scope_levels, 3u);
         }},
        {"only a 3DScope element", R"([{"id":"w","ext":[{"Type":"3DScope"}]}])",
         [](const WStats& w) {
             EXPECT_TRUE(w.has_scope);
             // A bare 3DScope element brings a complete set of defaults: this image, kind 2 and a
             // field of view of 28.
             EXPECT_EQ(w.scope_image, "Scope_G36C");
             EXPECT_EQ(w.scope_kind, 2);
             EXPECT_FLOAT_EQ(w.scope_fov, 28);
         }},
        {"3dscope in lower case is no scope", R"([{"id":"w","ext":[{"Type":"3dscope"}]}])",
         [](const WStats& w) {
             // This Type is compared byte for byte, unlike the attachment types, which match in
             // any letter case.
             EXPECT_FALSE(w.has_scope);
             EXPECT_FALSE(w.scope_image);
             EXPECT_EQ(w.scope_kind, -1);
             EXPECT_FLOAT_EQ(w.scope_fov, 0);
         }},
        {"ScopeMissing true with FovOnZoom 45",
         R"([{"id":"w","ext":[{"FovOnZoom":45,"ScopeType":"S","ScopeMissing":true}]}])",
         [](const WStats& w) {
             // A missing scope image removes only the picture. The weapon still counts as scoped
             // and keeps its field of view.
             EXPECT_TRUE(w.has_scope);
             EXPECT_FALSE(w.scope_image);
             EXPECT_FLOAT_EQ(w.scope_fov, 45);
         }},
        {"ScopeMissing false, mixed suffixes",
         R"([{"id":"w","ext":[{"ScopeType":"C.Q8I.q8i","ScopeMissing":false,"SubScopeType":"1"}]}])",
         [](const WStats& w) {
             // Suffixes go in any letter case, so "C.Q8I.q8i" ends as "C". The text "1" is no
             // number, which leaves the kind at -1.
             EXPECT_EQ(w.scope_image, "C");
             EXPECT_EQ(w.scope_kind, -1);
         }},
        {"an empty ScopeType is skipped; a 3D scope fills the fov",
         R"([{"id":"w","ext":[{"ScopeType":""},{"Type":"3DScope"},{"ScopeType":"D.q8i","ScopeMissing":1,"SubScopeType":-1e12}]}])",
         [](const WStats& w) {
             // The values come from different elements. The empty ScopeType is passed over, the
             // third element supplies the kind and, through ScopeMissing 1, removes the image, and
             // the 3DScope supplies 28 for the field of view.
             EXPECT_TRUE(w.has_scope);
             EXPECT_FALSE(w.scope_image);
             // -1e12 is held at the lowest 32-bit value. Converting an out-of-range float to an
             // integer directly would be undefined behaviour in C++.
             EXPECT_EQ(w.scope_kind, INT32_MIN);
             EXPECT_FLOAT_EQ(w.scope_fov, 28);
         }},
        {"scope levels truncated and raised to 1",
         R"([{"id":"w","ext":[{"FovOnZoom":-20,"MaxScopeLevel":-2}]}])",
         [](const WStats& w) {
             EXPECT_EQ(w.scope_levels, 1u);
             EXPECT_FLOAT_EQ(w.scope_fov, 0);
         }},
        {"scope element found by FovOnZoom",
         R"([{"id":"w","ext":[{"MaxScopeLevel":4},{"FovOnZoom":40,"MaxScopeLevel":2.9}]}])",
         [](const WStats& w) {
             // The first element has no field of view, so its level 4 is ignored. The second one's
             // 2.9 is cut to 2.
             EXPECT_EQ(w.scope_levels, 2u);
             EXPECT_FLOAT_EQ(w.scope_fov, 40);
             // A field of view alone does not make a scope; that takes a ScopeType or a 3DScope
             // element.
             EXPECT_FALSE(w.has_scope);
         }},
        {"explosive without explosion object", R"([{"id":"w","type":4,"damage":80}])",
         [](const WStats& w) {
             // An explosive has an explosion record even when the entry has no such object. The
             // damage is then the weapon's 80, and the other figures are defaults.
             ASSERT_TRUE(w.explosion);
             const weapon::Explosion& x = *w.explosion;
             EXPECT_EQ(x.kind, "frag");
             EXPECT_FLOAT_EQ(x.damage, 80);
             EXPECT_FLOAT_EQ(x.range, 7);
             EXPECT_FLOAT_EQ(x.slope, 1);
             EXPECT_FLOAT_EQ(x.time, 2);
             EXPECT_FLOAT_EQ(x.throw_speed, 18.5f);
             EXPECT_FLOAT_EQ(x.effective_time, 0);
             EXPECT_FLOAT_EQ(x.indicator_distance, 0);
         }},
        {"default grenade indicator without distance",
         R"([{"id":"w","type":4,"meta":"WeaponSmoke","fireEffect":"Fx/A","explosion":{"IndicatorType":"DefaultGrenade","Explosion_Range":-1,"Throw_Speed":0,"Explosion_Time":0}}])",
         [](const WStats& w) {
             const weapon::Explosion& x = *w.explosion;
             EXPECT_EQ(x.kind, "smoke");
             EXPECT_EQ(x.fire_effect, "Fx/A");
             // The default indicator without a distance of its own gets 8, while without that
             // indicator type the distance is 0. A given distance such as the 12 in the next case
             // wins.
             EXPECT_FLOAT_EQ(x.indicator_distance, 8);
             // A range of -1 and a throw speed of 0 are refused and give 7 and 18.5. A time of 0
             // is accepted and does not become the default 2.
             EXPECT_FLOAT_EQ(x.range, 7);
             EXPECT_FLOAT_EQ(x.throw_speed, 18.5f);
             EXPECT_FLOAT_EQ(x.time, 0);
         }},
        {"explosion figures",
         R"([{"id":"w","className":"Throwing","meta":"WeaponTouchBomb","explosion":{"IndicatorType":"DefaultGrenade","IndicatorDistance":12,"Explosion_Range":4,"Explosion_EffectiveSlope":0.5,"EffectiveTime":3,"Throw_Speed":25}}])",
         [](const WStats& w) {
             const weapon::Explosion& x = *w.explosion;
             EXPECT_EQ(x.kind, "touch");
             EXPECT_FLOAT_EQ(x.indicator_distance, 12);
             EXPECT_FLOAT_EQ(x.range, 4);
             EXPECT_FLOAT_EQ(x.slope, 0.5f);
             EXPECT_FLOAT_EQ(x.effective_time, 3);
             EXPECT_FLOAT_EQ(x.throw_speed, 25);
         }},
    };
    for (const C& c : casos) {
        SCOPED_TRACE(c.nome);
        // `um` does not fit here because it wraps a single entry, and these cases need several.
        auto w = weapon::from_catalog(cat(c.entries), "w");
        ASSERT_TRUE(w);
        c.confere(*w);
    }
    // Type 5 makes sure that there is an explosion record to read the kind from. A meta that is
    // not recognised gives "frag".
    const char* metas[][2] = {{"WeaponFlash", "flash"},
                              {"WeaponWPSmoke", "wp"},
                              {"WeaponMedicalKit", "medkit"},
                              {"Other", "frag"}};
    for (auto [meta, kind] : metas)
        EXPECT_EQ(um(std::string(R"({"id":"w","type":5,"meta":")") + meta + "\"}").explosion->kind,
                  kind);
}

TEST(FromCatalog, LeavesTheCatalogAlone) {
    const Json c =
        cat(R"([{"id":"w","ext":[{"Type":"Bayonet","ITEMID":2}],"texSwap":{"A":"b"}},{"item":2}])");
    // Copied before the call, which then goes through the attachment lookup and the lower-casing
    // of the "A" key. Both must work on copies, because other lookups read the same catalog.
    const Json copia = c;
    ASSERT_TRUE(weapon::from_catalog(c, "W"));
    EXPECT_EQ(c, copia);
}

TEST(SwapOf, TextMembersInOrder) {
    // The members come out in document order, z, rmask, b, which is not alphabetical. The order
    // matters because a texture lookup takes the first matching pair.
    EXPECT_EQ(weapon::swap_of(
                  Json::parse(R"({"texSwap":{"Z/Ä.PNG":"X.png","rmask:A":"m","n":null,"b":"y"}})")),
              (weapon::Swaps{{"z/ä.png", "X.png"}, {"rmask:a", "m"}, {"b", "y"}}));
    // A "texSwap" that is an array, or an entry that is no object, gives an empty list and no
    // error.
    EXPECT_TRUE(weapon::swap_of(Json::parse(R"({"texSwap":["a","b"]})")).empty());
    EXPECT_TRUE(weapon::swap_of(Json::parse("[1]")).empty());
}

TEST(Builtin, KitAndFixedKeysNeverCross) {
    // The two tables share no key, so callers may ask them in either order and get the same
    // record.
    for (const char* k : {"k5", "k400", "m7", "c4"}) {
        EXPECT_TRUE(weapon::kit(k)) << k;
        EXPECT_FALSE(weapon::fixed(k)) << k;
    }
    for (const char* k : {"m4a1", "k2", "ak47", "aug"}) {
        EXPECT_TRUE(weapon::fixed(k)) << k;
        EXPECT_FALSE(weapon::kit(k)) << k;
    }
    // Keys must match exactly: no folding, no trimming and no prefix match. This differs from the
    // catalog lookup, which folds the requested key.
    for (const char* k : {"AUG", "K5", "k5 ", " aug", "", "m4"}) {
        EXPECT_FALSE(weapon::kit(k)) << k;
        EXPECT_FALSE(weapon::fixed(k)) << k;
    }
}

TEST(Builtin, DistinctiveFacts) {
    const WStats aug = *weapon::fixed("aug");
    EXPECT_EQ(aug.class_, "assultrifle3");
    EXPECT_EQ(aug.scope_image, "Dotsight_SG550");
    EXPECT_TRUE(aug.has_scope);
    EXPECT_EQ(weapon::fixed("m4a1")->class_, "assultrifle");

    const WStats c4 = *weapon::kit("c4");
    // Slot 6 lies outside the slots 1 to 5 that the catalog cases above produce.
    EXPECT_EQ(c4.slot, 6);
    EXPECT_EQ(c4.item, 0);
    EXPECT_EQ(c4.fire_sound, "");
    EXPECT_EQ(c4.class_, "c4");

    // The knife alone is melee, and alone has delay2 1; every built-in has type and pellets 0.
    for (const char* k : {"k5", "k400", "m7", "c4", "m4a1", "k2", "ak47", "aug"}) {
        SCOPED_TRACE(k);
        auto w = weapon::kit(k);
        // The dereferences below need one of the two tables to know the key, which holds for each
        // key in this list.
        if (!w) w = weapon::fixed(k);
        // Compared as a string_view, because == on two `const char*` would compare addresses.
        const bool faca = std::string_view(k) == "m7";
        EXPECT_EQ(w->melee, faca);
        EXPECT_EQ(w->delay2, faca ? 1.f : 0.f);
        EXPECT_EQ(w->type, 0);
        // The built-in records do not go through the catalog reader and its minimum of one pellet,
        // so code that uses `pellets` must cope with 0.
        EXPECT_EQ(w->pellets, 0u);
        EXPECT_EQ(w->id, k);
        EXPECT_EQ(w->explosion.has_value(), std::string_view(k) == "k400");
        EXPECT_FLOAT_EQ(w->helmet, 0.85f);
        EXPECT_FLOAT_EQ(w->ch_contract_time, 0.4f);
    }

    // The rifles' sounds follow one pattern: folder, then file stem.
    const char* rifles[][3] = {{"m4a1", "m4a1", "m4a1"},
                               {"k2", "k2", "k2"},
                               {"ak47", "ak-47", "ak47"},
                               {"aug", "aug-a3", "aug"}};
    // Folder and stem are given separately because they can differ: "ak47" expects
    // "sound/weapon/assaultrifle/ak-47/wm_ak47_fire.wav".
    for (auto [k, pasta, stem] : rifles) {
        const WStats w = *weapon::fixed(k);
        const std::string base = std::string("sound/weapon/assaultrifle/") + pasta + "/wm_" + stem;
        EXPECT_EQ(w.fire_sound, base + "_fire.wav");
        EXPECT_EQ(w.reload_sound, base + "_reload.wav");
        EXPECT_EQ(w.slot, 1);
        EXPECT_TRUE(w.auto_);
    }

    // Copied out by value, since the record returned by `kit` is a temporary that is gone at the
    // end of this statement.
    const weapon::Explosion x = *weapon::kit("k400")->explosion;
    EXPECT_EQ(x.kind, "frag");
    EXPECT_FLOAT_EQ(x.damage, 90);
    EXPECT_FLOAT_EQ(x.slope, 0.9f);
    EXPECT_FLOAT_EQ(x.time, 0.9f);
    EXPECT_FLOAT_EQ(x.indicator_distance, 8);
    EXPECT_FLOAT_EQ(x.range, 7);
}

TEST(Builtin, FreshRecordPerCall) {
    WStats a = *weapon::kit("k5");
    a.name = "mudou";
    a.mv[0] = 1;
    const WStats b = *weapon::kit("k5");
    EXPECT_EQ(b.name, "K-5");
    EXPECT_EQ(b.mv[0], 91);
}

} // namespace

namespace {

// The seven recoil extras as one comparable row.
struct Extras {
    float vf, hf, devf;
    uint32_t hcount;
    float vrt, hrt;
    bool oneh;
    // Compares floats exactly. That works because the expected numbers, such as 0.5 and 0.25, have
    // an exact float form.
    bool operator==(const Extras&) const = default;
};
Extras extras(const WStats& w) {
    // Filled by position, so the order must follow the fields of `Extras`: the three factors, the
    // count, the two `Rt` values and the flag.
    return {w.ext_v_factor, w.ext_h_factor, w.ext_dev_factor, w.ext_h_count,
            w.v_rt,         w.h_rt,         w.one_hand};
}

TEST(ApplyExtra, Table) {
    const Extras padrao{1, 1, 1, 0, 1, 1, false};
    // Differs from `padrao` in each field, so a field left alone cannot be mistaken for one that
    // was reset.
    const Extras antes{2, 3, 4, 5, 6, 7, true};
    struct Caso {
        const char* doc;
        Extras esperado;
    };
    // A missing or null entry changes nothing, but any other entry rewrites all seven fields, with
    // defaults for what it lacks. "vF" may be 0, whereas a "vRt" of 0 becomes 1. For "hCount", 3.0
    // and -1 give 0, and 4294967297 keeps its low 32 bits, 1. "oneH" takes -1 as true but not 1.0
    // or 18446744073709551615.
    const Caso casos[] = {
        {R"({"9": {}})", antes},    // another weapon's entry
        {R"({"42": null})", antes}, // a null entry
        {R"([1, 2])", antes},       // not an object
        {R"({"42": {}})", padrao},  // an empty entry writes the defaults
        {R"({"42": 5})", padrao},   // so does an entry of another shape
        {R"({"42": {"ext": {"vF": 0}, "vRt": 0}})", {0, 1, 1, 0, 1, 1, false}},
        {R"({"42": {"ext": {"vF": 0.5, "hF": -2, "devF": 3, "hCount": 4}, "hRt": 0.25}})",
         {0.5f, -2, 3, 4, 1, 0.25f, false}},
        {R"({"42": {"ext": {"hCount": 3.0}}})", padrao},
        {R"({"42": {"ext": {"hCount": -1}}})", padrao},
        {R"({"42": {"ext": {"hCount": 4294967297}}})", {1, 1, 1, 1, 1, 1, false}},
        {R"({"42": {"oneH": 1.0}})", padrao},
        {R"({"42": {"oneH": -1}})", {1, 1, 1, 0, 1, 1, true}},
        {R"({"42": {"oneH": 18446744073709551615}})", padrao},
        {R"({"42": {"ext": {"vF": 1e39, "hF": "2"}, "vRt": -1e39}})", padrao},
        {R"({"42": {"ext": [1], "vRt": 2}})", {1, 1, 1, 0, 2, 1, false}},
    };
    for (const auto& c : casos) {
        WStats w;
        w.item = 42;
        // These must stay equal to `antes`, which is what the cases without a usable entry compare
        // with.
        w.ext_v_factor = 2, w.ext_h_factor = 3, w.ext_dev_factor = 4, w.ext_h_count = 5;
        w.v_rt = 6, w.h_rt = 7, w.one_hand = true;
        w.apply_extra(Json::parse(c.doc));
        EXPECT_EQ(extras(w), c.esperado) << c.doc;
    }
}

TEST(ApplyExtra, NegativeItemIdsAreKeyedWithTheirSign) {
    WStats w;
    w.item = -7;
    // Both spellings are present with different values, so a lookup that lost the sign would give
    // 3 where 2 is expected.
    w.apply_extra(Json::parse(R"({"7": {"vRt": 3}, "-7": {"vRt": 2}})"));
    EXPECT_EQ(w.v_rt, 2);
}

TEST(SomTroca, ByClassOrOwnSound) {
    struct Caso {
        const char* classe;
        const char* som;
        const char* esperado;
    };
    // The class is compared byte for byte, so "Knife" falls through to the assault sound;
    // `from_catalog` stores the class in lower case, which makes this work. "c4" has no sound of
    // its own and takes the same fallback. A weapon's own swap sound beats its class.
    const Caso casos[] = {
        {"knife", "", "sound/weapon/common/change/wm_change_melee.wav"},
        {"Knife", "", "sound/weapon/common/change/wm_change_assault.wav"},
        {"throw", "", "sound/weapon/common/change/wm_change_throw.wav"},
        {"handgun", "", "sound/weapon/common/change/wm_change_handgun.wav"},
        {"c4", "", "sound/weapon/common/change/wm_change_assault.wav"},
        {"knife", "sound/x/troca.wav", "sound/x/troca.wav"},
    };
    for (const auto& c : casos) {
        WStats w;
        w.class_ = c.classe;
        w.swap_sound = c.som;
        EXPECT_EQ(w.som_troca(), c.esperado) << c.classe << " " << c.som;
    }
}

} // namespace
