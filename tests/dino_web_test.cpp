// The dinosaurs through the fixture web server: a kind's model, anchors, clips and eye height;
// the mission objects of a map named in another letter case; and the world loader's escape step
// (one "dino" line per loaded kind, a failing kind left out, nothing outside the escape mode).
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fstream>
#include <sstream>

#include "base/json.h"
#include "base/log.h"
#include "content/itens.h"
#include "match/world.h"
#include "net/dominios.h"
#include "sim/dino/dino.h"
#include "store/asset.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;

namespace {

// Gives each test its own web server and temporary folder, with the log and the cache both inside
// that folder, so neither files nor log lines carry over from another test.
class DinoWeb : public testing::Test {
  protected:
    test::Web web;
    test::TmpDir tmp;

    // The host and the log file are set through free functions, not on an object, so each test has
    // to point them at its own server and folder before it loads anything.
    void SetUp() override {
        dominios::com(web.host());
        log_arquivo(tmp.path());
        itens::reset_para_teste();
    }
    std::string log_txt() { return test::read_file(tmp / "jogo.log"); }

    // The served path of a generated file, from the generator's index.
    std::string caminho(const std::string& nome) {
        // A name missing from the index makes at() throw, so a mistyped name fails the test
        // instead of giving a path that was requested zero times.
        std::ifstream f(web.content() + "/indice.json");
        std::stringstream ss;
        ss << f.rdbuf();
        const Json i = Json::parse(ss.str());
        return "/" + i.at(nome).at("rel").get<std::string>();
    }

    size_t pedidos_de(const std::string& path) {
        size_t n = 0;
        for (const auto& p : web.pedidos())
            n += p.path == path;
        return n;
    }

    // Builds a load request whose result arrives in `rx`. The sender moves into the request and
    // the receiver stays here, so a second call would drop the first one's receiver.
    world::Pedido pedido(bool fuga) {
        auto [tx, r] = chan<world::Resultado>();
        rx = std::move(r);
        world::Pedido p;
        p.tx = std::move(tx);
        p.cache_dir = tmp / "cache";
        p.map = "teste";
        p.chara = "swat_m1";
        p.escape = fuga;
        p.geracao = world::nova_geracao();
        return p;
    }
    Receiver<world::Resultado> rx;
};

size_t ocorrencias(const std::string& s, const std::string& x) {
    size_t n = 0;
    for (size_t i = s.find(x); i != std::string::npos; i = s.find(x, i + 1))
        ++n;
    return n;
}

} // namespace

TEST_F(DinoWeb, TipoComAncorasEOlho) {
    asset::Assets a(tmp / "cache");
    auto d = dino::carregar(a, 0, 1024);
    ASSERT_TRUE(d);
    const anim::Skeleton& s = d->modelo.skeleton;
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s.names[4], "Pivot_Camera");
    // By name; by number alone; an unknown name falls back to its number; a number past the
    // skeleton names nothing.
    ASSERT_TRUE(s.anchors.contains("Boca"));
    EXPECT_EQ(s.anchors.at("Boca").bone, 3);
    EXPECT_FLOAT_EQ(s.anchors.at("Boca").m[3].y, 0.2f);
    EXPECT_EQ(s.anchors.at("Cauda").bone, 1);
    EXPECT_EQ(s.anchors.at("Perdida").bone, 2);
    EXPECT_FALSE(s.anchors.contains("Alem"));
    // One cube per bone; the collision part stays out.
    size_t tri = 0;
    for (const chara::Chunk& c : d->modelo.chunks)
        tri += c.indices.size() / 3;
    // A cube has 6 faces of 2 triangles, so 5 bones give 60; triangles from the collision part
    // would push the sum over that.
    EXPECT_EQ(tri, 5u * 12u);
    EXPECT_TRUE(d->modelo.images.contains("tex/xadrez.png"));
    EXPECT_EQ(d->clipes3.up.size(), 6u) << "unsorted until prepared";
    EXPECT_EQ(d->clipes1.size(), 3u);

    // Sorts the clips into their lists and works out the eye height, so the checks below must come
    // after it. The six clips become 3 + 2 + 2 = 7 entries because one death clip is listed twice.
    dino::prepara(*d);
    EXPECT_EQ(d->clipes3.low.size(), 3u);
    EXPECT_EQ(d->clipes3.up.size(), 2u);
    EXPECT_EQ(d->clipes3.death.size(), 2u) << "a lower-body death clip is in both lists";
    EXPECT_NEAR(d->olho, 1.5f, 1e-5) << "the pivot, 1.5 up in the model, stands in y";

    // The heavy kind has no pivot: its body camera height.
    auto pesado = dino::carregar(a, 3, 1024);
    ASSERT_TRUE(pesado);
    dino::prepara(*pesado);
    EXPECT_FLOAT_EQ(pesado->olho, 3.8f);
}

