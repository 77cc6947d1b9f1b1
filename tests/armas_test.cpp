// The weapon animation tables and the world loader's weapon services on in-memory documents:
// kit states from state tables, borrowed states, simple-weapon substitution, upper-body
// requests, path pieces and the rig packs.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/json.h"
#include "match/world.h"

using namespace qz;

namespace {

// A usable entry needs both fields: the cases below that leave out "pack" stand for states the
// tables must treat as unusable.
Json E(const char* anim, const char* pack = "P") {
    return Json{{"anim", anim}, {"pack", pack}};
}

// The entry's anim of each kit state, as "state=anim" in kit order.
std::vector<std::string> par(const world::Estados& e) {
    // Each pair is flattened to text so that a single vector comparison checks names, clips and
    // order at once. The entry's "anim" must be a string, or get throws.
    std::vector<std::string> r;
    for (const auto& [k, v] : e)
        r.push_back(k + "=" + v["anim"].get<std::string>());
    return r;
}

// One row of the table test. An empty lado means no side was given, and an empty esperado means
// the kit must come out with no states at all.
struct CasoEstado {
    const char* nome;
    Json tabela;
    std::optional<std::string_view> lado;
    bool feminino;
    std::vector<std::string> esperado;
};

// Results are compared in kit order, not table order: in the case with LoadMagMaster, LoadMagQuick
// and Change, master is the first entry of the table but the last of the kit. A new case must list
// its expected states in kit order.
TEST(WeaponStates, EdgeCases) {
    // Two kinds of name are covered: a suffix (Idle_1PV) and a tag list in brackets (Fire(1PV,
    // Male)). A tagged entry fills in for a plain one only where that is absent or unusable, so
    // "x" without a pack gives way to "f" while the usable "p" stays. The reload fallback takes a
    // LoadMag name outside the known ones, passing over those with 3PV, Master, Ready or Left and
    // those without a pack, which leaves "q".
    const CasoEstado casos[] = {
        {"tagged fire gives a male fire", {{"Fire(1PV, Male)", E("f")}}, {}, false, {"fire=f"}},
        {"tagged male fire is not a female's", {{"Fire(1PV, Male)", E("f")}}, {}, true, {}},
        {"tagged female fire is a female's", {{"Fire(1PV,Female)", E("f")}}, {}, true, {"fire=f"}},
        {"suffix 1PV gives idle", {{"Idle_1PV", E("i")}}, {}, false, {"idle=i"}},
        {"suffix 3PV gives nothing", {{"Idle_3PV", E("i")}}, {}, false, {}},
        {"tag 3PV gives nothing", {{"Idle(3PV)", E("i")}}, {}, false, {}},
        {"blank before ( is not expanded", {{"Idle (1PV)", E("i")}}, {}, false, {}},
        {"tagged replaces an unusable plain",
         {{"Fire1PV", Json{{"anim", "x"}}}, {"Fire(1PV)", E("f")}},
         {},
         false,
         {"fire=f"}},
        {"tagged keeps a usable plain",
         {{"Fire1PV", E("p")}, {"Fire(1PV)", E("f")}},
         {},
         false,
         {"fire=p"}},
        {"left side takes the dual-gun reload first",
         {{"LoadMag1PV", E("r")}, {"LoadMag1PV_DualGun_Left", E("d")}},
         "Left",
         false,
         {"reload=d"}},
        {"right side ignores the left dual-gun reload",
         {{"LoadMag1PV", E("r")}, {"LoadMag1PV_DualGun_Left", E("d")}},
         "Right",
         false,
         {"reload=r"}},
        {"reload fallback skips excluded words",
         {{"LoadMag3PVx", E("a")},
          {"LoadMagMasterX", E("b")},
          {"LoadMagReadyX", E("c")},
          {"LoadMagLeftX", E("d")},
          {"LoadMag_X", Json{{"anim", "u"}}},
          {"LoadMagQuick", E("q")}},
         {},
         false,
         {"reload=q"}},
        {"reload fallback after the excluded ones",
         {{"LoadMagMaster", E("b")}, {"LoadMagQuick", E("q")}, {"Change", E("c")}},
         {},
         false,
         {"reload=q", "change=c", "master=b"}},
        {"female swaps the candidates",
         {{"LoadMag1PVMale", E("m")}, {"LoadMag1PVFemale", E("w")}},
         {},
         true,
         {"reload=w"}},
    };
    // The kit is computed anew for each row, and the row's name is printed on failure, since the
    // flattened lists alone don't tell which rule broke.
    for (const auto& c : casos)
        EXPECT_EQ(par(world::weapon_states(c.tabela, c.lado, c.feminino)), c.esperado) << c.nome;
}

TEST(WeaponStates, ReloadFallbackDropsItsLength) {
    // LoadMagQuick is reached only through the fallback, so its 2.5 must not survive into the kit
    // state even though the table entry carries it.
    Json t = {{"LoadMagQuick", {{"anim", "q"}, {"pack", "P"}, {"len", 2.5}}}};
    const auto r = world::weapon_states(t, {}, false);
    // Stops here if the kit is empty, because the next line indexes the first state.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].second.contains("len"));
}

// i as four lower-case letters: the tables take only letters before a tag list.
std::string letras(int i) {
    // Writes i in base 26 from the last letter backwards, padded with 'a': 0 gives "aaaa", 27
    // gives "aabb" and 39999 gives "chel". Names are distinct for i below 26^4 = 456,976, well
    // above the 40,000 used here; beyond that they would repeat and overwrite each other's keys.
    std::string s(4, 'a');
    for (int k = 3; k >= 0; --k, i /= 26)
        s[static_cast<size_t>(k)] = static_cast<char>('a' + i % 26);
    return s;
}

// A table of 40,000 tagged reloads that the fallback may only take by their plain names (their
// own names hold "Left"): the first plain name added wins, after a tagged fire that replaces an
// unusable plain entry in its place and a suffixed idle.
TEST(WeaponStates, ManyTaggedStatesKeepTheTablesOrder) {
    // Insertion order matters from here on: the Json object keeps keys in the order they were
    // added, and the expected result depends on which reload came first.
    Json t = Json::object();
    t["Fire1PVMale"] = Json{{"anim", "x"}};
    // Each reload gets its own anim, r0 to r39999, so the result shows exactly which one was
    // picked.
    for (int i = 0; i < 40000; ++i)
        t[fmt::format("LoadMag{}(1PV, Left)", letras(i))] = E(fmt::format("r{}", i).c_str());
    t["Fire(1PV, Male)"] = E("f");
    t["Idle_1PV"] = E("i");
    // The fire was added before the idle, yet idle leads: the kit's own order decides between
    // states, while the table's order decides only among candidates for the same state, here r0
    // over the others.
    EXPECT_EQ(par(world::weapon_states(t, {}, false)),
              (std::vector<std::string>{"idle=i", "fire=f", "reload=r0"}));
    // Without the reloads' plain names the fallback finds none.
    Json s = t;
    // Assigning to an existing key keeps its position, so s differs from t only in that its
    // reloads have no pack.
    for (int i = 0; i < 40000; ++i)
        s[fmt::format("LoadMag{}(1PV, Left)", letras(i))] = Json{{"anim", "u"}};
    // Idle and fire must come through untouched; losing the reload candidates may not disturb the
    // other states.
    EXPECT_EQ(par(world::weapon_states(s, {}, false)),
              (std::vector<std::string>{"idle=i", "fire=f"}));
}

// 40,000 borrowed states follow the weapon's own, in the linked set's order.
TEST(ChrStates, BorrowsManyStatesInOrder) {
    // The linked set is big enough that a lookup scanning the whole result for every borrowed
    // state would show up as a slow test.
    Json dele = Json::object();
    for (int i = 0; i < 40000; ++i)
        dele[fmt::format("Fire{}1PV", letras(i))] = E("df");
    // Sits in the linked set as bait: if idle were borrowed, the weapon's own "mi" would turn into
    // "di".
    dele["Idle1PV"] = E("di");
    const Json tabelas = {{"chr",
                           {{"meu", {{"states", {{"Idle1PV", E("mi")}, {"LoadMagX", E("ml")}}}}},
                            {"dele", {{"states", dele}}}}}};
    const Json cat = {{"weapons", {{{"key", "outra"}, {"chr", "dele"}}}}};
    const Json r =
        world::chr_states(&cat, &tabelas, {{"chr", "meu"}, {"type", 1}, {"linked", "outra"}});
    // Two states of its own plus 40,000 borrowed ones. The check is fatal because the walk below
    // relies on the first two entries existing.
    ASSERT_EQ(r.size(), 40002u);
    const auto itens = r.items();
    auto it = itens.begin();
    EXPECT_EQ(it.key(), "Idle1PV");
    EXPECT_EQ(it.value()["anim"], "mi");
    EXPECT_EQ((++it).key(), "LoadMagX");
    int i = 0;
    // Mismatches are gathered into one flag so that a wrong order gives one failure instead of up
    // to 40,000, and the loop still runs to the end to count the entries.
    bool em_ordem = true;
    for (++it; it != itens.end(); ++it, ++i)
        em_ordem = em_ordem && it.key() == fmt::format("Fire{}1PV", letras(i));
    EXPECT_TRUE(em_ordem);
    EXPECT_EQ(i, 40000);
}

// The way to a borrowed state is entry "linked", then the catalog weapon with that key, then its
// "chr", then that set's states. Two catalog weapons share the key "outra" on purpose, to show
// which of them is chosen.
TEST(ChrStates, BorrowsFromTheLinkedSet) {
    const Json tabelas = {{"chr",
                           {{"meu", {{"states", {{"Idle1PV", E("mi")}, {"FireA", E("mf")}}}}},
                            {"dele",
                             {{"states",
                               {{"Idle1PV", E("di")},
                                {"Fire1PV", E("df")},
                                {"LoadMag1PV", E("dl")},
                                {"LoadBullet1PV", E("db")}}}}}}}};
    const Json cat = {
        {"weapons", {{{"key", "outra"}, {"chr", "meu"}}, {{"key", "outra"}, {"chr", "dele"}}}}};
    auto nomes = [&](Json entry) {
        std::vector<std::string> r;
        // Held in a named variable because items() only refers to the object; calling it on the
        // returned temporary would leave the loop reading destroyed data.
        const Json estados = world::chr_states(&cat, &tabelas, entry);
        for (const auto& [k, v] : estados.items())
            r.push_back(k + "=" + v["anim"].get<std::string>());
        return r;
    };
    const Json base = {{"chr", "meu"}, {"type", 1}, {"linked", "outra"}};
    // "Fire" is the weapon's own prefix ("FireA"); idle is never borrowed; the first linked
    // entry shares the weapon's own set and is passed over.
    EXPECT_EQ(nomes(base), (std::vector<std::string>{"Idle1PV=mi", "FireA=mf", "LoadMag1PV=dl"}));
    // With "bolt" set, the single-round state LoadBullet1PV is borrowed as well; without it only
    // the magazine reload comes over.
    Json bolt = base;
    bolt["bolt"] = 1;
    EXPECT_EQ(nomes(bolt), (std::vector<std::string>{"Idle1PV=mi", "FireA=mf", "LoadMag1PV=dl",
                                                     "LoadBullet1PV=db"}));
    // Type 3 borrows nothing, so only the two states of its own set remain.
    Json tipo3 = base;
    tipo3["type"] = 3;
    EXPECT_EQ(nomes(tipo3), (std::vector<std::string>{"Idle1PV=mi", "FireA=mf"}));
    Json sem = {{"chr", "nenhum"}, {"type", 2}, {"linked", "outra"}};
    // Without a set of its own, the first linked entry (set "meu") is the one borrowed from.
    EXPECT_EQ(nomes(sem), (std::vector<std::string>{"FireA=mf"}));
    // Null catalogs and a null entry are valid input and give an empty set.
    EXPECT_TRUE(world::chr_states(nullptr, nullptr, Json()).empty());
}

TEST(SimplesDe, Table) {
    // The defaults describe a partner that qualifies, so each case changes just the field its name
    // speaks of.
    auto w = [](const char* id, int64_t item, Json ext, const char* cls = "Pistol", int tipo = 2,
                int mag = 10) {
        return Json{{"id", id},         {"item", item}, {"ext", ext},
                    {"className", cls}, {"type", tipo}, {"mag", mag}};
    };
    auto esq = [](const char* t, int64_t id) {
        return Json::array({{{"Type", t}, {"ITEMID", id}}});
    };
    // An empty esperado means that no simple weapon takes the place of "d".
    struct Caso {
        const char* nome;
        Json armas;
        std::optional<std::string> esperado;
    };
    // The left-hand type is matched without regard to case, with or without the underscore, and
    // may have more text after it. One plain "Dual" row beside it cancels the substitution. The
    // partner must be another weapon, hold a magazine, not be a knife and have no left partner of
    // its own. If it lacks a text id, its item number is returned as text, hence "2".
    const Caso casos[] = {
        {"dual_left partner", {w("d", 1, esq("dual_left", 2)), w("s", 2, Json::array())}, "s"},
        {"DualLeft in capitals", {w("d", 1, esq("DUALLEFTx", 2)), w("s", 2, Json::array())}, "s"},
        {"plain dual is no partner", {w("d", 1, esq("dual", 2)), w("s", 2, Json::array())}, {}},
        {"weapon with a dual version",
         {w("d", 1,
            Json::array(
                {{{"Type", "dual_left"}, {"ITEMID", 2}}, {{"Type", "Dual"}, {"ITEMID", 3}}})),
          w("s", 2, Json::array())},
         {}},
        {"knife partner",
         {w("d", 1, esq("dual_left", 2)), w("s", 2, Json::array(), "MyKNIFE")},
         {}},
        {"empty-magazine partner",
         {w("d", 1, esq("dual_left", 2)), w("s", 2, Json::array(), "Pistol", 2, 0)},
         {}},
        {"partner with its own partner",
         {w("d", 1, esq("dual_left", 2)), w("s", 2, esq("dualleft", 4))},
         {}},
        {"shield", {w("d", 1, esq("dual_left", 2), "Shield"), w("s", 2, Json::array())}, {}},
        {"type 3", {w("d", 1, esq("dual_left", 2), "Pistol", 3), w("s", 2, Json::array())}, {}},
        {"partner is itself", {w("d", 2, esq("dual_left", 2))}, {}},
        {"partner without text id",
         {w("d", 1, esq("dual_left", 2)), Json{{"item", 2}, {"mag", 5}}},
         "2"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(world::simples_de(Json{{"weapons", c.armas}}, "d"), c.esperado) << c.nome;
}

TEST(WanPedidos, GroupsByPackOnceInFirstSeenOrder) {
    // The table has only SWAT_Male while SWAT_Female is asked for, so the male table serves the
    // female rig. Rows d, e and f are malformed and must be skipped without losing g after them.
    const Json ca = Json::parse(R"({"SWAT_Male": {"3pv": {"AttackIdle": {
        "a": ["P1", "X/Up_A.q8a"], "b": ["P2", "x/up_b.q8a"], "c": ["P1", "x/up_a.q8a"],
        "d": ["P1", 5], "e": [7, "no/pack"], "f": "not an array", "g": ["P2", "x/UP_C.q8a"]}}}})");
    using V = std::vector<world::PedidoClipes>;
    // Paths are lower-cased before comparing, so a and c become one clip. The lists are compared
    // as exact text, including the comma that ends P1's.
    EXPECT_EQ(world::wan_pedidos(ca, "SWAT_Female"),
              (V{{"P1", "x/up_a.q8a,"}, {"P2", "x/up_b.q8a,x/up_c.q8a"}}));
    const Json esq =
        Json::parse(R"({"R": {"3pv": {"AttackIdle": 3, "AttackIdle_Left": {"a": ["P", "A"]}}}})");
    // AttackIdle is a number here, so the clips come from AttackIdle_Left.
    EXPECT_EQ(world::wan_pedidos(esq, "R"), (V{{"P", "a"}}));
    EXPECT_TRUE(world::wan_pedidos(Json::parse(R"({"R": {"3pv": {}}})"), "R").empty());
}

