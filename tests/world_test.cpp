// The world loader against the fixture web server: the map and catalogs, the item and
// equipment effects it installs, and an abandoned load that finishes after a newer one.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/log.h"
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

    // Without a map, or without the character catalog, there is no world.
    asset::Assets b(tmp / "c2");
    EXPECT_FALSE(world::load_all(b, "nenhum", 512, std::nullopt, {}, {}, {}, {}, {}));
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
    EXPECT_EQ(l.find("dupla "), std::string::npos);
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

} // namespace
