// Third-person clip sets and weapon animation names: the rules of `wan_of` over small catalogs of
// their own, the merge of upper-body clips, and the loader's two steps against the fixture web
// server with the generated body packs and weapon tables (tests/fixtures/content/anims.py,
// catalogos.py), under delays that reverse the order in which the fetches finish.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/jobs.h"
#include "base/log.h"
#include "base/settings.h"
#include "match/tronco.h"
#include "net/dominios.h"
#include "store/asset.h"
#include "support/content.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;

namespace {

using Wan = std::map<std::string, world::WAn>;

TEST(WanOf, NamesFromTheTables) {
    // Each case: one catalog entry, its set "S" in the tables, and the name asked for.
    const char* idle4 = R"({"SWAT_Male": {"1pv": {"AttackIdle": {
        "Idle": ["p", "a/b/c/Rifle/V1/Idle.q8a"], "Attack": ["p", "a/b/c/Rifle/V2/x.q8a"]}}}})";
    struct Caso {
        const char* nome;
        const char* entrada;
        const char* conjunto; // the set "S"; nullptr: not in the tables
        const char* pedido;
        Wan esperado;
    } casos[] = {
        {"found by its res in capitals",
         R"({"id": "W1", "key": "Chave", "res": "Res_X", "anims": "S", "type": 1})",
         idle4,
         "RES_X",
         {{"res_x", {"Rifle", "V2", "assultrifle"}},
          {"W1", {"Rifle", "V2", "assultrifle"}},
          {"chave", {"Rifle", "V2", "assultrifle"}}}},
        {"no first-person table",
         R"({"id": "w2", "anims": "S", "className": "SubMachineGun", "type": 2})",
         R"({"SWAT_Male": {"3pv": {}}})",
         "w2",
         {{"w2", {"submachinegun", "Common", "handgun"}}}},
        {"a short LoadMagazine path wins over Attack",
         R"({"id": "w3", "anims": "S", "type": 3})",
         R"({"B": {"1pv": {"AttackIdle": {"Attack": ["p", "a/b/c/d/Cinco/f"],
             "LoadMagazine": ["p", "a/b/c/d"], "Idle": ["p", "a/b"]}}}})",
         "w3",
         {{"w3", {"", "Common", "knife"}}}},
        {"right-hand idle, left-hand table, a broken LoadMagazine skipped",
         R"({"id": "w4", "anims": "S", "type": 5, "className": "Rifle"})",
         R"({"B": {"1pv": {"AttackIdle": [1], "AttackIdle_Left": {
             "RightIdle": ["p", "a/b/c/Dir/Var/x"], "LoadMagazine": ["p"],
             "RightAttack": ["p", "a/b/c/Dir/Outra/x"]}}}})",
         "w4",
         {{"w4", {"Dir", "Outra", "throw"}}}},
        {"a thrown class",
         R"({"id": "w5", "anims": "S", "type": 1, "className": "Throwing"})",
         R"({"B": {}})",
         "w5",
         {{"w5", {"throwing", "Common", "throw"}}}},
        {"a fractional type counts as absent",
         R"({"id": "w6", "anims": "S", "type": 2.0})",
         R"({"B": {}})",
         "w6",
         {{"w6", {"", "Common", "assultrifle"}}}},
        {"set not in the tables: the built-in record",
         R"({"id": "ak47", "anims": "Nada"})",
         nullptr,
         "ak47",
         {{"ak47", {"assultrifle", "AK47", "assultrifle"}}}},
        // The built-in records know exact keys only: "K2" is not "k2".
        {"an empty set: the built-in record",
         R"({"id": "x", "key": "k2", "anims": "S"})",
         "{}",
         "K2",
         {}},
        {"unknown everywhere", R"({"id": "x"})", nullptr, "nada", {}},
    };
    for (const auto& c : casos) {
        Json cat = {{"weapons", Json::array({Json::parse(c.entrada)})}};
        Json tab = {{"charaAnims", Json::object()}};
        if (c.conjunto) tab["charaAnims"]["S"] = Json::parse(c.conjunto);
        Wan wan;
        std::vector<world::PedidoTronco> pedidos;
        world::wan_of(cat, tab, c.pedido, false, wan, pedidos);
        EXPECT_EQ(wan, c.esperado) << c.nome;
    }
}