TEST(Segmentos, PiecesOfAClipPath) {
    // Entries are pack and path pairs; "curto" has no path, "num" has a number for one and
    // "falta", used below, is absent. All three give no piece rather than an error.
    const Json o = {{"s", {"pack", "a/b/c"}}, {"curto", {"pack"}}, {"num", {"pack", 3}}};
    struct Caso {
        const char* chave;
        size_t n;
        std::optional<std::string> esperado;
    };
    const Caso casos[] = {{"s", 0, "a"},    {"s", 1, "b"},  {"s", 2, "c"},   {"s", 3, {}},
                          {"curto", 0, {}}, {"num", 0, {}}, {"falta", 0, {}}};
    for (const auto& c : casos)
        EXPECT_EQ(world::anim_segmento(o, c.chave, c.n), c.esperado) << c.chave << " " << c.n;
    // An empty piece between two slashes counts, so "b" is piece 2, not 1.
    EXPECT_EQ(world::peca("a//b", 1), "");
    // State, pack and path: the state picks the row and the number picks the piece of its path.
    const std::vector<world::Tripla> t = {{"idle", "P", "1pv/x/Idle.q8a"}};
    EXPECT_EQ(world::segmento(t, "idle", 1), "x");
    EXPECT_EQ(world::segmento(t, "fire", 0), std::nullopt);
}

