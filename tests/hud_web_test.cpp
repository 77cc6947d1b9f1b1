// The HUD's resource thread against the fixture web server: the generated textures and icons
// first, then the nick palette and the pictures (a 404 skipped; several fetched at once, so in no
// fixed order), with the white "infinite" picture and the red copy of the ally marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "base/jobs.h"
#include "net/dominios.h"
#include "store/asset.h"
#include "support/tmpdir.h"
#include "support/web.h"
#include "ui/icone.h"
#include "ui/recursos.h"

using namespace qz;

namespace {

// A fetch factory whose every fetch has a store of its own in `pasta`.
hud::Buscas lojas(std::filesystem::path pasta) {
    return [pasta] {
        return hud::Busca([s = std::make_shared<asset::Assets>(pasta)](std::string_view p) {
            return s->get_static(p);
        });
    };
}

std::vector<std::string> ordenado(std::vector<std::string> v) {
    std::ranges::sort(v);
    return v;
}

} // namespace

TEST(HudWeb, ResourceThreadMakesFetchesAndChangesThePictures) {
    test::Web web;
    test::TmpDir tmp;
    dominios::com(web.host());
    auto [tx, rx] = chan<hud::ImageMsg>();
    hud::carrega(tx, lojas(tmp / "cache"));

    std::vector<std::string> chaves;
    std::map<std::string, hud::ImageMsg> por;
    while (auto m = rx.try_recv()) {
        chaves.push_back(m->key);
        EXPECT_EQ(m->px.size(), size_t{m->w} * m->h * 4) << m->key;
        por[m->key] = std::move(*m);
    }

    // Generated first, in order.
    std::vector<std::string> gerados = {"gen:white", "gen:bg", "gen:glow", "gen:disc", "gen:soft"};
    for (std::string_view n : hud::nomes_icones)
        gerados.push_back("ico:" + std::string(n));
    // Then the pictures the server has, the red copy before the ally marker.
    std::vector<std::string> figuras;
    std::vector<std::string> pedidos_esperados = {"/static/game/nickpalette.json"};
    for (const std::string& k : hud::figuras()) {
        pedidos_esperados.push_back(hud::caminho(k));
        // Of the pictures under "/rml/" the server has only the respawn panel's.
        const bool painel = k.starts_with("/rml/gen/gen_assets/Frame_33/") ||
                            k == "/rml/gen/gen_assets/4T_Progress01/ss_1.png";
        if (k.starts_with("/rml/") && !painel) continue;
        if (k == "oficial/mm_ally.png") figuras.push_back("oficial/mm_red.png");
        figuras.push_back(k);
    }
    ASSERT_GE(chaves.size(), gerados.size());
    const auto fim_gerados = chaves.begin() + std::ssize(gerados);
    EXPECT_EQ(std::vector(chaves.begin(), fim_gerados), gerados);
    EXPECT_EQ(ordenado({fim_gerados, chaves.end()}), ordenado(figuras));
    EXPECT_LT(std::ranges::find(chaves, "oficial/mm_red.png"),
              std::ranges::find(chaves, "oficial/mm_ally.png"));

    // The palette first, then every picture once.
    std::vector<std::string> pedidos;
    for (const auto& p : web.pedidos())
        pedidos.push_back(p.path);
    ASSERT_FALSE(pedidos.empty());
    EXPECT_EQ(pedidos[0], pedidos_esperados[0]);
    EXPECT_EQ(ordenado(pedidos), ordenado(pedidos_esperados));

    // "infinite": white, its alpha ramp kept.
    const hud::ImageMsg& inf = por.at("oficial/infinite.png");
    for (size_t i = 0; i < inf.px.size(); i += 4) {
        ASSERT_EQ((std::array{inf.px[i], inf.px[i + 1], inf.px[i + 2]}),
                  (std::array<uint8_t, 3>{255, 255, 255}));
        ASSERT_EQ(inf.px[i + 3], (i / 4 * 7) % 256);
    }
    // The red copy of a grey 100 marker, and the marker itself unchanged.
    const hud::ImageMsg& red = por.at("oficial/mm_red.png");
    EXPECT_EQ((std::array{red.px[0], red.px[1], red.px[2], red.px[3]}),
              (std::array<uint8_t, 4>{231, 49, 49, 200}));
    const hud::ImageMsg& ally = por.at("oficial/mm_ally.png");
    EXPECT_EQ((std::array{ally.px[0], ally.px[1], ally.px[2], ally.px[3]}),
              (std::array<uint8_t, 4>{100, 100, 100, 200}));
    // A digit picture reads as its digit's colour.
    const hud::ImageMsg& sete = por.at("oficial/Num_W24/ss_7.png");
    EXPECT_EQ((std::array{sete.px[0], sete.px[1], sete.px[2]}),
              (std::array<uint8_t, 3>{20, 140, 70}));

    // The palette: orange, green, white for an entry that does not read, orange again.
    const auto* pal = hud::NICK_PALETTE.get();
    ASSERT_TRUE(pal);
    ASSERT_EQ(pal->size(), 4u);
    const hud::Cor laranja{1, 128.0f / 255, 0, 1};
    const hud::Cor cores[] = {laranja, {0, 1, 0, 1}, {1, 1, 1, 1}, laranja};
    for (size_t i = 0; i < 4; ++i)
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR((*pal)[i][k], cores[i][k], 1e-6) << i;

    // A second thread's palette does not replace the first.
    web.put("/static/game/nickpalette.json", R"(["#0000ff"])");
    hud::carrega(tx, lojas(tmp / "cache2"));
    EXPECT_EQ(hud::NICK_PALETTE.get(), pal);
    EXPECT_EQ(pal->size(), 4u);
}

// A HUD dropped while its resources load (the game ended): the work ends at the first picture it
// cannot hand over, with nothing fetched. Asked to stop, the job ends before the next picture.
TEST(HudWeb, ResourceWorkEndsWhenTheHudIsDroppedOrTheJobStops) {
    int pedidos = 0;
    const hud::Busca conta = [&](std::string_view) -> Res<Bytes> {
        ++pedidos;
        return std::unexpected(std::string("sem rede"));
    };
    {
        auto [tx, rx] = chan<hud::ImageMsg>();
        rx = {};
        hud::carrega(tx, [&] { return conta; });
        EXPECT_EQ(pedidos, 0);
    }
    auto [tx, rx] = chan<hud::ImageMsg>();
    std::atomic<bool> parado{true};
    ASSERT_TRUE(jobs::inicia(
        "hud_teste", [&, tx = tx] { hud::carrega(tx, [&] { return conta; }); },
        [&] { return parado.load(); }));
    ASSERT_TRUE(jobs::espera(std::chrono::seconds(60)));
    EXPECT_EQ(pedidos, 0);
    size_t n = 0;
    while (rx.try_recv())
        ++n;
    EXPECT_LE(n, 1u) << "only the white pixel goes out before the first check";
}

// The pictures are a hundred small files, each a round trip: they are fetched several at once,
// each fetching thread through a fetch of its own. Each thread's first fetch waits (10 s at
// most) until as many fetches are under way as there are threads; fetched one at a time, one
// would be.
TEST(HudWeb, PicturesAreFetchedSeveralAtOnce) {
    std::mutex mu;
    std::condition_variable cv;
    int feitas = 0, em_curso = 0, mais = 0;
    const auto fetches = [&] {
        return hud::Busca(
            [&, primeira = std::make_shared<bool>(true)](std::string_view p) -> Res<Bytes> {
                std::unique_lock lock(mu);
                ++feitas;
                if (p.ends_with(".json") || !*primeira) return std::unexpected(std::string("404"));
                *primeira = false;
                mais = std::max(mais, ++em_curso);
                cv.notify_all();
                cv.wait_for(lock, std::chrono::seconds(10),
                            [&] { return em_curso >= hud::figuras_threads; });
                return std::unexpected(std::string("404"));
            });
    };
    auto [tx, rx] = chan<hud::ImageMsg>();
    hud::carrega(tx, fetches);
    EXPECT_EQ(mais, hud::figuras_threads);
    EXPECT_EQ(feitas, std::ssize(hud::figuras()) + 1) << "the palette and each picture once";
}