TEST(WanOf, UpperBodyRequests) {
    const Json cat = Json::parse(R"({"weapons": [
        {"id": "a", "anims": "A"}, {"id": "b", "anims": "B"}, {"id": "c", "anims": "C"}]})");
    const Json tab = Json::parse(R"({"charaAnims": {
        "A": {"SWAT_Male": {"3pv": {"AttackIdle": {
                  "Idle": ["P", "3pv/X/Idle.q8a"], "Fire": ["Q", "3pv/X/Fire.q8a"],
                  "Run": ["P", "3pv/x/idle.q8a"], "Sem": ["", "3pv/x/nada.q8a"], "Num": [1, "y"]}}},
              "SWAT_Female": {"3pv": {"AttackIdle_Left": {"Idle": ["F", "3pv/F/Idle.q8a"]}}}},
        "B": {"SWAT_Male": {"3pv": {"AttackIdle": {
                  "Idle": ["P", "3pv/X/Idle.q8a"], "Fire": ["Q", "3pv/X/Fire.q8a"]}}}},
        "C": {"SWAT_Female": {"3pv": {"AttackIdle": {"Idle": ["F", "3pv/c.q8a"]}}}}}})");
    struct Caso {
        bool feminino;
        std::vector<world::PedidoTronco> esperado;
    } casos[] = {
        // "b" names the same packs and paths as "a": nothing new. "c" has only a female table,
        // which the male body borrows.
        {false,
         {{"P", false, "3pv/x/idle.q8a"},
          {"Q", false, "3pv/x/fire.q8a"},
          {"F", false, "3pv/c.q8a"}}},
        // "b" has no female table: the female body borrows the male one.
        {true,
         {{"P", false, "3pv/x/idle.q8a"},
          {"Q", false, "3pv/x/fire.q8a"},
          {"F", true, "3pv/f/idle.q8a"},
          {"P", true, "3pv/x/idle.q8a"},
          {"Q", true, "3pv/x/fire.q8a"},
          {"F", false, "3pv/c.q8a"},
          {"F", true, "3pv/c.q8a"}}},
    };
    for (const auto& c : casos) {
        Wan wan;
        std::vector<world::PedidoTronco> pedidos;
        for (const char* n : {"a", "b", "c"})
            world::wan_of(cat, tab, n, c.feminino, wan, pedidos);
        EXPECT_EQ(pedidos, c.esperado) << c.feminino;
    }
}

anim::Clip clipe(std::string nome, float dur) {
    return {std::move(nome), {}, dur};
}

TEST(Mescla, FirstClipOfANameWinsInOrder) {
    std::vector<anim::ClipRef> alvo = {std::make_shared<const anim::Clip>(clipe("a", 1))};
    std::vector<anim::Clip> um, dois;
    um.push_back(clipe("b", 1));
    um.push_back(clipe("a", 2));
    um.push_back(clipe("b", 3));
    dois.push_back(clipe("c", 1));
    dois.push_back(clipe("b", 4));
    world::mescla(alvo, std::move(um));
    world::mescla(alvo, std::move(dois));
    std::vector<std::pair<std::string, float>> r;
    for (const auto& c : alvo)
        r.emplace_back(c->name, c->duration);
    EXPECT_EQ(r, (std::vector<std::pair<std::string, float>>{{"a", 1}, {"b", 1}, {"c", 1}}));
}

