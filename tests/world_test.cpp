// The world loader against the fixture web server: the map and catalogs, the item and
// equipment effects it installs, and an abandoned load that finishes after a newer one.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/log.h"
#include "content/itens.h"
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

TEST_F(World, CatalogoDeArmasAusente) {
    web.fault("/static/game/weapons.json", test::Fault::erro(500));
    asset::Assets a(tmp / "c1");
    auto w = world::load_all(a, "teste", 512, std::nullopt, {}, {}, {}, {}, {});
    ASSERT_TRUE(w) << w.error();
    EXPECT_FALSE(w->catalog);
    EXPECT_NE(log_txt().find("catalogo: weapons.json "), std::string::npos);
    EXPECT_EQ(log_txt().find("nao abriu"), std::string::npos);

    // A body that is not JSON never gets past the store (it counts as a cut download), so the
    // loader's own parse-error line only shows for what the store lets through.
}

} // namespace
