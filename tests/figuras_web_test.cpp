// The HUD's on-demand pictures against the fixture web server: one request per key and HUD,
// the minimap's calibration with its picture, the loading picture's team and fallback, at most
// four fetches at once, and names from outside that never reach an address.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "base/jobs.h"
#include "base/settings.h"
#include "net/dominios.h"
#include "store/asset.h"
#include "support/tmpdir.h"
#include "support/web.h"
#include "ui/hud.h"

using namespace qz;
using namespace std::chrono_literals;

namespace {

// A HUD with its channels and no resource thread, over a cache of its own, with a stand-in
// renderer that numbers the pictures it takes.
struct Mesa {
    test::Web web;
    test::TmpDir tmp;
    hud::Hud h;
    std::vector<hud::ImageMsg> chegadas;

    Mesa() {
        dominios::com(web.host());
        refaz("cache");
    }
    // A new HUD, as a world upload makes one.
    void refaz(const std::string& pasta) {
        h = hud::Hud{};
        auto [itx, irx] = chan<hud::ImageMsg>();
        auto [ctx, crx] = chan<hud::Cal>();
        h.img_tx = std::move(itx);
        h.img_rx = std::move(irx);
        h.cal_tx = std::move(ctx);
        h.cal_rx = std::move(crx);
        h.cache_dir = tmp / pasta;
    }
    // Frames until the loaders have finished (every picture that came is flushed).
    void espera() {
        const auto fim = std::chrono::steady_clock::now() + 60s;
        while (jobs::vivos("hud-figura") > 0 && std::chrono::steady_clock::now() < fim)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(jobs::vivos("hud-figura"), 0u);
        std::vector<ui::Lote> lotes;
        h.flush(
            [this](std::span<const hud::ImageMsg> imgs, std::span<const uint32_t>) {
                std::vector<uint32_t> r;
                for (const hud::ImageMsg& m : imgs) {
                    r.push_back(static_cast<uint32_t>(chegadas.size()));
                    chegadas.push_back(m);
                }
                return r;
            },
            64, 64, lotes);
    }
    size_t pedidos(std::string_view path) const { return web.conta(path); }
    std::vector<test::Pedido> todos() const { return web.pedidos(); }
    // The first pixel of a picture that arrived.
    std::array<uint8_t, 3> cor(std::string_view key) const {
        for (const hud::ImageMsg& m : chegadas)
            if (m.key == key) return {m.px[0], m.px[1], m.px[2]};
        ADD_FAILURE() << "sem " << key;
        return {};
    }
};

std::string consulta(std::string_view kind, std::string k, std::string v) {
    return asset::consulta(kind, {{std::move(k), std::move(v)}}) + "&f=2";
}

} // namespace

TEST(FigurasWeb, OneRequestPerKeyAndHud) {
    Mesa m;
    const std::string item = "/rml/items/103004.png";
    // Two drawers in one frame, then more frames: one fetch, and the picture arrives.
    m.h.pic(item, {1, 1, 1, 1}, 0, 0, 10, 10);
    EXPECT_FALSE(m.h.pic_size(item));
    m.espera();
    EXPECT_EQ(m.pedidos(item), 1u);
    EXPECT_TRUE(m.h.tex.contains(item));

    // A missing picture is never asked again by this HUD ...
    const std::string falta = "oficial/nao_ha.png";
    for (int i = 0; i < 3; ++i) {
        m.h.pic(falta, {1, 1, 1, 1}, 0, 0, 10, 10);
        m.espera();
    }
    EXPECT_EQ(m.pedidos("/static/game/hud/oficial/nao_ha.png"), 1u);
    EXPECT_FALSE(m.h.tex.contains(falta));
    // ... but by the next one.
    m.refaz("cache2");
    m.h.pic(falta, {1, 1, 1, 1}, 0, 0, 10, 10);
    m.espera();
    EXPECT_EQ(m.pedidos("/static/game/hud/oficial/nao_ha.png"), 2u);
}

