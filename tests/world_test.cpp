// The world loader against the fixture web server: the map and catalogs, the item and
// equipment effects it installs, and an abandoned load that finishes after a newer one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "base/settings.h"
#include "content/itens.h"
#include "content/weapon/model.h"
#include "match/world.h"
#include "net/dominios.h"
#include "store/asset.h"
#include "support/content.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;

namespace {

class World : public testing::Test {
  protected:
    test::Web web;
    test::TmpDir tmp;

    void SetUp() override {
        dominios::com(web.host());
        log_arquivo(tmp.path());
        itens::reset_para_teste();
        ::unsetenv("QZ_W5");
    }
    void TearDown() override {
        weapon::MEUS_ACC.com([](std::optional<Json>& v) { v.reset(); });
    }

    std::string log_txt() { return test::read_file(tmp / "jogo.log"); }

    // A load request whose result comes back on `rx`.
    world::Pedido pedido(const std::string& cache, std::vector<int64_t> items, std::string tag = "",
                         std::string mapa = "nenhum") {
        auto [tx, r] = chan<world::Resultado>();
        rx = std::move(r);
        world::Pedido p;
        p.tx = std::move(tx);
        p.cache_dir = tmp / cache;
        p.items = std::move(items);
        p.rules.tag = std::move(tag);
        p.map = std::move(mapa);
        p.geracao = world::nova_geracao();
        return p;
    }
    Receiver<world::Resultado> rx;
};

TEST_F(World, ValoresDosItens) {
    struct Caso {
        std::vector<int64_t> ids;
        itens::Valores v;
    } casos[] = {
        {{26, 36, 36}, {.troca = 0.5f, .v6 = -0.1f, .v7 = 0.1f, .mov = -0.1f}},
        {{27, 7, 77, 35}, {.recarga = 0.25f, .v3 = 0.3f, .pentes = 1}},
        {{77, 167, 208}, {.v3 = 0.2f, .v5 = 1.0f, .v9 = 0.5f}},
        {{31, 170, 32, 78, 209, 208}, {.v5 = 0, .v6 = 0.0f, .v7 = 0.2f, .v9 = 0.99f}},
        {{}, {}},
    };
    for (const auto& c : casos) {
        const itens::Valores v = world::valores_de(c.ids);
        EXPECT_FLOAT_EQ(v.troca, c.v.troca);
        EXPECT_FLOAT_EQ(v.recarga, c.v.recarga);
        EXPECT_FLOAT_EQ(v.v3, c.v.v3);
        EXPECT_EQ(v.pentes, c.v.pentes);
        EXPECT_FLOAT_EQ(v.v5, c.v.v5);
        EXPECT_NEAR(v.v6, c.v.v6, 1e-6);
        EXPECT_NEAR(v.v7, c.v.v7, 1e-6);
        EXPECT_FLOAT_EQ(v.mov, c.v.mov);
        EXPECT_FLOAT_EQ(v.v9, c.v.v9);
        EXPECT_EQ(v.v10, 0);
        EXPECT_EQ(v.v11, 0);
    }
}

TEST_F(World, CharaId) {
    EXPECT_EQ(world::chara_id("601001"), 601001);
    EXPECT_EQ(world::chara_id("+601001"), 601001);
    EXPECT_EQ(world::chara_id("-5"), -5);
    EXPECT_EQ(world::chara_id("swat_f2"), 602002);
    for (const char* s : {"", "+", "-", "SWAT_F2", "1x", "+-1", "99999999999999999999"})
        EXPECT_FALSE(world::chara_id(s)) << s;
}

TEST_F(World, TagDesligaItens) {
    world::carrega(pedido("a", {26, 36}, "filho"));
    EXPECT_FLOAT_EQ(itens::fx().troca, 0);
    EXPECT_FLOAT_EQ(itens::fx().v6, -0.05f);
    EXPECT_EQ(itens::lista_efetiva(), (std::vector<int64_t>{36}));
    EXPECT_NE(log_txt().find("itens: [26, 36] pedidos, valem (items_off da sala descontado) [36]"),
              std::string::npos)
        << log_txt();
}

TEST_F(World, CargaFalhaZeraEquipamentoEContaOTempo) {
    itens::grava_equip({{"WeaponSwapTime", 1.0f}}, 7, 3);
    world::carrega(pedido("a", {}));
    auto r = rx.try_recv();
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_EQ(itens::zab("WeaponSwapTime"), 0);
    EXPECT_EQ(itens::fx().boina, 0);
    EXPECT_EQ(itens::fx().mascara, 0);
    EXPECT_NE(log_txt().find("\tcarga de nenhum: "), std::string::npos);
    EXPECT_EQ(log_txt().find("itens:"), std::string::npos) << "an empty request logs no item line";
}

TEST_F(World, CargaNovaVenceAAntigaMaisLenta) {
    // The older load waits on a stalled tag-rule file and only then writes its items.
    web.fault("/static/game/tagrules.json", test::Fault::stall(4, 1.5, 1));
    world::Pedido velha = pedido("velha", {26}, "qualquer");
    Receiver<world::Resultado> rx_velha = std::move(rx);
    std::thread t(world::carrega, std::move(velha));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    world::carrega(pedido("nova", {27}));
    EXPECT_FLOAT_EQ(itens::fx().recarga, 0.25f);
    t.join();
    EXPECT_TRUE(rx_velha.try_recv()) << "the older load did run to its end";
    EXPECT_FLOAT_EQ(itens::fx().troca, 0) << "the older load wrote over the newer one's items";
    EXPECT_FLOAT_EQ(itens::fx().recarga, 0.25f);
    EXPECT_EQ(itens::lista_efetiva(), (std::vector<int64_t>{27}));
}

// The map and the rest of the match load side by side: while the map's world model is on its
// way (its answer held back a second), the character catalog is asked for, before anything the
// map asks for after its model.
TEST_F(World, TheMapAndTheRestLoadSideBySide) {
    web.fault("/a/mesh/*", test::Fault::delay(1.0, 1));
    asset::Assets a(tmp / "c1");
    auto w =
        world::load_all(a, "teste", 512, std::nullopt, {}, {}, {}, {"swat_m1", 0, nullptr}, {});
    ASSERT_TRUE(w) << w.error();
    std::vector<std::string> pedidos;
    for (const auto& p : web.pedidos())
        pedidos.push_back(p.path);
    const auto pos = [&](std::string_view path) {
        return std::ranges::find(pedidos, path) - pedidos.begin();
    };
    ASSERT_LT(pos("/static/game/break_objs.json"), std::ssize(pedidos));
    EXPECT_LT(pos("/static/game/charas.json"), pos("/static/game/break_objs.json"));
}

TEST_F(World, MapaECatalogos) {
    asset::Assets a(tmp / "c1");
    auto w =
        world::load_all(a, "teste", 512, std::nullopt, {}, {}, {}, {"swat_m1", 0, nullptr}, {});
    ASSERT_TRUE(w) << w.error();
    EXPECT_FALSE(w->scene.batches.empty());
    EXPECT_TRUE(w->chara_catalog.part("1101"));
    ASSERT_TRUE(w->catalog);
    const Bytes gerado = test::conteudo("static:game/weapons.json");
    EXPECT_EQ(*w->catalog, Json::parse(gerado.begin(), gerado.end()));

    // Without a map, or without the character catalog, there is no world. A map that fails
    // fetches nothing but its stage document.
    asset::Assets b(tmp / "c2");
    const size_t antes = web.pedidos().size();
    EXPECT_FALSE(world::load_all(b, "nenhum", 512, std::nullopt, {}, {}, {"103004"},
                                 {"swat_m1", 0, nullptr}, {}));
    const auto depois = web.pedidos();
    ASSERT_GT(depois.size(), antes);
    for (size_t i = antes; i < depois.size(); ++i)
        EXPECT_TRUE(depois[i].path.starts_with("/a/stage/")) << depois[i].path;
    web.fault("/static/game/charas.json", test::Fault::erro(404));
    asset::Assets c(tmp / "c3");
    auto sem = world::load_all(c, "teste", 512, std::nullopt, {}, {}, {}, {}, {});
    ASSERT_FALSE(sem);
    EXPECT_NE(sem.error().find("charas.json"), std::string::npos) << sem.error();
}

std::vector<std::string> ids(const auto& armas) {
    std::vector<std::string> r;
    for (const auto& [w, m] : armas)
        r.push_back(w.id);
    return r;
}

// The training weapons of a match request (app/load.cpp), and one weapon named by its key.
const std::vector<std::string> treino = {"103004", "104006", "103003", "105003", "106001",
                                         "104008", "103015", "110001", "AK_Ouro"};

TEST_F(World, ArmasDaPartidaComOKitPadrao) {
    asset::Assets a(tmp / "c1");
    const Json eu = Json::parse(R"({"AccS": "12:7"})");
    auto w = world::load_all(a, "teste", 512, std::string("214002"), {}, {}, treino,
                             {"swat_m1", 0, eu}, {});
    ASSERT_TRUE(w) << w.error();
    const std::string l = log_txt();

    // The dual weapon asked for as primary loads as its simple weapon, whose dual version is
    // built beside it.
    EXPECT_EQ(w->primary_weapon.id, "202060");
    EXPECT_EQ(w->primary_weapon.slot, 2);
    EXPECT_TRUE(w->primary_model);
    ASSERT_EQ(w->duals.size(), 1u);
    EXPECT_EQ(w->duals.at("202060").first.id, "214002");
    EXPECT_EQ(w->duals.at("202060").first.slot, 2);
    EXPECT_TRUE(w->duals.at("202060").second);
    EXPECT_EQ(weapon::MEUS_ACC.com([](std::optional<Json>& v) { return v; }), eu);

    // The default kit's special item is no thrown weapon: its unchanged fourth slot is dropped.
    EXPECT_EQ(ids(w->kit_weapons), (std::vector<std::string>{"k5", "m7", "k400"}));
    for (const auto& [k, m] : w->kit_weapons)
        EXPECT_TRUE(m) << k.id;

    EXPECT_EQ(ids(w->others_weapons),
              (std::vector<std::string>{"103004", "104006", "103003", "105003", "106001", "104008",
                                        "110001", "103070"}));
    EXPECT_EQ(w->aliases, (std::vector<world::Alias>{{"m4a1_camo", "103015", 0}}));
    EXPECT_EQ(web.conta(test::endereco("weapon:Weapon/M4A1/M4A1.q8s")), 1u);
    EXPECT_TRUE(w->replacements.empty());
    for (const char* k : {"ak_ouro", "103070", "m4a1_camo", "103015"})
        EXPECT_TRUE(w->fire_sounds.contains(k)) << k;
    EXPECT_EQ(w->fire_sounds.at("ak_ouro"), "sound/weapon/assaultrifle/ak/wm_ak_fire.wav");

    std::vector<std::string> chaves;
    for (const auto& [k, v] : w->wan)
        chaves.push_back(k);
    EXPECT_EQ(chaves,
              (std::vector<std::string>{"103004", "103015", "104006", "104008", "105003", "m4a1",
                                        "m4a1_camo", "mp5", "mp7", "sniper_treino"}));
    EXPECT_EQ(w->wan.at("mp5"), (world::WAn{"SMG", "MP5", "assultrifle"}));
    EXPECT_TRUE(w->extra_clips.empty());
    EXPECT_FALSE(w->clips_female);
    ASSERT_EQ(w->clips_male.up.size(), 29u);
    EXPECT_EQ(w->clips_male.up[0]->name, "3pv/assultrifle/common/up_attackidle.q8a");
    EXPECT_EQ(w->clips_male.up[24]->name, "3pv/assultrifle/m4a1/up_attackidle.q8a");
    EXPECT_EQ(w->clips_male.up[28]->name, "3pv/sniper/common/up_attackidle.q8a");
    EXPECT_EQ(w->clips_male.low.size(), 36u);
    EXPECT_EQ(w->clips_male.death.size(), 4u);

    for (const char* linha :
         {"tronco 3pv: 10 armas, 4 pedidos\nanimacoes: 36 de pernas, 29 de tronco\n",
          "arma: Pistola K (item 202060, dano 26, ", "kit: K-5 (slot 2, tiro)\n",
          "kit: M-7 (slot 3, faca)\n", "kit: K-400 (slot 4, tiro)\n", "armas dos outros: 8\n"})
        EXPECT_NE(l.find(linha), std::string::npos) << linha << "\n" << l;
    EXPECT_EQ(l.find("regras da sala"), std::string::npos);
    // No dual model failed: the only "dupla" line is the dual version's kit.
    EXPECT_EQ(l.find("\ndupla "), l.find("\ndupla de Pistola K: Dupla K (1pv "));
    EXPECT_EQ(l.find("\ndupla ", l.find("\ndupla ") + 1), std::string::npos) << l;
}

TEST_F(World, SocoEmTodosOsSlots) {
    asset::Assets a(tmp / "c1");
    auto w = world::load_all(a, "teste", 512, std::string("103004"), {}, {}, {"103004", "104006"},
                             {}, {.sp = "knuckle"});
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ(w->primary_weapon.id, "323001");
    EXPECT_EQ(w->primary_weapon.slot, 1);
    std::vector<std::pair<std::string, int>> kit;
    for (const auto& [k, m] : w->kit_weapons)
        kit.emplace_back(k.id, k.slot);
    EXPECT_EQ(kit, (std::vector<std::pair<std::string, int>>{
                       {"323001", 2}, {"323001", 3}, {"323001", 4}, {"323001", 5}}));
    EXPECT_EQ(w->replacements,
              (std::map<std::string, std::string>{{"103004", "323001"}, {"104006", "323001"}}));
    EXPECT_EQ(ids(w->others_weapons), (std::vector<std::string>{"103004", "104006", "323001"}));
    EXPECT_TRUE(w->duals.empty());
    EXPECT_NE(
        log_txt().find(
            R"(regras da sala: primaria Some("103004") -> 323001, kit ["k5", "m7", "k400", "508001"] -> ["323001", "323001", "323001", "323001"])"),
        std::string::npos)
        << log_txt();
}

TEST_F(World, CatalogoDeArmasAusente) {
    web.fault("/static/game/weapons.json", test::Fault::erro(500));
    asset::Assets a(tmp / "c1");
    auto w = world::load_all(a, "teste", 512, std::string("104006"), {}, {},
                             {"103004", "k2", "mp5", "ak47", "k5"}, {}, {});
    ASSERT_TRUE(w) << w.error();
    EXPECT_FALSE(w->catalog);
    EXPECT_NE(log_txt().find("catalogo: weapons.json "), std::string::npos);
    EXPECT_EQ(log_txt().find("nao abriu"), std::string::npos);
    EXPECT_EQ(w->primary_weapon.id, "m4a1");
    EXPECT_TRUE(w->primary_model);
    EXPECT_EQ(ids(w->others_weapons), (std::vector<std::string>{"k2", "ak47", "k5"}));
    EXPECT_EQ(ids(w->kit_weapons), (std::vector<std::string>{"k5", "m7", "k400"}));
    EXPECT_TRUE(w->duals.empty());
    EXPECT_TRUE(w->wan.empty());
    EXPECT_EQ(w->clips_male.up.size(), 24u);

    // A body that is not JSON never gets past the store (it counts as a cut download), so the
    // loader's own parse-error line only shows for what the store lets through.
}

// ---- Characters, arms and first-person kits ----

std::vector<std::string> chaves(const auto& m) {
    std::vector<std::string> r;
    for (const auto& [k, v] : m)
        r.push_back(k);
    return r;
}

// The character keys in `charas` order.
std::vector<world::ChaveChara> ordem(const world::Loaded& w) {
    std::vector<world::ChaveChara> r(w.charas.size());
    for (const auto& [k, i] : w.chara_index)
        r.at(i) = k;
    return r;
}

// The local player wears a whole-body skin whose arms cannot hold a weapon; the others are a
// female character, the same male twice with its parts in two orders, an unknown code and a
// character the catalog lacks.
const Json pele = Json::parse(R"({"Skin": "1502"})");
const world::CharaReq eu{"swat_m1", 0, pele};
const std::vector<world::CharaReq> outros = {
    {"602003", 1, Json::parse(R"({"Upper": "2102"})")},
    {"601001", 0, Json::parse(R"({"Glove": "1401", "Head": "1301"})")},
    {"601001", 0, Json::parse(R"({"Head": "1301", "Glove": "1401"})")},
    {"ninguem", 0, Json::object()},
    {"609999", 1, Json::object()},
};
// A dual pistol as primary (its left-hand model fails in the test), a pistol with a dual-wield
// version in the kit, and other players' weapons: the primary again, a second dual pistol, the
// bayonet rifle (extension arms), the pump shotgun, and a weapon without an animation set.
const std::vector<std::string> kit_local = {"202060"};
const std::vector<std::string> dos_outros = {"202050", "dupla_m", "103080", "106002", "106001"};

world::Loaded carrega_partida(const std::string& cache) {
    asset::Assets a(cache);
    auto w = world::load_all(a, "teste", 512, std::string("202050"), outros, kit_local, dos_outros,
                             eu, {});
    EXPECT_TRUE(w) << w.error();
    return w ? std::move(*w) : world::Loaded{};
}

TEST_F(World, PersonagensBracosEKits) {
    const std::string esquerda = test::endereco("weapon:Weapon/DuplaT/DuplaT_L.q8s");
    ASSERT_FALSE(esquerda.empty());
    web.fault(esquerda, test::Fault::erro(500));
    const world::Loaded w = carrega_partida(tmp / "c1");
    const std::string l = log_txt();

    // Characters: the two built-in ones first (the female one has no parts in the fixture and
    // is left out), then the requests in order, each key once.
    const std::string luva_cabeca = R"({"Glove":"1401","Head":"1301"})";
    const std::string cabeca_luva = R"({"Head":"1301","Glove":"1401"})";
    EXPECT_EQ(ordem(w), (std::vector<world::ChaveChara>{{601001, 0, ""},
                                                        {601001, 0, R"({"Skin":"1502"})"},
                                                        {602003, 1, R"({"Upper":"2102"})"},
                                                        {601001, 0, luva_cabeca},
                                                        {601001, 0, cabeca_luva}}));
    EXPECT_EQ(w.chara_female, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(w.chara_fem_rig, (std::vector<bool>{false, false, true, false, false}));
    const world::Taxas m = {5, 1.1f, 1, 1, 1, 1}, padrao = {6, 1.2f, 0.85f, 0.6f, 0.85f, 0.6f};
    EXPECT_EQ(w.chara_rates, (std::vector<world::Taxas>{m, m, padrao, m, m}));
    EXPECT_EQ(w.rates_male, m);
    EXPECT_EQ(w.rates_female, (world::Taxas{4, 1, 1, 1, 0.9f, 1}));
    EXPECT_EQ(w.chara_of("swat_m1", 0, pele), 1u);
    EXPECT_EQ(w.chara_of("601001", 0, Json::parse(cabeca_luva)), 4u);
    EXPECT_EQ(w.chara_of("ninguem", 1, Json::object()), 1u) << "falls back to the team's index";
    EXPECT_EQ(w.chara_of("602002", 7, nullptr), 4u) << "clamped to the list";
    for (const char* linha :
         {"personagem 602002: personagem sem pecas\n", "personagem 601001 (RED) pecas null: ",
          "personagem 602003 (BLUE) pecas {\"Upper\":\"2102\"}: "})
        EXPECT_NE(l.find(linha), std::string::npos) << linha << "\n" << l;
    EXPECT_EQ(l.find("personagem 609999"), std::string::npos);

    // A female rig loaded: the female body's clips, with the male deaths (she has none).
    ASSERT_TRUE(w.clips_female);
    EXPECT_FALSE(w.clips_female->up.empty());
    EXPECT_EQ(w.clips_female->death, w.clips_male.death);
    EXPECT_TRUE(w.extra_clips.empty());

    // Arms: the skin's model has no anchor, so the same character without the skin.
    ASSERT_TRUE(w.arms_model);
    EXPECT_TRUE(w.arms_model->skeleton.anchors.contains("WeaponPointDummyRight"));
    EXPECT_EQ(web.conta(test::endereco("skinned:chara/swat_arms.qzm")), 1u);
    EXPECT_EQ(w.body, "SWAT_Male");
    EXPECT_FALSE(w.arms_female);
    EXPECT_NE(l.find(R"(bracos: personagem 601001 time 0 SWAT_Male pecas {"Skin":"1502"})"),
              std::string::npos)
        << l;
    EXPECT_EQ(w.fps_cam, glm::vec3(0.01f, 0.2f, -0.03f));

    // The arms' first-person clips: the six packs' "1pv" folders (the assault pack's with the
    // older layout's three common clips), the bomb's among them.
    ASSERT_EQ(w.fp_clips.size(), 15u);
    EXPECT_EQ(w.fp_clips.front()->name, "1pv/assultrifle/common/idle.q8a");
    EXPECT_EQ(w.fp_clips.back()->name, "1pv/c4/Common/JumpStart.q8a");

    // Kits under lower-cased ids: the primary, the kit weapon, the other players' weapons that
    // loaded, the dual-wield version and the bomb.
    std::vector<std::string> outras;
    for (const auto& [s, mod] : w.others_weapons)
        outras.push_back(s.id);
    EXPECT_EQ(outras, (std::vector<std::string>{"202050", "dupla_m", "103080", "106002", "106001",
                                                "202071"}));
    EXPECT_EQ(chaves(w.kits),
              (std::vector<std::string>{"103080", "106001", "106002", "202050", "202060", "202071",
                                        "214002", "c4", "dupla_m"}));
    const world::Kit& dupla = *w.kits.at("202050");
    EXPECT_TRUE(dupla.from_tables);
    EXPECT_EQ(chaves(dupla.arms), (std::vector<std::string>{"fire", "idle", "jump", "move"}));
    EXPECT_EQ(chaves(dupla.left_arms), (std::vector<std::string>{"fire", "idle", "jump", "move"}));
    EXPECT_FALSE(dupla.left_skel) << "its left-hand model failed";
    EXPECT_EQ(chaves(w.kits.at("103080")->arms_ext),
              (std::vector<std::string>{"extOff", "extOn", "stab"}));
    const world::Kit& pump = *w.kits.at("106002");
    EXPECT_TRUE(pump.no_fire_bolt);
    EXPECT_EQ(chaves(pump.arms),
              (std::vector<std::string>{"bolt", "fire", "fireBolt", "idle", "reload"}));
    EXPECT_EQ(chaves(pump.weapon), (std::vector<std::string>{"fire", "idle"}));
    ASSERT_TRUE(pump.som("fire"));
    EXPECT_EQ(*pump.som("fire"),
              (world::Kit::Sons{0.9f, {{0.5f, "sound/weapon/shotgun/t/pump.wav"}}}));
    // The weapon without an animation set takes the older layout and asks for its whole pack.
    EXPECT_FALSE(w.kits.at("106001")->from_tables);
    EXPECT_EQ(web.conta(test::endereco("anims:Weapon/PumpTreino/PumpTreino.q8AnimPack:")), 1u);
    const world::Kit& c4 = *w.kits.at("c4");
    EXPECT_EQ(chaves(c4.arms),
              (std::vector<std::string>{"change", "fire", "idle", "jump", "move"}));
    EXPECT_EQ(c4.arms.at("fire")->name, "1pv/c4/Common/Install.q8a");
    EXPECT_TRUE(c4.weapon_skel);
    EXPECT_EQ(web.conta(test::endereco("anims:Weapon/C4/C4.q8AnimPack:")), 1u);
    EXPECT_EQ(w.fp_kit("DUPLA_M"), w.kits.at("dupla_m"));
    EXPECT_FALSE(w.fp_kit("m4a1"));

    // Dual-left models: the second pistol's under its item and its id; the failing one is
    // tried and logged for the primary's kit and again for the other players' weapon.
    EXPECT_EQ(chaves(w.left_models), (std::vector<std::string>{"202070", "214002", "dupla_m"}));
    EXPECT_EQ(w.left_models.at("202070"), w.left_models.at("dupla_m"));
    size_t falhas = 0;
    for (size_t p = l.find("\ndupla Dupla T: "); p != std::string::npos;
         p = l.find("\ndupla Dupla T: ", p + 1))
        ++falhas;
    EXPECT_EQ(falhas, 2u) << l;
    EXPECT_GE(web.conta(esquerda), 2u);

    // Dual-wield version of the kit pistol, with its kit.
    ASSERT_TRUE(w.duals.contains("202060"));
    EXPECT_EQ(w.duals.at("202060").first.id, "214002");

    // The log lines in the loader's order.
    size_t pos = 0;
    for (const char* linha : {
             "personagem 601001 (RED) pecas null: ",
             "tronco 3pv: ",
             "bracos: personagem 601001 time 0 SWAT_Male",
             "kit: Pistola K (slot ",
             "armas dos outros: 6\n",
             "1pv Dupla T: bracos [\"fire\", \"idle\", \"jump\", \"move\"], arma []\n",
             "1pv Pistola K: bracos [\"fire\", \"idle\", \"move\"], arma []\n",
             "1pv C4: bracos [\"change\", \"fire\", \"idle\", \"jump\", \"move\"]\n",
             "dupla de Pistola K: Dupla K (1pv [\"fire\", \"idle\", \"move\"])\n",
         }) {
        const size_t p = l.find(linha, pos);
        ASSERT_NE(p, std::string::npos) << linha << "\n" << l;
        pos = p;
    }
}

TEST_F(World, MesmaOrdemComAtrasosQueInvertemOFim) {
    const world::Loaded a = carrega_partida(tmp / "c1");
    // The first character's and the first other weapon's files now answer last.
    for (const char* nome : {"skinned:chara/swat_upper.qzm", "skinned:chara/swat_lower.qzm",
                             "weapon:Weapon/DuplaT/DuplaT_R.q8s"})
        web.fault(test::endereco(nome), test::Fault::delay(0.6));
    const world::Loaded b = carrega_partida(tmp / "c2");
    EXPECT_EQ(ordem(a), ordem(b));
    EXPECT_EQ(ordem(a).size(), 5u);
    std::vector<std::string> oa, ob;
    for (const auto& [s, m] : a.others_weapons)
        oa.push_back(s.id);
    for (const auto& [s, m] : b.others_weapons)
        ob.push_back(s.id);
    EXPECT_EQ(oa, ob);
    EXPECT_EQ(chaves(a.kits), chaves(b.kits));
    EXPECT_EQ(chaves(a.left_models), chaves(b.left_models));
}

TEST(Personagens, RegrasDaLista) {
    chara::Catalog cat;
    cat.doc = Json::parse(R"({"charas": [{"id": 601001}, {"id": 602002}, {"id": 603003}]})");
    const Json a = Json::parse(R"({"A": 1, "B": 2})"), b = Json::parse(R"({"B": 2, "A": 1})");
    auto ids = [](const std::vector<world::Personagem>& l) {
        std::vector<std::tuple<int64_t, int32_t, std::string>> r;
        for (const auto& p : l)
            r.emplace_back(p.id, p.team, world::texto_pecas(p.parts));
        return r;
    };
    using L = std::vector<std::tuple<int64_t, int32_t, std::string>>;
    const L base = {{601001, 0, ""}, {602002, 1, ""}};
    auto mais = [&](L extra) {
        L r = base;
        r.insert(r.end(), extra.begin(), extra.end());
        return r;
    };
    // Ten characters with object parts fill positions 2 to 11.
    std::vector<world::CharaReq> dez;
    L dez_l;
    for (int i = 0; i < 10; ++i) {
        dez.push_back({"603003", i, Json::object()});
        dez_l.emplace_back(603003, i, "{}");
    }
    auto com = [&](world::CharaReq r) {
        auto v = dez;
        v.push_back(std::move(r));
        return v;
    };

    struct Caso {
        const char* nome;
        world::CharaReq eu;
        std::vector<world::CharaReq> outros;
        L esperado;
    } casos[] = {
        {"o masculino embutido nao se repete", {"601001", 0, nullptr}, {}, base},
        {"nem com pecas que nao sao objeto", {"swat_m1", 0, "texto"}, {{"601001", 0, 7}}, base},
        {"outro time e outra entrada", {"601001", 1, nullptr}, {}, mais({{601001, 1, ""}})},
        {"ordem das pecas conta",
         {"603003", 0, a},
         {{"603003", 0, b}, {"603003", 0, a}},
         mais({{603003, 0, a.dump()}, {603003, 0, b.dump()}})},
        {"codigo desconhecido e ausente do catalogo",
         {"ninguem", 0, a},
         {{"604004", 0, a}, {"603003", 0, a}},
         mais({{603003, 0, a.dump()}})},
        {"posicao 12 sem objeto sai", {"", 0, nullptr}, com({"601001", 5, nullptr}), mais(dez_l)},
        {"posicao 12 com objeto fica",
         {"", 0, nullptr},
         com({"601001", 5, a}),
         [&] {
             L r = mais(dez_l);
             r.emplace_back(601001, 5, a.dump());
             return r;
         }()},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ids(world::lista_personagens(cat, c.eu, c.outros)), c.esperado) << c.nome;
}

TEST_F(World, ListaDePersonagensTemTeto) {
    chara::Catalog cat;
    cat.doc = Json::parse(R"({"charas": [{"id": 603003}]})");
    std::vector<world::CharaReq> muitos;
    for (int i = 0; i < 1000; ++i)
        muitos.push_back({"603003", i, Json::object()});
    const auto l = world::lista_personagens(cat, {}, muitos);
    ASSERT_EQ(l.size(), settings::personagens_max);
    EXPECT_EQ(l.back().team, static_cast<int32_t>(settings::personagens_max) - 3);
    EXPECT_NE(log_txt().find(fmt::format("personagens: 1002 pedidos, so os primeiros {} vao\n",
                                         settings::personagens_max)),
              std::string::npos)
        << log_txt();
}

TEST(Personagens, CameraDoPrimeiroPlano) {
    chara::Catalog cat;
    cat.doc = Json::parse(R"({"charas": [
        {"id": 1, "fpsCam": [0.01, 0.2, -0.03]},
        {"id": 2, "fpsCam": [0.01, 0.05, -0.03]},
        {"id": 3, "fpsCam": ["x", 0.2, null]},
        {"id": 4, "fpsCam": [0.01, "0.2", -0.03]},
        {"id": 5, "fpsCam": [0.01, 0.2]},
        {"id": 6, "fpsCam": [0.01, 0.11, -0.03]},
        {"id": 7}]})");
    const glm::vec3 homem(0.006f, 0.139f, -0.029f), mulher(0.006f, 0.088f, -0.029f);
    struct Caso {
        int64_t id;
        bool female;
        glm::vec3 cam;
    } casos[] = {
        {1, false, {0.01f, 0.2f, -0.03f}},
        {1, true, mulher},
        {2, true, {0.01f, 0.05f, -0.03f}},
        {2, false, homem},
        {3, false, {0.006f, 0.2f, -0.029f}},
        {4, false, homem},
        {5, true, mulher},
        {6, false, {0.01f, 0.11f, -0.03f}},
        {6, true, mulher},
        {7, false, homem},
        {99, true, mulher},
    };
    for (const auto& c : casos)
        EXPECT_EQ(world::fps_cam_de(cat, c.id, c.female), c.cam) << c.id << " " << c.female;
}

} // namespace