TEST(RigPacks, SixPacksInOrder) {
    const auto p = world::pacotes_rig("SWAT_Female", "3pv/assultrifle/common/", "3pv");
    // The order is part of the contract, since the checks below address packs by index: 0 assault,
    // 2 handgun, 5 C4.
    const std::vector<std::string> fins = {"_Assault", "_Assault3", "_HandGun",
                                           "_Knife",   "_Throw",    "_C4"};
    ASSERT_EQ(p.size(), fins.size());
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_EQ(p[i].first, "SWAT_Female/Chara_SWAT_Female" + fins[i] + ".q8AnimPack");
    // The caller's list goes to the first pack unchanged; the other packs get lists of their own.
    EXPECT_EQ(p[0].second, "3pv/assultrifle/common/");
    EXPECT_EQ(p[2].second, "3pv/handgun/common/,3pv/handgun/k5/");
    EXPECT_EQ(p[5].second, "3pv/c4/common/");

    // The arms' first-person packs: the same files, every list in the "1pv" folders.
    const auto f = world::pacotes_rig("SWAT_Female", "1pv/assultrifle/common/", "1pv");
    ASSERT_EQ(f.size(), fins.size());
    for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(f[i].first, p[i].first);
        EXPECT_TRUE(f[i].second.starts_with("1pv/")) << f[i].second;
        // The prefix check sees only the first folder of a comma-separated list, so this one
        // covers the folders after it.
        EXPECT_EQ(f[i].second.find("3pv"), std::string::npos) << f[i].second;
    }
    EXPECT_EQ(f[1].second, "1pv/assultrifle3/common/,1pv/assultrifle3/riflev/");
    EXPECT_EQ(f[2].second, "1pv/handgun/common/,1pv/handgun/k5/");
}

} // namespace
