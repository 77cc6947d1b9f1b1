// The match's weapon rules over the generated catalogs (tests/fixtures/content/catalogos.py) and
// small catalogs of their own: the weapon list with dual companions, the loadout under the room
// rules, the kit slots, the other players' weapons and the dual-wield versions; and the
// loader's four-worker fan-out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "match/arsenal.h"
#include "match/quatro.h"
#include "support/content.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

using Nomes = std::vector<std::string>;

// Parses without exceptions: malformed text comes back as a discarded Json value instead of
// throwing. A missing fixture is a non-fatal failure, so the call goes on, parses an empty range
// and returns a discarded value too; the message names the content that was not found.
Json gerado(const char* nome) {
    const Bytes b = test::conteudo(nome);
    EXPECT_FALSE(b.empty()) << "fixture content missing: " << nome;
    return Json::parse(b.begin(), b.end(), nullptr, false);
}

// Each test gets a new instance, so the two catalogs are parsed afresh and no test sees another's
// changes. QZ_W5 is cleared before and after because it alters the default kit: a value left in
// the environment would change the expected fourth weapon.
struct Arsenal : testing::Test {
    test::TmpDir tmp;
    Json catalogo = gerado("static:game/weapons.json");
    Json regras = gerado("static:game/tagrules.json");
    void SetUp() override {
        log_arquivo(tmp.path());
        ::unsetenv("QZ_W5");
    }
    void TearDown() override { ::unsetenv("QZ_W5"); }
    // Reads the log that SetUp directed into this fixture's directory. A test that calls
    // log_arquivo again with another directory has to read its own file, as LoadoutUnderRoomRules
    // does.
    std::string log_txt() { return test::read_file(tmp / "jogo.log"); }
};

