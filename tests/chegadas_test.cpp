// Models that arrive during a match, without the renderer: what the frame asks the late loaders
// for (each character key and weapon once, at most 64 of each, never "null", a look-alike of a
// loaded weapon shown at once), and what a batch changes in the world (errors logged, known keys
// dropped, catalog values or the defaults, shared left-hand models alone, nothing once the
// match is over). The loaders run against the web fixture's host, which has none of the
// models asked for here: their answers are replaced by batches the test sends.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "base/log.h"
#include "net/dominios.h"
#include "support/sessao_falsa.h"
#include "support/web.h"

using namespace qz;

namespace {

const char* kCharas = R"({"charas": [
    {"id": 601001, "dmgRate": {"head": 5, "body": 1.1}},
    {"id": 602002, "female": true},
    {"id": 603003, "female": true, "dmgRate": {"head": 3, "leg": 0.5}},
    {"id": 604004}
]})";

const char* kArmas = R"({"weapons": [
    {"id": "103004", "key": "m4a1", "name": "M4A1", "item": 103004, "type": 1,
     "model": "Weapon/M4A1/M4A1.q8s"},
    {"id": "103015", "key": "m4a1_camo", "name": "M4A1 Camo", "item": 103015, "type": 1,
     "model": "Weapon/M4A1/M4A1.q8s"},
    {"id": "104006", "key": "mp5", "name": "MP5", "item": 104006, "type": 1,
     "model": "Weapon/MP5/MP5.q8s"},
    {"id": "105010", "key": "sniper_t", "name": "Sniper T", "item": 105010, "type": 1,
     "model": "Weapon/SniperT/SniperT.q8s"}
]})";

struct Chegadas : testing::Test {
    test::Web web;
    test::SessaoFalsa f;
    app::App& a = *f.app;
    uint32_t proximo = 10; // the next slot the stand-in renderer gives
    app::App::Sobe sobe = [this](const chara::CharaData&) { return proximo++; };

    void SetUp() override {
        dominios::com(web.host());
        log_arquivo(f.raiz.path());
        auto w = std::make_unique<world::Loaded>();
        w->chara_catalog.doc = Json::parse(kCharas);
        w->catalog = std::make_shared<const Json>(Json::parse(kArmas));
        w->charas.resize(2);
        w->chara_index = {{{601001, 0, ""}, 0}, {{602002, 1, ""}, 1}};
        w->chara_female = {false, true};
        w->chara_fem_rig = {false, true};
        w->chara_rates = {world::Taxas{}, world::Taxas{}};
        // The match loaded the rifle; its model has slot 3.
        w->others_weapons.emplace_back(*weapon::from_catalog(*w->catalog, "103004"),
                                       chara::CharaData{});
        a.model_list = {{"103004", "103004", 3}};
        a.chara_slots = {0, 1};
        a.match.loaded = std::move(w);
    }
    void TearDown() override {
        // Jobs still asking the fixture end once their receivers are gone.
        a.tardes = {};
    }
    world::Loaded& mundo() { return *a.match.loaded; }
    online::Remote& remoto(const std::string& id, std::string chara, const Json& parts,
                           std::string arma = "null", int32_t team = 0) {
        online::Remote& r = f.s().remotes[id];
        r.id = id;
        r.chara = std::move(chara);
        r.parts = parts;
        r.team = team;
        r.weapon = std::move(arma);
        return r;
    }
    std::string log_texto() const { return test::read_file(f.raiz / "jogo.log"); }
    // Replaces the running character load's answer by `lote`, as if its job sent it.
    void responde(std::vector<tarde::LateChara> lote) {
        auto [tx, rx] = chan<std::vector<tarde::LateChara>>();
        a.tardes.charas = std::move(rx);
        tx.send(std::move(lote));
    }
    void responde(std::vector<tarde::LateWeapon> lote) {
        auto [tx, rx] = chan<std::vector<tarde::LateWeapon>>();
        a.tardes.armas = std::move(rx);
        tx.send(std::move(lote));
    }
};

size_t ocorrencias(const std::string& texto, const std::string& parte) {
    size_t n = 0;
    for (size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1))
        ++n;
    return n;
}

} // namespace