TEST_F(DinoWeb, TipoQueFalhaELogado) {
    web.fault(caminho("dino:1"), test::Fault::erro(404));
    asset::Assets a(tmp / "cache");
    EXPECT_FALSE(dino::carregar(a, 1, 512));
    EXPECT_NE(log_txt().find("dino Dino B: "), std::string::npos) << log_txt();
    // The path comes from the generator's index, so a count of zero means the clips were not asked
    // for, not that the name was wrong.
    EXPECT_EQ(pedidos_de(caminho("anims:DinoB/Chara_DinoB.q8AnimPack:3pv/")), 0u)
        << "no clips for a kind without a model";
}

TEST_F(DinoWeb, MissoesDoMapaEmOutraCaixa) {
    auto [tx, rx] = chan<std::vector<glm::vec3>>();
    // The list comes back through the channel, so the test waits for it with a limit instead of
    // reading it at once.
    dino::Dino::baixar(tmp / "c1", "teste", std::move(tx));
    auto v = rx.recv_timeout(std::chrono::seconds(30));
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (std::vector<glm::vec3>{{10, 0, 5}, {-4, 1.5f, 20}}));

    auto [tx2, rx2] = chan<std::vector<glm::vec3>>();
    dino::Dino::baixar(tmp / "c1", "nenhum", std::move(tx2));
    auto vazio = rx2.recv_timeout(std::chrono::seconds(30));
    ASSERT_TRUE(vazio) << "the list is sent even when empty";
    EXPECT_TRUE(vazio->empty());

    web.fault("/static/game/mission_objs.json", test::Fault::erro(404));
    // A new cache folder, since a copy kept in the first one could hide the 404. A file that
    // cannot be fetched gives an empty list, like a map it does not mention.
    asset::Assets a(tmp / "c2");
    EXPECT_TRUE(dino::missoes(a, "teste").empty());
}

TEST_F(DinoWeb, CargaDeFugaLogaCadaTipoEDeixaOQueFalhaDeFora) {
    web.fault(caminho("dino:2"), test::Fault::erro(404));
    world::carrega(pedido(true));
    // try_recv does not wait, so this relies on carrega having sent its result before it returns.
    auto r = rx.try_recv();
    ASSERT_TRUE(r);
    ASSERT_TRUE(*r) << r->error();
    // Three steps down: the received value, the successful result inside it, and the loaded world
    // that it points to.
    const world::Loaded& w = ***r;
    EXPECT_TRUE(w.dinos[0] && w.dinos[1] && w.dinos[3]);
    EXPECT_FALSE(w.dinos[2]);
    const std::string l = log_txt();
    EXPECT_NE(l.find("dino Dino A: 5 ossos, 1 pedacos, anims 3pv 3/2/2 1pv 3, olho 1.50"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("dino Dino D: 4 ossos, 1 pedacos, anims 3pv 3/2/2 1pv 3, olho 3.80"),
              std::string::npos)
        << l;
    // The phrase occurs in the line for a loaded kind, so the failure line of kind C does not
    // count: kinds A, B and D make three.
    EXPECT_EQ(ocorrencias(l, "pedacos, anims "), 3u) << "one line per kind that loaded";
    EXPECT_NE(l.find("dino Dino C: "), std::string::npos) << "the failure is logged";
    // Three lower-body clips mean that the loader has already run the sorting step on each kind it
    // hands over, as shown here on kind A.
    EXPECT_EQ(w.dinos[0]->clipes3.low.size(), 3u);
}

TEST_F(DinoWeb, ForaDaFugaNenhumTrabalhador) {
    world::carrega(pedido(false));
    auto r = rx.try_recv();
    ASSERT_TRUE(r);
    ASSERT_TRUE(*r) << r->error();
    for (const auto& d : (**r)->dinos)
        EXPECT_FALSE(d);
    EXPECT_EQ(log_txt().find("dino "), std::string::npos);
    // Zero requests for each of the four models shows that nothing was fetched, which the empty
    // slots alone would not prove.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(pedidos_de(caminho(fmt::format("dino:{}", k))), 0u) << k;
}