TEST_F(Arsenal, WeaponListLimitAndCompanions) {
    Nomes trinta;
    for (int i = 0; i < 30; ++i)
        trinta.push_back(fmt::format("w{}", i));
    // The id goes in the last place, index 29, which the cut at 24 would drop. Getting all 30 back
    // shows that its presence anywhere in the list lifts the limit, and not merely that it
    // survives itself.
    Nomes com_301080 = trinta;
    com_301080.back() = "301080";

    // Two weapons whose left hands are one companion, "Type" in mixed case; a dual version;
    // a companion of the melee class (only the weapon itself may be one); a melee weapon that
    // names a left hand.
    const Json pequeno = Json::parse(R"({"weapons": [
        {"id": "pa", "item": 201001, "ext": [{"Type": "Dual_LEFT", "ITEMID": 201009}]},
        {"id": "pb", "item": 201002, "ext": [{"Type": "x"}, {"Type": "dual_left_b", "ITEMID": 201009}]},
        {"id": "pc", "item": 201003, "ext": [{"Type": "DUAL", "ITEMID": 219003},
                                             {"Type": "Dual_Left", "ITEMID": 201003}]},
        {"id": "pd", "item": 201004, "ext": [{"Type": "dual_left", "ITEMID": 301005}]},
        {"id": "pe", "item": 301006, "ext": [{"Type": "dual_left", "ITEMID": 201009}]},
        {"id": "pf", "item": 2.5, "ext": [{"Type": "dual_left", "ITEMID": "201010"}]}
    ]})");

    struct Caso {
        const char* nome;
        Nomes entrada;
        // A null catalog means that no companions can be looked up, so the first two cases test
        // the length limit alone.
        const Json* catalogo;
        // The chosen weapons keep their order and spelling, and companions follow them. "PA" finds
        // "pa" whatever its case and stays "PA"; both weapons name 201009, which is added once.
        // For "pc" the dual version 219003 comes before the left hand 201003. In the generated
        // pair, 214002 is already listed and is not added again.
        Nomes esperado;
    } casos[] = {
        {"24 of 30", trinta, nullptr, Nomes(trinta.begin(), trinta.begin() + 24)},
        {"all 30 with 301080", com_301080, nullptr, com_301080},
        {"companion once", {"PA", "pb"}, &pequeno, {"PA", "pb", "201009"}},
        {"dual first, own left hand", {"pc"}, &pequeno, {"pc", "219003", "201003"}},
        {"left hand of another class", {"pd"}, &pequeno, {"pd"}},
        {"melee weapon", {"pe"}, &pequeno, {"pe"}},
        {"ITEMID not an integer", {"pf"}, &pequeno, {"pf"}},
        {"generated dual pair", {"214002", "202060"}, &catalogo, {"214002", "202060"}},
        {"generated dual version", {"202060"}, &catalogo, {"202060", "214002"}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(world::lista_de_armas(c.entrada, c.catalogo), c.esperado) << c.nome;
}

TEST_F(Arsenal, LoadoutUnderRoomRules) {
    struct Caso {
        const char* nome;
        // No value and an empty string are separate inputs: the log line prints the first as None
        // and the second as Some("").
        std::optional<std::string> primaria;
        // An empty kit is filled with the four default weapons, while a shorter one is left as it
        // is: {"k5"} stays a single entry and is not padded.
        Nomes kit;
        sala::Regras rules;
        // Names the row that the loop looks up and passes beside the rules. The row has no effect
        // by itself: with default rules and "so_primaria" passed, the case expects k2 and its kit
        // unchanged and no log line.
        const char* tag; // the generated tag rule in force, or none
        const char* w5;
        std::string prim_final;
        Nomes kit_final;
        std::string linha; // the room-rules line, or "" for none
        // True when the rules replaced the primary, and separate from changes to the kit. With
        // "so_primaria" the whole kit changes but the primary is still the default m4a1, so it
        // stays false; with the "ar" ban only the primary changes, and the line is logged all the
        // same.
        bool prim_mudou = false;
    } casos[] = {
        {"default kit",
         std::nullopt,
         {},
         {},
         nullptr,
         nullptr,
         "m4a1",
         {"k5", "m7", "k400", "508001"},
         ""},
        {"default kit with QZ_W5",
         std::nullopt,
         {},
         {},
         nullptr,
         "407010",
         "m4a1",
         {"k5", "m7", "k400", "407010"},
         ""},
        {"knuckle",
         "103004",
         {},
         {.sp = "knuckle"},
         nullptr,
         nullptr,
         "323001",
         {"323001", "323001", "323001", "323001"},
         R"(regras da sala: primaria Some("103004") -> 323001, kit ["k5", "m7", "k400", "508001"] -> ["323001", "323001", "323001", "323001"])",
         true},
        {"tag rule forbids every kit weapon",
         std::nullopt,
         {},
         {.tag = "so_primaria"},
         "so_primaria",
         nullptr,
         "m4a1",
         {"301001", "301001", "301001", "301001"},
         R"(regras da sala: primaria None -> m4a1, kit ["k5", "m7", "k400", "508001"] -> ["301001", "301001", "301001", "301001"])"},
        {"melee slot only",
         "",
         {},
         {.tag = "so_facas"},
         "so_facas",
         nullptr,
         "m7",
         {"m7", "m7", "m7", "m7"},
         R"(regras da sala: primaria Some("") -> m7, kit ["k5", "m7", "k400", "508001"] -> ["m7", "m7", "m7", "m7"])",
         true},
        {"class ban changes the primary only",
         std::nullopt,
         {"k5"},
         {.ban = {"ar"}},
         nullptr,
         nullptr,
         "104006",
         {"k5"},
         R"(regras da sala: primaria None -> 104006, kit ["k5"] -> ["k5"])",
         true},
        {"a tag rule without rules in force",
         "k2",
         {"k5", "m7"},
         {},
         "so_primaria",
         nullptr,
         "k2",
         {"k5", "m7"},
         ""},
        {"unknown primary",
         "nao_existe",
         {},
         {.sp = "chaos"},
         nullptr,
         nullptr,
         "nao_existe",
         {"k5", "m7", "k400", "508001"},
         ""},
    };
    for (const auto& c : casos) {
        // A log directory for each case, because the check below compares the whole file with one
        // line; a shared log would still hold the lines of earlier cases.
        test::TmpDir t;
        log_arquivo(t.path());
        // The variable is set or cleared for every case. Without the clearing branch, the 407010
        // of the second case would carry over into later ones, whose default kits end in 508001.
        if (c.w5)
            ::setenv("QZ_W5", c.w5, 1);
        else
            ::unsetenv("QZ_W5");
        // Stays empty when the case names no tag, which is how loadout is told that no tag rule
        // applies.
        std::optional<Json> regra;
        if (c.tag) regra = sala::tag_rule(regras, c.tag);
        const auto l = world::loadout(&catalogo, c.primaria, c.kit, c.rules, regra);
        EXPECT_EQ(l.primaria, c.prim_final) << c.nome;
        EXPECT_EQ(l.kit, c.kit_final) << c.nome;
        EXPECT_EQ(l.primaria_mudou, c.prim_mudou) << c.nome;
        // No weapon in these cases is swapped by the simple substitution, so each change seen here
        // comes from the room rules.
        EXPECT_TRUE(l.simples.empty()) << c.nome;
        const std::string log_ = test::read_file(t / "jogo.log");
        // Where no line is expected, only the rules text is searched for, so other log output is
        // allowed. Where one is expected, the file must hold exactly that line and nothing else.
        if (c.linha.empty())
            EXPECT_EQ(log_.find("regras da sala"), std::string::npos) << c.nome << ": " << log_;
        else
            EXPECT_EQ(log_, c.linha + "\n") << c.nome;
    }
}

TEST_F(Arsenal, SimpleSubstitutionOfWhatThePlayerChose) {
    // 214002 is chosen both as primary and in the kit, and both places become 202060, while m7
    // passes through unchanged. Rules and tag are empty, so the substitution happens without any
    // room rule.
    const auto l = world::loadout(&catalogo, "214002", {"214002", "m7"}, {}, std::nullopt);
    EXPECT_EQ(l.primaria, "202060");
    EXPECT_EQ(l.kit, (Nomes{"202060", "m7"}));
    // The "before" kit already holds the substituted name. kit_de compares the two kits place by
    // place, so a simple substitution does not count there as a change made by the rules.
    EXPECT_EQ(l.kit_antes, (Nomes{"202060", "m7"}));
    // The map runs from the weapon now in use back to the one the player chose. duplas_de takes a
    // map in this direction to find the dual version again.
    EXPECT_EQ(l.simples, (std::map<std::string, std::string>{{"202060", "214002"}}));
    EXPECT_FALSE(l.primaria_mudou);

    // Without a catalog there is nothing to substitute.
    const auto sem = world::loadout(nullptr, "214002", {"214002"}, {}, std::nullopt);
    EXPECT_EQ(sem.primaria, "214002");
    EXPECT_EQ(sem.kit, Nomes{"214002"});
}

TEST_F(Arsenal, PrimaryStatistics) {
    struct Caso {
        std::string p;
        const Json* catalogo;
        // Tells primaria that the room rules replaced the weapon. 202060 then takes slot 1;
        // without the flag it keeps its catalog slot, 2.
        bool mudou;
        // An empty or unknown name, and a lookup without a catalog, fall back to m4a1 in slot 1,
        // so the caller gets a usable weapon each time.
        std::string id;
        int slot;
    } casos[] = {
        {"", &catalogo, false, "m4a1", 1},
        {"nao_existe", &catalogo, false, "m4a1", 1},
        {"k2", &catalogo, false, "k2", 1},
        {"c4", &catalogo, false, "c4", 6},   // of the built-in kit only the bomb
        {"k5", &catalogo, false, "m4a1", 1}, // not another built-in kit weapon
        {"202060", &catalogo, true, "202060", 1},
        {"202060", &catalogo, false, "202060", 2},
        {"202060", nullptr, false, "m4a1", 1},
    };
    for (const auto& c : casos) {
        // The empty Json stands for no recoil extras; the last check of this test passes the real
        // ones.
        const auto w = world::primaria(c.catalogo, c.p, Json(), c.mudou);
        EXPECT_EQ(w.id, c.id) << c.p;
        EXPECT_EQ(w.slot, c.slot) << c.p;
    }
    // Searched for and not compared whole, because all the cases above write to the same log.
    EXPECT_NE(log_txt().find("arma: M4A1 (item 103060, dano 26, 0.072 s, pente 30)\n"),
              std::string::npos)
        << log_txt();

    // The recoil extras reach the primary.
    const auto m4 =
        world::primaria(&catalogo, "103004", gerado("static:game/recoil_extra.json"), false);
    // The call above differs from those in the loop by passing the recoil file, so this factor
    // shows that its values are merged into the statistics.
    EXPECT_FLOAT_EQ(m4.ext_v_factor, 0.5f);
}

TEST_F(Arsenal, KitSlots) {
    struct Caso {
        const char* nome;
        // The two lists are compared by position. An equal name keeps the weapon's own slot; a
        // different or absent one takes i + 2, so positions 0 to 3 map to slots 2 to 5. In the
        // third case `antes` has three entries, so 508001 at index 3 counts as changed and gets
        // slot 5.
        Nomes kit, antes;
        std::vector<std::pair<std::string, int>> esperado; // (id, slot)
    } casos[] = {
        {"unchanged: the non-thrown special slot is dropped",
         {"k5", "m7", "k400", "508001"},
         {"k5", "m7", "k400", "508001"},
         {{"k5", 2}, {"m7", 3}, {"k400", 4}}},
        {"changed slots take i + 2",
         {"323001", "323001", "323001", "323001"},
         {"k5", "m7", "k400", "508001"},
         {{"323001", 2}, {"323001", 3}, {"323001", 4}, {"323001", 5}}},
        {"a changed special slot stays",
         {"k5", "m7", "k400", "508001"},
         {"k5", "m7", "k400"},
         {{"k5", 2}, {"m7", 3}, {"k400", 4}, {"508001", 5}}},
        {"unknown names skipped, a fifth ignored",
         {"nada", "202060", "k2", "m7", "k400"},
         {"nada", "202060", "x", "m7", "k400"},
         {{"202060", 2}, {"m7", 3}}},
    };
    for (const auto& c : casos) {
        // The loadout is filled by hand with just the two kit lists, so this test does not depend
        // on what loadout() would produce for them.
        world::Loadout l;
        l.kit = c.kit;
        l.kit_antes = c.antes;
        std::vector<std::pair<std::string, int>> r;
        for (const auto& w : world::kit_de(&catalogo, l, Json()))
            r.emplace_back(w.id, w.slot);
        // The last case gives two entries from five names: "nada" is unknown, k2 yields nothing
        // here although primaria accepts it, and k400 stands at index 4, past the four kit places.
        EXPECT_EQ(r, c.esperado) << c.nome;
    }
}

TEST_F(Arsenal, OtherPlayersWeapons) {
    // Five names lead to three loaded weapons: 103015 becomes an alias, "nao_existe" disappears
    // without an error, and "AK_Ouro" is loaded under the id 103070.
    const Nomes lista = {"103004", "103015", "nao_existe", "k5", "AK_Ouro"};
    auto o = world::outros_de(&catalogo, lista, {}, std::nullopt);
    EXPECT_TRUE(o.replacements.empty());
    Nomes ids;
    for (const auto& w : o.armas)
        ids.push_back(w.id);
    EXPECT_EQ(ids, (Nomes{"103004", "k5", "103070"}));
    EXPECT_EQ(o.aliases, (std::vector<world::Alias>{{"m4a1_camo", "103015", 0}}));
    const std::string m4 = "sound/weapon/assaultrifle/m4a1/wm_m4a1_fire.wav";
    const std::string camo = "sound/weapon/assaultrifle/m4a1/wm_m4a1_camo_fire.wav";
    const std::string ak = "sound/weapon/assaultrifle/ak/wm_ak_fire.wav";
    const std::string k5 = "sound/weapon/handgun/k5/wm_k5_fire.wav";
    // Sounds are keyed by the listed name in lower case and by the weapon's other name as well, so
    // a lookup by either finds the file: "ak_ouro" and 103070 share one path, as do k5 and 202003.
    EXPECT_EQ(o.fire_sounds, (std::map<std::string, std::string>{{"103004", m4},
                                                                 {"103015", camo},
                                                                 {"m4a1_camo", camo},
                                                                 {"k5", k5},
                                                                 {"202003", k5},
                                                                 {"ak_ouro", ak},
                                                                 {"103070", ak}}));

    // Under "knuckle" every known weapon has a stand-in, loaded and sounded as well.
    o = world::outros_de(&catalogo, {"103004", "nao_existe"}, {.sp = "knuckle"}, std::nullopt);
    EXPECT_EQ(o.replacements, (std::map<std::string, std::string>{{"103004", "323001"}}));
    // Must stop the test on failure, since the next line reads index 1. The unknown name gets
    // neither a weapon nor a replacement.
    ASSERT_EQ(o.armas.size(), 2u);
    EXPECT_EQ(o.armas[1].id, "323001");
    EXPECT_EQ(o.fire_sounds.at("323001"), "sound/weapon/melee/soco/wm_soco_fire.wav");
}

TEST_F(Arsenal, DualVersions) {
    // Dereferences the lookup without a check, so use it only with names that the catalog is known
    // to hold.
    auto w = [&](const char* n) { return *world::stats_de(&catalogo, n); };
    weapon::WStats simples = w("k5");
    // This id is not one of the catalog's, so its dual version can be reached only through the map
    // passed below. The map's key is in lower case, which also checks that the id is folded before
    // the lookup and in the result.
    simples.id = "Simples";
    const auto r = world::duplas_de(catalogo, w("202060"), {simples, w("m7"), w("202060")},
                                    {{"simples", "214002"}}, Json());
    // One pair comes from the primary and two from the kit: m7 has no dual version, and the second
    // 202060 is kept instead of being merged with the first.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].first, "202060");
    EXPECT_EQ(r[0].second.id, "214002");
    EXPECT_EQ(r[0].second.slot, 2);
    EXPECT_EQ(r[1].first, "simples"); // through the simple substitution
    EXPECT_EQ(r[2].first, "202060");

    // A primary of slot 3 or more and kit weapons above slot 2 have none.
    weapon::WStats alto = w("202060");
    alto.slot = 3;
    // The same weapon is passed as primary and as kit entry, so one call covers both slot limits;
    // with slot 2 it did give pairs above.
    EXPECT_TRUE(world::duplas_de(catalogo, alto, {alto}, {}, Json()).empty());
}

TEST(Quatro, FourWorkersResultsInListOrder) {
    test::TmpDir tmp;
    std::vector<int> itens(10);
    for (int i = 0; i < 10; ++i)
        itens[i] = i;
    // The callback runs on several threads at once, and both sets are shared between them, so each
    // insert needs the lock. The sleep stays outside it; otherwise the workers would wait for one
    // another.
    std::mutex mu;
    std::set<std::thread::id> fios;
    std::set<const asset::Assets*> lojas;
    const auto r = world::quatro(tmp.path(), itens, [&](asset::Assets& a, const int& i) {
        {
            std::lock_guard l(mu);
            fios.insert(std::this_thread::get_id());
            lojas.insert(&a);
        }
        // Early items are the slowest, so they finish last.
        std::this_thread::sleep_for(std::chrono::milliseconds((10 - i) * 5));
        return i * i;
    });
    ASSERT_EQ(r.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(r[i], i * i);
    // An upper bound only, because how the items are shared out depends on scheduling and a worker
    // may finish without having taken one.
    EXPECT_LE(fios.size(), 4u);
    EXPECT_EQ(fios.size(), lojas.size()) << "a store per worker";
    // An empty list must return an empty result without calling the function or waiting for work
    // that never comes.
    EXPECT_TRUE(world::quatro(tmp.path(), std::vector<int>{}, [](asset::Assets&, const int& i) {
                    return i;
                }).empty());
}

} // namespace