struct Tronco : testing::Test {
    test::Web web;
    test::TmpDir tmp;
    std::unique_ptr<asset::Assets> a;
    void SetUp() override {
        dominios::com(web.host());
        log_arquivo(tmp.path());
        a = std::make_unique<asset::Assets>(tmp / "cache");
    }
    std::string log_txt() { return test::read_file(tmp / "jogo.log"); }
    Json estatico(const char* nome) {
        auto b = a->get_static(nome);
        EXPECT_TRUE(b) << nome;
        return b ? json::le(*b).value_or(Json()) : Json();
    }
    size_t pedidos_de(std::string_view corpo) {
        size_t n = 0;
        for (const auto& p : web.pedidos())
            n += p.path.starts_with("/a/anims/") && p.query.find(corpo) != std::string::npos;
        return n;
    }
    static std::vector<std::string> nomes(const std::vector<anim::ClipRef>& l, size_t de) {
        std::vector<std::string> r;
        for (size_t i = de; i < l.size(); ++i)
            r.push_back(l[i]->name);
        return r;
    }
};

// The training weapons of a match request (app/load.cpp).
const std::vector<std::string> treino = {"103004", "104006", "103003", "105003",
                                         "106001", "104008", "103015", "110001"};

TEST_F(Tronco, BodiesAndExtraClipsInRequestOrderUnderDelays) {
    // The first two requests answer last.
    const std::string r1 =
        test::endereco("anims:SWAT_Male/Chara_SWAT_Male_Assault.q8AnimPack:"
                       "3pv/assultrifle/m4a1/up_attackidle.q8a,3pv/assultrifle/m4a1/up_attack.q8a");
    const std::string r2 =
        test::endereco("anims:SWAT_Male/Chara_SWAT_Male_SMG.q8AnimPack:"
                       "3pv/smg/mp5/up_attackidle.q8a,3pv/smg/mp5/up_attack.q8a");
    ASSERT_FALSE(r1.empty() || r2.empty()) << "fixture content missing";
    web.fault(r1, test::Fault::delay(1.2));
    web.fault(r2, test::Fault::delay(0.6));

    const Json cat = estatico("/static/game/weapons.json");
    const std::optional<Json> tab = estatico("/static/game/weapon_anims.json");
    world::Loaded w;
    world::clipes_3pv(*a, w);
    EXPECT_FALSE(w.clips_female);
    ASSERT_EQ(w.clips_male.up.size(), 24u); // four clips from each of the six packs
    world::animacoes_3pv(*a, &cat, tab, treino, w);

    EXPECT_EQ(nomes(w.clips_male.up, 24),
              (std::vector<std::string>{
                  "3pv/assultrifle/m4a1/up_attackidle.q8a", "3pv/assultrifle/m4a1/up_attack.q8a",
                  "3pv/smg/mp5/up_attackidle.q8a", "3pv/smg/mp5/up_attack.q8a",
                  "3pv/sniper/common/up_attackidle.q8a"}));
    // The SMG pack's clip of that name, not the sniper pack's (which moves two bones).
    EXPECT_EQ(w.clips_male.up[27]->tracks.size(), 7u);
    EXPECT_EQ(pedidos_de("SWAT_Female"), 0u) << "no female request without a female rig";
    EXPECT_EQ(w.wan.at("mp7"), (world::WAn{"SMG", "MP5", "assultrifle"}));
    EXPECT_EQ(w.wan.at("sniper_treino"), (world::WAn{"Sniper", "Bolt", "assultrifle"}));
    EXPECT_FALSE(w.wan.contains("110001")) << "its set is not in the tables";
    EXPECT_NE(log_txt().find("tronco 3pv: 10 armas, 4 pedidos\n"
                             "animacoes: 36 de pernas, 29 de tronco\n"),
              std::string::npos)
        << log_txt();
}

// Fetch jobs whose threads cannot start: their requests are fetched all the same, so the load
// has every clip it would have had.
TEST_F(Tronco, FetchesWhoseThreadCannotStartStillBringTheirClips) {
    const Json cat = estatico("/static/game/weapons.json");
    const std::optional<Json> tab = estatico("/static/game/weapon_anims.json");
    for (const uint32_t falhas : {1u, 4u}) {
        world::Loaded w;
        world::clipes_3pv(*a, w);
        ASSERT_EQ(w.clips_male.up.size(), 24u);
        jobs::falha_threads(falhas);
        world::animacoes_3pv(*a, &cat, tab, treino, w);
        jobs::falha_threads(0);
        EXPECT_EQ(nomes(w.clips_male.up, 24),
                  (std::vector<std::string>{
                      "3pv/assultrifle/m4a1/up_attackidle.q8a",
                      "3pv/assultrifle/m4a1/up_attack.q8a", "3pv/smg/mp5/up_attackidle.q8a",
                      "3pv/smg/mp5/up_attack.q8a", "3pv/sniper/common/up_attackidle.q8a"}))
            << falhas;
    }
}