// Two players wearing the same outfit are one request; a player whose key the world maps, or
// with no parts to load, asks for nothing; a key asked once is never asked again in the match,
// also after its load ended without a model.
TEST_F(Chegadas, EachCharacterKeyIsAskedOnce) {
    const Json capuz = {{"Upper", "1102"}};
    remoto("p1", "601001", capuz);
    remoto("p2", "601001", capuz);
    remoto("p3", "602002", Json(), "null", 1); // the built-in female, loaded
    remoto("p4", "603003", {{"Upper", "2102"}}, "null", 1);
    a.chara_pedidos();
    ASSERT_TRUE(a.tardes.charas) << "a load started";
    const std::string txt = capuz.dump();
    EXPECT_EQ(a.tardes.chara_req,
              (tarde::Chaves{{601001, 0, txt}, {603003, 1, R"({"Upper":"2102"})"}}));

    // Its batch: one model for the two players, and the female's load failed.
    tarde::LateChara ok{{601001, 0, txt}, chara::CharaData{}};
    tarde::LateChara falhou{{603003, 1, R"({"Upper":"2102"})"},
                            std::unexpected(std::string("sem modelo\nforjado"))};
    responde({std::move(falhou), std::move(ok)});
    a.chara_chegadas(sobe);
    EXPECT_FALSE(a.tardes.charas);
    EXPECT_EQ(mundo().charas.size(), 3u);
    EXPECT_EQ(a.chara_slots, (std::vector<uint32_t>{0, 1, 10}));
    EXPECT_EQ(mundo().chara_index.at({601001, 0, txt}), 2u);
    EXPECT_EQ(mundo().chara_of("601001", 0, capuz), 2u);
    const std::string l = log_texto();
    EXPECT_EQ(ocorrencias(l, "personagem 603003: sem modelo\\x0aforjado"), 1u) << l;
    EXPECT_EQ(ocorrencias(
                  l, fmt::format("personagem 601001 (RED) pecas {}: chegou depois da carga", txt)),
              1u)
        << l;

    // Nothing changed, nothing asked; a new player in the failed outfit asks nothing either.
    a.chara_pedidos();
    EXPECT_FALSE(a.tardes.charas);
    remoto("p5", "603003", {{"Upper", "2102"}}, "null", 1);
    a.chara_pedidos();
    EXPECT_FALSE(a.tardes.charas);
}

// What a character batch adds, element by element: the catalog's female flag and damage rates,
// the default rates without "dmgRate", the fixed defaults for a character the catalog lacks; a
// key the world already maps is dropped. Every per-model list keeps the models' length.
TEST_F(Chegadas, ACharacterBatchTakesTheCatalogsValues) {
    struct Caso {
        int64_t id;
        int32_t team;
        bool novo, female;
        world::Taxas taxas;
    } casos[] = {
        {603003, 1, true, true, {3, 1, 1, 1, 0.5f, 1}},
        {604004, 0, true, false, {6, 1.2f, 0.85f, 0.6f, 0.85f, 0.6f}},
        {609009, 0, true, false, {6, 1.2f, 0.85f, 0.6f, 0.85f, 0.6f}},
        {601001, 0, false, false, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.id);
        const size_t n = mundo().charas.size();
        responde({{{c.id, c.team, ""}, chara::CharaData{}}});
        a.chara_chegadas(sobe);
        const world::Loaded& w = mundo();
        ASSERT_EQ(w.charas.size(), n + (c.novo ? 1 : 0));
        for (size_t m : {w.chara_female.size(), w.chara_fem_rig.size(), w.chara_rates.size(),
                         a.chara_slots.size()})
            EXPECT_EQ(m, w.charas.size());
        if (!c.novo) continue;
        EXPECT_EQ(w.chara_index.at({c.id, c.team, ""}), n);
        EXPECT_EQ(w.chara_female.back(), c.female);
        EXPECT_EQ(w.chara_fem_rig.back(), c.female) << "a rig that cannot tell takes the flag";
        EXPECT_EQ(w.chara_rates.back(), c.taxas);
    }
}

// A batch that arrives after the world was dropped changes nothing; one of the last match is
// never read by the next match's world.
TEST_F(Chegadas, ABatchOfAnEndedMatchIsDropped) {
    responde({{{603003, 1, ""}, chara::CharaData{}}});
    auto mundo_antigo = std::move(a.match.loaded);
    a.chara_chegadas(sobe);
    EXPECT_FALSE(a.tardes.charas);
    EXPECT_EQ(mundo_antigo->charas.size(), 2u);

    auto [tx, rx] = chan<std::vector<tarde::LateChara>>();
    a.tardes.charas = std::move(rx);
    a.tardes.chara_req.insert({603003, 1, ""});
    a.match.chegando = std::move(mundo_antigo);
    a.mundo_pronto();
    EXPECT_FALSE(a.tardes.charas);
    EXPECT_TRUE(a.tardes.chara_req.empty()) << "a new match asks afresh";
    std::vector<tarde::LateChara> lote;
    lote.push_back({{603003, 1, ""}, chara::CharaData{}});
    EXPECT_FALSE(tx.send(std::move(lote))) << "nobody listens any more";
    a.chara_chegadas(sobe);
    EXPECT_EQ(mundo().charas.size(), 2u);
}

// Past 64 keys in one match the rest keep the stand-in model, with one log line.
TEST_F(Chegadas, AtMost64CharacterKeysAMatch) {
    for (int i = 0; i < 70; ++i)
        remoto(fmt::format("p{}", i), "601001", {{"Cor", i}});
    a.chara_pedidos();
    EXPECT_EQ(a.tardes.chara_req.size(), 64u);
    a.tardes.charas = {};
    remoto("outro", "601001", {{"Cor", 99}});
    a.chara_pedidos();
    EXPECT_EQ(a.tardes.chara_req.size(), 64u);
    EXPECT_FALSE(a.tardes.charas);
    EXPECT_EQ(ocorrencias(log_texto(), "personagens tarde: limite de 64 pedidos"), 1u);
}