TEST(FigurasWeb, MinimapCalibrationWithItsPicture) {
    struct Caso {
        const char* nome;
        const char* minfo;
        std::vector<std::string> dirs;
        // Expected calibrations by directory; none: neither calibration nor picture.
        std::map<std::string, std::array<float, 3>> cal;
    };
    const Caso casos[] = {
        {"the fixture's entry: baked over scale",
         nullptr,
         {"teste"},
         {{"teste", {5.0f, 10.0f, -4.0f}}}},
        {"scale 0 is raised to 0.001",
         R"({"teste": {"imgs": ["teste"], "baked": 2, "scale": 0, "cx": 1.5, "cy": 3}})",
         {"teste"},
         {{"teste", {2000.0f, 1.5f, 3.0f}}}},
        {"a missing scale and values of other types",
         R"({"teste": {"imgs": ["teste", 7], "baked": 1, "cx": "1", "cy": null, "x": 9}})",
         {"teste"},
         {{"teste", {1000.0f, 0.0f, 0.0f}}}},
        {"no picture names nothing", R"({"teste": {"imgs": [], "baked": 2}})", {"teste"}, {}},
        {"an unknown directory", R"({"outro": {"imgs": ["teste"]}})", {"teste"}, {}},
        {"two directories keep both",
         R"({"teste": {"imgs": ["teste"], "baked": 1, "scale": 1}, "b": {"imgs": ["teste"], "cx": 2}})",
         {"teste", "b"},
         {{"teste", {1.0f, 0.0f, 0.0f}}, {"b", {0.0f, 2.0f, 0.0f}}}},
    };
    for (const Caso& k : casos) {
        Mesa m;
        if (k.minfo) m.web.put("/static/game/hud/minimap/minfo.json", k.minfo);
        for (const std::string& d : k.dirs)
            m.h.want_map(d);
        m.espera();
        EXPECT_EQ(m.h.cal.size(), k.cal.size()) << k.nome;
        for (const auto& [dir, v] : k.cal) {
            ASSERT_TRUE(m.h.cal.contains(dir)) << k.nome << " " << dir;
            for (size_t i = 0; i < 3; ++i)
                EXPECT_FLOAT_EQ(m.h.cal.at(dir)[i], v[i]) << k.nome << " " << dir << i;
            // The calibration came no later than its picture.
            EXPECT_TRUE(m.h.tex.contains("mm:" + dir)) << k.nome;
        }
        if (k.cal.empty()) {
            EXPECT_TRUE(m.chegadas.empty()) << k.nome;
        }
    }
}

TEST(FigurasWeb, LoadingPictureByTeamWithTheTablesFallback) {
    const std::string azul = "World/teste/Images_NoText/Load_teste_Blue.q8i";
    const std::string vermelho = "World/teste/Images_NoText/Load_teste_Red.q8i";
    struct Caso {
        int64_t team;
        std::vector<std::string> consultas; // of the hashed assets, in order
        std::array<uint8_t, 3> cor;
    };
    const Caso casos[] = {
        {1, {consulta("tex", "path", azul)}, {30, 60, 200}},
        // The fixture has no red picture: the table's map number answers.
        {0, {consulta("tex", "path", vermelho), consulta("mapimg", "uid", "7")}, {200, 120, 119}},
        {2, {consulta("tex", "path", vermelho), consulta("mapimg", "uid", "7")}, {200, 120, 119}},
    };
    for (const Caso& k : casos) {
        Mesa m;
        const std::string key = fmt::format("carga:teste:{}", k.team);
        m.h.want_with(key, hud::figura_carga("teste", k.team));
        m.espera();
        std::vector<std::string> q;
        for (const test::Pedido& p : m.todos())
            q.push_back(p.query);
        EXPECT_EQ(q, k.consultas) << k.team;
        EXPECT_EQ(m.cor(key), k.cor) << k.team;
    }
}

TEST(FigurasWeb, AtMostFourFetchesAtOnce) {
    Mesa m;
    m.web.fault("/static/game/hud/lento/*", test::Fault::delay(0.3));
    for (int i = 0; i < 100; ++i)
        m.h.pic(fmt::format("lento/{}.png", i), {1, 1, 1, 1}, 0, 0, 1, 1);
    m.espera();
    // Every key asked once, over the connections of at most four workers.
    const std::vector<test::Pedido> p = m.todos();
    EXPECT_EQ(p.size(), 100u);
    std::set<int> conexoes;
    for (const test::Pedido& x : p)
        conexoes.insert(x.conexao);
    EXPECT_LE(conexoes.size(), size_t{settings::hud_pedidos_max});
}

TEST(FigurasWeb, NamesFromOutsideNeverReachAnAddress) {
    Mesa m;
    m.web.put("/static/game/hud/minimap/minfo.json",
              R"({"teste": {"imgs": ["../x"]}, "b": {"imgs": ["a%2f"]}})");
    for (const char* nome : {"../x", "a%2f", "", "a/b", "..", "x?y=1"}) {
        EXPECT_EQ(m.h.scope(nome), "") << nome;
        EXPECT_EQ(m.h.item(nome), "") << nome;
        m.h.want_map(nome);
        m.h.want_with(fmt::format("carga:{}:1", nome), hud::figura_carga(nome, 1));
    }
    EXPECT_EQ(m.h.item("1/../2"), "");
    EXPECT_EQ(m.h.scope(std::string(65, 'a')), "");
    // Directories that may be asked whose entries name a refused picture.
    m.h.want_map("teste");
    m.h.want_map("b");
    m.espera();
    for (const test::Pedido& p : m.todos())
        EXPECT_EQ(p.path, "/static/game/hud/minimap/minfo.json") << p.path << "?" << p.query;
    EXPECT_TRUE(m.chegadas.empty());
    EXPECT_TRUE(m.h.cal.empty());
}

TEST(FigurasWeb, AHudTakesABoundedNumberOfKeys) {
    Mesa m;
    std::atomic<int> buscas = 0;
    for (size_t i = 0; i < settings::hud_chaves_max + 100; ++i)
        m.h.want_with(fmt::format("k{}", i), [&](asset::Assets&) -> Res<Bytes> {
            buscas += 1;
            return err("nada");
        });
    m.espera();
    EXPECT_EQ(m.h.wanted.size(), settings::hud_chaves_max);
    EXPECT_EQ(buscas.load(), static_cast<int>(settings::hud_chaves_max));
}