TEST_F(Tronco, FemaleSetsOnlyWithAFemaleRig) {
    const Json cat = estatico("/static/game/weapons.json");
    const std::optional<Json> tab = estatico("/static/game/weapon_anims.json");
    world::Loaded w;
    w.chara_fem_rig = {false, true};
    world::clipes_3pv(*a, w);
    ASSERT_TRUE(w.clips_female);
    EXPECT_EQ(w.clips_female->up.size(), 24u);
    EXPECT_FALSE(w.clips_female->low.empty());
    // The female body has no death pack: the male's clips serve, shared.
    ASSERT_FALSE(w.clips_male.death.empty());
    EXPECT_EQ(w.clips_female->death, w.clips_male.death);

    world::animacoes_3pv(*a, &cat, tab, {"104006", "103004"}, w);
    // Its own SMG request, then the male table that the rifle's set lends it.
    EXPECT_EQ(nomes(w.clips_female->up, 24),
              (std::vector<std::string>{"3pv/smg/mp5/up_attackidle.q8a",
                                        "3pv/assultrifle/m4a1/up_attackidle.q8a",
                                        "3pv/assultrifle/m4a1/up_attack.q8a"}));
    EXPECT_EQ(nomes(w.clips_male.up, 24),
              (std::vector<std::string>{
                  "3pv/smg/mp5/up_attackidle.q8a", "3pv/smg/mp5/up_attack.q8a",
                  "3pv/assultrifle/m4a1/up_attackidle.q8a", "3pv/assultrifle/m4a1/up_attack.q8a"}));
}

TEST_F(Tronco, NothingWithoutBothDocuments) {
    const Json cat = estatico("/static/game/weapons.json");
    for (bool com_catalogo : {false, true}) {
        world::Loaded w;
        world::animacoes_3pv(*a, com_catalogo ? &cat : nullptr,
                             com_catalogo ? std::nullopt : std::optional<Json>(Json::object()),
                             treino, w);
        EXPECT_TRUE(w.wan.empty());
    }
    EXPECT_NE(log_txt().find("tronco 3pv: 0 armas, 0 pedidos\n"), std::string::npos);
}

TEST(TroncoPedidos, RequestListIsCapped) {
    test::TmpDir tmp;
    log_arquivo(tmp.path());
    auto log_txt = [&] { return test::read_file(tmp / "jogo.log"); };
    // One weapon set per request, each naming a pack of its own.
    Json cat = {{"weapons", Json::array()}};
    Json tab = {{"charaAnims", Json::object()}};
    std::vector<std::string> lista;
    const size_t n = settings::tronco_max_pedidos + 3;
    for (size_t i = 0; i < n; ++i) {
        const std::string id = fmt::format("w{}", i);
        cat["weapons"].push_back({{"id", id}, {"anims", id}});
        tab["charaAnims"][id]["SWAT_Male"]["3pv"]["AttackIdle"]["Idle"] = {"Nada" + id, "x"};
        lista.push_back(id);
    }
    world::Loaded w;
    const auto pedidos = world::pedidos_3pv(&cat, tab, lista, w);
    ASSERT_EQ(pedidos.size(), settings::tronco_max_pedidos);
    EXPECT_EQ(pedidos.back().pack, fmt::format("Nadaw{}", settings::tronco_max_pedidos - 1));
    EXPECT_EQ(w.wan.size(), n);
    EXPECT_EQ(log_txt(), fmt::format("tronco 3pv: {} pedidos, so os primeiros {} vao\n", n,
                                     settings::tronco_max_pedidos));
}

} // namespace