// Which weapons the other players hold are asked for: each once, never "null" or nothing, not
// one the renderer holds (by name or item), and not one that looks like a loaded weapon (same
// model and skin): that one shows the loaded model at once under its own name and item.
TEST_F(Chegadas, WeaponsAskedForAndLookAlikesShownAtOnce) {
    remoto("p1", "601001", Json(), "null");
    remoto("p2", "601001", Json(), "");
    remoto("p3", "601001", Json(), "103004");
    remoto("p4", "601001", Json(), "104006");
    remoto("p5", "601001", Json(), "MP5"); // another spelling: a request of its own
    remoto("p6", "601001", Json(), "104006");
    remoto("p7", "601001", Json(), "103015");
    remoto("p8", "601001", Json(), "sem_catalogo");
    a.arma_pedidos();
    ASSERT_TRUE(a.tardes.armas);
    EXPECT_EQ(a.tardes.arma_req,
              (std::unordered_set<std::string>{"104006", "mp5", "103015", "sem_catalogo"}));
    EXPECT_EQ(a.model_list,
              (std::vector<app::App::Slot>{{"103004", "103004", 3}, {"103015", "103015", 3}}));
    ASSERT_EQ(mundo().aliases.size(), 1u);
    EXPECT_EQ(mundo().aliases[0], (world::Alias{"103015", "103015", 0}));

    // A new weapon in a player's hand is looked at; one already asked is not.
    a.tardes.armas = {};
    f.s().remotes.at("p1").weapon_text = "104006";
    a.arma_pedidos();
    EXPECT_FALSE(a.tardes.armas);
    f.s().remotes.at("p1").weapon_text = "105010";
    a.arma_pedidos();
    EXPECT_TRUE(a.tardes.armas);
    EXPECT_TRUE(a.tardes.arma_req.contains("105010"));
}

// Weapons lying on the ground are asked for by item id, once, like those in players' hands;
// one the world already shows is not.
TEST_F(Chegadas, WeaponsOnTheGroundAreAskedForByItemId) {
    wdrop::Wdrop& chao = f.s().wdrop;
    chao.add(Json::parse(R"({"id": 1, "w": 104006, "p": [0, 0, 0]})"), 0);
    chao.add(Json::parse(R"({"id": 2, "w": 103004, "p": [1, 0, 0]})"), 0);
    chao.add(Json::parse(R"({"id": 3, "w": 104006, "p": [2, 0, 0]})"), 0);
    a.arma_pedidos();
    ASSERT_TRUE(a.tardes.armas);
    EXPECT_EQ(a.tardes.arma_req, (std::unordered_set<std::string>{"104006"}));
    a.tardes.armas = {};
    a.arma_pedidos();
    EXPECT_FALSE(a.tardes.armas);
}

// A weapon batch: an element with only a shared left-hand model changes only the shared
// models; one with its own model is logged (its name escaped) and joins the renderer's list and
// the world's weapons.
TEST_F(Chegadas, AWeaponBatchFoldsIntoTheWorld) {
    tarde::LateWeapon so_esquerda;
    so_esquerda.stats = *weapon::from_catalog(*mundo().catalog, "104006");
    so_esquerda.segundo = chara::CharaData{};
    tarde::LateWeapon com_modelo;
    com_modelo.stats = *weapon::from_catalog(*mundo().catalog, "105010");
    com_modelo.stats.name = "Sniper\nT";
    com_modelo.modelo = chara::CharaData{};
    std::vector<tarde::LateWeapon> lote;
    lote.push_back(std::move(so_esquerda));
    responde(std::move(lote));
    a.arma_chegadas(sobe);
    EXPECT_FALSE(a.tardes.armas);
    EXPECT_TRUE(mundo().left_models.contains("104006"));
    EXPECT_EQ(mundo().left_models.size(), 1u) << "name and item are the same text";
    EXPECT_EQ(a.model_list.size(), 1u);
    EXPECT_EQ(mundo().others_weapons.size(), 1u);
    EXPECT_EQ(proximo, 10u) << "nothing uploaded";

    lote.clear();
    lote.push_back(std::move(com_modelo));
    responde(std::move(lote));
    a.arma_chegadas(sobe);
    EXPECT_EQ(a.model_list.back(), (app::App::Slot{"105010", "105010", 10}));
    EXPECT_EQ(mundo().others_weapons.size(), 2u);
    EXPECT_EQ(ocorrencias(log_texto(), "arma dos outros Sniper\\x0aT (105010): chegou depois "
                                       "da carga"),
              1u);
}

// Past 64 weapon names in one match the rest are not asked for, with one log line.
TEST_F(Chegadas, AtMost64WeaponsAMatch) {
    for (int i = 0; i < 70; ++i)
        remoto(fmt::format("p{}", i), "601001", Json(), fmt::format("arma{}", i));
    a.arma_pedidos();
    EXPECT_EQ(a.tardes.arma_req.size(), 64u);
    EXPECT_EQ(ocorrencias(log_texto(), "armas dos outros: limite de 64 pedidos"), 1u);
}
