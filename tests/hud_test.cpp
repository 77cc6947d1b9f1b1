// The HUD's queue operations, its batching into sprite runs (with a stand-in for the renderer's
// upload), the generated discs, rings and control icons, the icon path language, the nick
// palette reader and the picture changes of the resource thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/utf8.h"
#include "support/fonte.h"
#include "ui/hud.h"
#include "ui/icone.h"
#include "ui/recursos.h"

using namespace qz;
using namespace qz::hud;

namespace {

// A HUD with channels and no resource thread, and a stand-in upload that hands out indices
// from 0 in order and records what it was asked to free.
struct Banca {
    Hud h;
    Sender<ImageMsg> tx;
    uint32_t proximo = 0;
    std::vector<uint32_t> soltas_vistas;
    std::vector<ui::Lote> lotes;

    Banca() {
        auto [t, r] = chan<ImageMsg>();
        h.img_tx = t;
        tx = t;
        h.img_rx = std::move(r);
    }
    void chega(const std::string& key, uint32_t w = 4, uint32_t hh = 4) {
        tx.send(ImageMsg{key, w, hh, Bytes(size_t{w} * hh * 4, 255)});
    }
    const std::vector<ui::Lote>& flush(int W = 100, int H = 100) {
        lotes.clear();
        h.flush(
            [this](std::span<const ImageMsg> imgs, std::span<const uint32_t> soltas) {
                soltas_vistas.insert(soltas_vistas.end(), soltas.begin(), soltas.end());
                std::vector<uint32_t> r;
                for (size_t i = 0; i < imgs.size(); ++i)
                    r.push_back(proximo++);
                return r;
            },
            W, H, lotes);
        return lotes;
    }
    void carrega(const std::string& key, uint32_t w = 4, uint32_t hh = 4) {
        chega(key, w, hh);
        flush();
    }
};

uint8_t alfa(const Bytes& px, uint32_t lado, uint32_t x, uint32_t y) {
    return px.at((size_t{y} * lado + x) * 4 + 3);
}

} // namespace

TEST(HudFila, NumWritesDigitsRightAlignedInTheSlots) {
    struct Caso {
        int64_t valor;
        std::vector<float> xs;
        std::vector<std::pair<float, char>> esperado; // slot x, digit
    };
    const Caso casos[] = {
        {1234, {0, 10, 20}, {{0, '2'}, {10, '3'}, {20, '4'}}},
        {7, {0, 10, 20}, {{20, '7'}}},
        {-5, {0, 10, 20}, {{20, '0'}}},
        {42, {0, 10}, {{0, '4'}, {10, '2'}}},
        {123456, {0, 10, 20, 30, 40, 50}, {{20, '3'}, {30, '4'}, {40, '5'}, {50, '6'}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.valor);
        Banca b;
        for (char d = '0'; d <= '9'; ++d)
            b.chega(std::string("oficial/Num_W36/ss_") + d + ".png");
        b.flush();
        b.h.num("Num_W36", c.xs, c.valor, {1, 1, 1, 1}, 100, 2, 5, 8, 9);
        ASSERT_EQ(b.h.quads.size(), c.esperado.size());
        for (size_t i = 0; i < c.esperado.size(); ++i) {
            const Quad& q = b.h.quads[i];
            EXPECT_EQ(q.key, std::string("oficial/Num_W36/ss_") + c.esperado[i].second + ".png");
            EXPECT_FLOAT_EQ(q.p[0].x, 100 + 2 * c.esperado[i].first);
            EXPECT_FLOAT_EQ(q.p[0].y, 10);
            EXPECT_FLOAT_EQ(q.p[2].x - q.p[0].x, 16);
            EXPECT_FLOAT_EQ(q.p[2].y - q.p[0].y, 18);
        }
    }
}

TEST(HudFila, OperationsOnLoadedAndUnloadedKeys) {
    Banca b;
    b.carrega(std::string(atlas_hud), 200, 100);
    b.carrega("gen:white", 1, 1);

    // Rotated by 0: the corners of the sub-rectangle around the same centre.
    b.h.rot({20, 10, 40, 30}, {1, 1, 1, 1}, 50, 60, 40, 30, 0);
    b.h.sub(atlas_hud, {20, 10, 40, 30}, {1, 1, 1, 1}, 30, 45, 40, 30);
    ASSERT_EQ(b.h.quads.size(), 2u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(b.h.quads[0].p[k].x, b.h.quads[1].p[k].x, 1e-5);
        EXPECT_NEAR(b.h.quads[0].p[k].y, b.h.quads[1].p[k].y, 1e-5);
    }
    EXPECT_EQ(b.h.quads[0].uv, b.h.quads[1].uv);
    EXPECT_EQ(b.h.quads[1].uv, (std::array<float, 4>{0.1f, 0.1f, 0.3f, 0.4f}));
    // A quarter turn clockwise: the first corner goes to the top right.
    b.h.rot({0, 0, 10, 10}, {1, 1, 1, 1}, 0, 0, 4, 2, std::numbers::pi_v<float> / 2);
    EXPECT_NEAR(b.h.quads[2].p[0].x, 1, 1e-5);
    EXPECT_NEAR(b.h.quads[2].p[0].y, -2, 1e-5);
    b.h.quads.clear();

    // Not loaded: nothing queued and nothing asked for by sp, sp_abs, sub.
    b.h.sp("x.png", {1, 1, 1, 1}, 0, 1, 0, 0, 1, 1);
    b.h.sp_abs("x.png", {1, 1, 1, 1}, 0, 0, 1, 1);
    b.h.sub("x.png", {0, 0, 1, 1}, {1, 1, 1, 1}, 0, 0, 1, 1);
    EXPECT_TRUE(b.h.quads.empty());
    EXPECT_TRUE(b.h.wanted.empty());
    // pic and pic_size ask once, and queue nothing.
    EXPECT_FALSE(b.h.pic_size("/rml/a.png"));
    EXPECT_FALSE(b.h.pic_size("/rml/a.png"));
    b.h.pic("/rml/a.png", {1, 1, 1, 1}, 0, 0, 1, 1);
    EXPECT_EQ(b.h.wanted.size(), 1u);
    EXPECT_TRUE(b.h.wanted.contains("/rml/a.png"));
    EXPECT_TRUE(b.h.quads.empty());
    b.carrega("/rml/a.png", 30, 20);
    EXPECT_EQ(b.h.pic_size("/rml/a.png"), (std::array<float, 2>{30, 20}));

    // The white shapes queue without testing, and canvas points take the origin in x only.
    Hud sem;
    sem.tri({1, 2}, {3, 4}, {5, 6}, {1, 0, 0, 1}, 10, 2);
    ASSERT_EQ(sem.quads.size(), 1u);
    EXPECT_EQ(sem.quads[0].key, "gen:white");
    EXPECT_FLOAT_EQ(sem.quads[0].p[0].x, 12);
    EXPECT_FLOAT_EQ(sem.quads[0].p[0].y, 4);
    EXPECT_FLOAT_EQ(sem.quads[0].p[3].x, 20);
    EXPECT_FLOAT_EQ(sem.quads[0].p[3].y, 12);
}

TEST(HudFila, GradientStripsAndOutline) {
    Hud h;
    h.grad({0, 0, 0, 0}, {1, 0.5f, 0, 1}, 10, 20, 50, 80);
    ASSERT_EQ(h.quads.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const Quad& q = h.quads[static_cast<size_t>(i)];
        const float f = (static_cast<float>(i) + 0.5f) / 8;
        EXPECT_FLOAT_EQ(q.p[0].y, 20 + 10 * static_cast<float>(i));
        EXPECT_FLOAT_EQ(q.p[2].y, 20 + 10 * static_cast<float>(i) + 10.5f);
        EXPECT_FLOAT_EQ(q.cor[0], f);
        EXPECT_FLOAT_EQ(q.cor[1], 0.5f * f);
        EXPECT_FLOAT_EQ(q.cor[3], f);
    }
    h.quads.clear();
    h.borda({1, 1, 1, 1}, 0, 0, 100, 50, 2);
    ASSERT_EQ(h.quads.size(), 4u);
    const std::array<float, 4> esperado[] = {
        {0, 0, 100, 2}, {0, 48, 100, 2}, {0, 2, 2, 46}, {98, 2, 2, 46}};
    for (size_t i = 0; i < 4; ++i) {
        const Quad& q = h.quads[i];
        EXPECT_EQ((std::array{q.p[0].x, q.p[0].y, q.p[2].x - q.p[0].x, q.p[2].y - q.p[0].y}),
                  esperado[i]);
    }
}

TEST(HudFlush, RunsOfOneKeyAndOneClipAndTheScissorBox) {
    Banca b;
    b.chega("A");
    b.chega("B");
    b.flush();
    b.h.sp_abs("A", {1, 0, 0, 1}, 0, 0, 10, 10);
    b.h.sp_abs("A", {1, 0, 0, 1}, 10, 0, 10, 10);
    b.h.sp_abs("B", {0, 0, 1, 1}, 20, 0, 10, 10);
    b.h.sp_abs("A", {1, 0, 0, 1}, 30, 0, 10, 10);
    Quad c = b.h.quads.back();
    c.clip = Retangulo{10.7f, 20, 100.2f, 50.5f};
    b.h.quad(c);
    b.h.grad({1, 1, 1, 1}, {0, 0, 0, 1}, 0, 0, 5, 5); // white not loaded: dropped
    const auto& l = b.flush(100, 750);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].tex, 0u);
    EXPECT_EQ(l[0].v.size(), 2u * 6 * 8);
    EXPECT_EQ(l[1].tex, 1u);
    EXPECT_EQ(l[2].tex, 0u);
    EXPECT_FALSE(l[2].tesoura);
    ASSERT_TRUE(l[3].tesoura);
    EXPECT_EQ(*l[3].tesoura, (std::array<int32_t, 4>{10, 679, 101, 51}));
    EXPECT_TRUE(b.h.quads.empty());
    // The six vertices of a quad: corners 0, 1, 2, 0, 2, 3 with their uv and the colour.
    const float esperado[6][8] = {{0, 0, 0, 0, 1, 0, 0, 1},   {10, 0, 1, 0, 1, 0, 0, 1},
                                  {10, 10, 1, 1, 1, 0, 0, 1}, {0, 0, 0, 0, 1, 0, 0, 1},
                                  {10, 10, 1, 1, 1, 0, 0, 1}, {0, 10, 0, 1, 1, 0, 0, 1}};
    for (size_t v = 0; v < 6; ++v)
        for (size_t k = 0; k < 8; ++k)
            EXPECT_FLOAT_EQ(l[0].v[v * 8 + k], esperado[v][k]) << v << " " << k;
}

TEST(HudFlush, AReplacedPictureRepointsItsKeyAndItsOldTextureIsFreed) {
    Banca b;
    b.carrega("A");
    b.carrega("B");
    EXPECT_EQ(b.h.tex.at("A").i, 0u);
    b.chega("A", 8, 2);
    b.h.sp_abs("A", {1, 1, 1, 1}, 0, 0, 1, 1);
    const auto& l = b.flush();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].tex, 2u);
    EXPECT_EQ(b.h.tex.at("A").w, 8u);
    EXPECT_TRUE(b.soltas_vistas.empty());
    b.flush();
    EXPECT_EQ(b.soltas_vistas, std::vector<uint32_t>{0});

    // A HUD that replaces this one hands every index it named to its first upload.
    std::vector<uint32_t> todas = b.h.indices();
    std::ranges::sort(todas);
    EXPECT_EQ(todas, (std::vector<uint32_t>{1, 2}));
}

TEST(HudRaster, DiscProfiles) {
    struct Caso {
        Disco tipo;
        uint8_t centro, canto, borda; // (63, 63), (0, 0), (0, 63); 0 stands for "not checked"
        bool confere_borda;
    };
    const Caso casos[] = {{Disco::Disc, 255, 0, 254, true},
                          {Disco::Soft, 252, 0, 0, false},
                          {Disco::Bg, 135, 0, 67, true},
                          {Disco::Glow, 134, 0, 50, true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(static_cast<int>(c.tipo));
        const Bytes px = disco(c.tipo);
        ASSERT_EQ(px.size(), 128u * 128 * 4);
        EXPECT_EQ(alfa(px, 128, 63, 63), c.centro);
        EXPECT_EQ(alfa(px, 128, 0, 0), c.canto);
        if (c.confere_borda) {
            EXPECT_EQ(alfa(px, 128, 0, 63), c.borda);
        }
        for (size_t i = 0; i < px.size(); i += 4)
            ASSERT_EQ((std::array{px[i], px[i + 1], px[i + 2]}),
                      (std::array<uint8_t, 3>{255, 255, 255}));
    }
}

TEST(HudRaster, RingNumbersAndProfile) {
    const std::pair<float, int> casos[] = {{0.1f, 20},   {0, 1},       {0.9f, 100}, {0.5f, 100},
                                           {0.0025f, 1}, {0.0125f, 3}, {NAN, 1},    {-3, 1}};
    for (auto [t, n] : casos)
        EXPECT_EQ(numero_anel(t), n) << t;

    const Bytes px = anel(20);
    const std::pair<uint32_t, uint8_t> linha63[] = {{0, 254}, {1, 255}, {2, 255}, {3, 255},
                                                    {4, 255}, {5, 255}, {6, 102}, {7, 0}};
    for (auto [x, a] : linha63)
        EXPECT_EQ(alfa(px, 128, x, 63), a) << x;
    EXPECT_EQ(alfa(px, 128, 63, 63), 0);
}

TEST(HudRaster, RingKeyMakesEachRingOnce) {
    Banca b;
    EXPECT_EQ(b.h.ring_key(0.1f), "gen:ring20");
    EXPECT_EQ(b.h.ring_key(0.1f), "gen:ring20");
    EXPECT_EQ(b.h.ring_key(0), "gen:ring1");
    EXPECT_EQ(b.h.ring_key(0.9f), "gen:ring100");
    std::vector<std::string> enviadas;
    while (auto m = b.h.img_rx.try_recv()) {
        enviadas.push_back(m->key);
        EXPECT_EQ(m->px, anel(std::stoi(m->key.substr(8))));
    }
    EXPECT_EQ(enviadas, (std::vector<std::string>{"gen:ring20", "gen:ring1", "gen:ring100"}));
}

TEST(HudIcone, PathLanguage) {
    struct Caso {
        const char* path;
        std::vector<std::vector<std::pair<float, float>>> linhas;
    };
    const Caso casos[] = {
        // A second decimal point, a minus sign, commas and spaces end a number.
        {"M1.5.5L2.4-.6", {{{1.5f, 0.5f}, {2.4f, -0.6f}}}},
        {"M0,0 L1 , 2", {{{0, 0}, {1, 2}}}},
        // The second pair of an M is a line to it.
        {"M1 1 5 1", {{{1, 1}, {5, 1}}}},
        // An L with three numbers draws one line.
        {"M0 0L3 4 7", {{{0, 0}, {3, 4}}}},
        // A lone M draws nothing; a lone "-" or "." is skipped.
        {"M4 5", {}},
        {"M1 1L - . 2 3", {{{1, 1}, {2, 3}}}},
        // Z goes back to the start and the polyline goes on from there.
        {"M4 5h16v10H9Zh5", {{{4, 5}, {20, 5}, {20, 15}, {9, 15}, {4, 5}, {9, 5}}}},
        // Relative moves, unknown letters with their numbers, text before the first letter.
        {"junk 3 M1 1l2 0Q 9 9 9 9v3", {{{1, 1}, {3, 1}, {3, 4}}}},
        // A new M keeps the previous polyline.
        {"M0 0h1M5 5v1", {{{0, 0}, {1, 0}}, {{5, 5}, {5, 6}}}},
        // An arc of zero radius or to its own start: a straight line to its end.
        {"M0 0A0 0 0 0 1 4 0", {{{0, 0}, {4, 0}}}},
        {"M2 2a3 3 0 0 1 0 0", {{{2, 2}, {2, 2}}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.path);
        const auto l = raster_icon(c.path);
        ASSERT_EQ(l.size(), c.linhas.size());
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_EQ(l[i].size(), c.linhas[i].size()) << i;
            for (size_t k = 0; k < l[i].size(); ++k) {
                EXPECT_NEAR(l[i][k].x, c.linhas[i][k].first, 1e-5) << i << "," << k;
                EXPECT_NEAR(l[i][k].y, c.linhas[i][k].second, 1e-5) << i << "," << k;
            }
        }
    }
}

TEST(HudIcone, CurvesAndArcsEndWhereTheyAreAimed) {
    // A cubic in 16 steps, a half circle arc in 24, both ending on their end points.
    const auto c = raster_icon("M0 0C0 4 4 4 4 0");
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].size(), 17u);
    EXPECT_NEAR(c[0][8].x, 2, 1e-5);
    EXPECT_NEAR(c[0][8].y, 3, 1e-5);
    const auto a = raster_icon("M0 0a2 2 0 0 1 4 0");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(a[0].size(), 25u);
    EXPECT_NEAR(a[0].back().x, 4, 1e-4);
    EXPECT_NEAR(a[0].back().y, 0, 1e-4);
    // Sweep on, y downward: the half circle passes above the chord, through (2, -2).
    EXPECT_NEAR(a[0][12].x, 2, 1e-4);
    EXPECT_NEAR(a[0][12].y, -2, 1e-4);
}

TEST(HudIcone, StrokesAndTheFilledCircle) {
    const Bytes menu = icone("menu");
    ASSERT_EQ(menu.size(), 96u * 96 * 4);
    for (uint32_t y = 24; y <= 31; ++y)
        EXPECT_EQ(alfa(menu, 96, 47, y), 255) << y;
    EXPECT_EQ(alfa(menu, 96, 47, 23), 0);
    EXPECT_EQ(alfa(menu, 96, 47, 32), 0);

    // The centre of "aim" is opaque from its small centre circle: without it the strokes
    // (5 units away at least) and the big ring leave it clear.
    EXPECT_EQ(alfa(icone("aim"), 96, 48, 48), 255);
    const std::string_view paths[] = {"M12 2v5M12 17v5M2 12h5M17 12h5"};
    const Circulo so_anel[] = {{12, 12, 7, 0}};
    EXPECT_EQ(alfa(rasteriza(paths, so_anel, {}), 96, 48, 48), 0);

    EXPECT_EQ(icone("fireL"), icone("fire"));
    const Bytes vazio = icone("nada");
    for (size_t i = 3; i < vazio.size(); i += 4)
        ASSERT_EQ(vazio[i], 0);
    for (std::string_view n : nomes_icones) {
        const Bytes px = icone(n);
        size_t cheios = 0;
        for (size_t i = 3; i < px.size(); i += 4)
            cheios += px[i] == 255;
        EXPECT_GT(cheios, 200u) << n;
    }
}

TEST(HudPaleta, Entries) {
    struct Caso {
        const char* doc;
        std::optional<std::vector<Cor>> cores;
    };
    const Cor laranja{1, 128.0f / 255, 0, 1}, verde{0, 1, 0, 1}, branco{1, 1, 1, 1};
    const Caso casos[] = {
        {R"(["#ff8000"])", std::vector{laranja}},
        {R"(["##00ff00", "", "x1", "80ff8000", "+ff8000", "ff80001", "-1", "+", "fffffffff"])",
         std::vector{verde, branco, branco, laranja, laranja, Cor{248.0f / 255, 0, 1.0f / 255, 1},
                     branco, branco, branco}},
        {R"( [] )", std::vector<Cor>{}},
        {R"({"a": "#ff8000"})", std::nullopt},
        {R"(["#ff8000", 3])", std::nullopt},
        {R"(["#ff8000"] x)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.doc);
        const std::string_view d = c.doc;
        const auto r = paleta(ByteView(reinterpret_cast<const uint8_t*>(d.data()), d.size()));
        ASSERT_EQ(r.has_value(), c.cores.has_value()) << (r ? "" : r.error());
        if (!r) continue;
        ASSERT_EQ(r->size(), c.cores->size());
        for (size_t i = 0; i < r->size(); ++i)
            for (size_t k = 0; k < 4; ++k)
                EXPECT_NEAR((*r)[i][k], (*c.cores)[i][k], 1e-6) << i;
    }
}

TEST(HudFiguras, TheListAndTheTwoChangedPictures) {
    const auto f = figuras();
    ASSERT_EQ(f.size(), 6u + 30 + 2 + 4 + 11 + 1 + 13 + 3 + 10 + 1 + 18 + 2);
    EXPECT_EQ(f[6], "oficial/Num_W36/ss_0.png");
    EXPECT_EQ(f[8], "oficial/Num_W24/ss_0.png");
    EXPECT_EQ(f[52], "oficial/Ingame10_num02/ss_010.png");
    EXPECT_EQ(f[53], atlas_hud);
    EXPECT_EQ(f.back(), "/rml/gen/gen_assets/Line_01/ss_0.png");
    EXPECT_EQ(caminho("km/marks.png"), "/static/game/hud/km/marks.png");
    EXPECT_EQ(caminho("/rml/x.png"), "/rml/x.png");

    Bytes px = {100, 100, 100, 7, 0, 255, 10, 200};
    Bytes branco = px;
    embranquece(branco);
    EXPECT_EQ(branco, (Bytes{255, 255, 255, 7, 255, 255, 255, 200}));
    avermelha(px);
    EXPECT_EQ(px, (Bytes{231, 49, 49, 7, 216, 72, 35, 200}));
}

// ---- The in-match overlay ----

namespace {

// A HUD with every overlay picture loaded, drawn on a 1024 x 768 screen (scale 1) at clock
// instants the test sets.
struct Painel : Banca {
    double agora = 500;
    text::Font fonte = test::font_principal();
    Painel() {
        clock::set_mono([this] { return agora; });
        h.last_draw = agora;
        for (const char* k :
             {"oficial/T_HP.png", "oficial/Num_G18/ss__.png", "oficial/Ico_Bullet.png",
              "oficial/headgear.png", "oficial/infinite.png", "oficial/fx/blood.png",
              "oficial/mm_bg.png", "oficial/plus.png", "oficial/minus.png", "oficial/mm_me.png",
              "oficial/mm_red.png", "oficial/mm_ally.png", "oficial/c4_installed.png",
              "oficial/Num_W24/ss_etc.png", "km/feed_hs.png", "oficial/Ingame10_num02/ss_010.png"})
            chega(k);
        for (int d = 0; d <= 9; ++d) {
            for (const char* f : {"Num_W36", "Num_G18", "Num_W24"})
                chega(fmt::format("oficial/{}/ss_{}.png", f, d));
            chega(fmt::format("oficial/Ingame10_num02/ss_00{}.png", d));
        }
        chega(std::string(atlas_hud), 512, 256);
        flush();
    }
    ~Painel() { clock::set_mono({}); }
    // One draw `dt` seconds after the previous one.
    ui::Ui desenha(const HudView& v, double dt = 0.05) {
        agora += dt;
        ui::Ui u = ui::Ui::novo(fonte, 1024, 768);
        h.quads.clear();
        h.draw(u, v);
        return u;
    }
    std::vector<const Quad*> de(std::string_view key) const {
        std::vector<const Quad*> r;
        for (const Quad& q : h.quads)
            if (q.key == key) r.push_back(&q);
        return r;
    }
    // The digits drawn in the slots at design y `y`, left to right, from their keys.
    std::string digitos(float y) const {
        std::vector<std::pair<float, char>> d;
        for (const Quad& q : h.quads)
            if (q.key.ends_with(".png") && std::abs(q.p[0].y - y) < 0.01f &&
                q.key.find("/ss_") != std::string::npos && q.key[q.key.size() - 5] >= '0' &&
                q.key[q.key.size() - 5] <= '9' && q.key.find("Ingame") == std::string::npos)
                d.push_back({q.p[0].x, q.key[q.key.size() - 5]});
        std::ranges::sort(d);
        std::string r;
        for (auto [x, c] : d)
            r += c;
        return r;
    }
};

bool cor_igual(const glm::vec4& a, Cor b) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[static_cast<size_t>(i)]) > 1e-4f) return false;
    return true;
}

} // namespace

TEST(HudPainel, BloodAfterAHitOnly) {
    struct Caso {
        float antes, depois;
        float alfa; // blood on the second draw, 0 for none
    };
    const Caso casos[] = {{100, 99.5f, 0}, {100, 20, 0.55f}, {100, 90, 0.275f}, {60, 70, 0}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.depois);
        Painel p;
        HudView v;
        v.hp = c.antes;
        p.desenha(v);
        v.hp = c.depois;
        p.desenha(v);
        const auto q = p.de("oficial/fx/blood.png");
        if (c.alfa == 0) {
            EXPECT_TRUE(q.empty());
            continue;
        }
        ASSERT_EQ(q.size(), 2u);
        // The hit's own frame already fades by its dt.
        EXPECT_NEAR(q[0]->cor[3], c.alfa * std::cos(0.05f / 0.76f), 1e-4);
        EXPECT_EQ(q[1]->uv, (std::array<float, 4>{0.998047f, 0.749023f, 0, 0}));
    }

    // The first draw never bleeds, whatever the health.
    Painel p;
    HudView v;
    v.hp = 5;
    p.desenha(v);
    EXPECT_TRUE(p.de("oficial/fx/blood.png").empty());
    // A drop of 80 fades out within 1.19 s.
    v.hp = 100;
    p.desenha(v);
    v.hp = 20;
    p.desenha(v);
    EXPECT_EQ(p.de("oficial/fx/blood.png").size(), 2u);
    for (int i = 0; i < 11; ++i)
        p.desenha(v, 0.1);
    EXPECT_FALSE(p.de("oficial/fx/blood.png").empty()) << "1.15 s";
    p.desenha(v, 0.1);
    EXPECT_TRUE(p.de("oficial/fx/blood.png").empty()) << "1.25 s";
}

TEST(HudPainel, HealthBar) {
    struct Caso {
        float hp, hp_max;
        float fill; // width at scale 1
        bool backing;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Caso casos[] = {
        {57, 100, 190 * 0.57f, true}, {150, 100, 190, true}, {0, 100, 0, false},
        {-5, 100, 0, false},          {50, 0, 0, false},     {50, -3, 0, false},
        {50, nan, 0, false},          {inf, 100, 0, false},  {nan, 100, 0, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.hp << " / " << c.hp_max);
        Painel p;
        HudView v;
        v.hp = c.hp;
        v.hp_max = c.hp_max;
        const ui::Ui u = p.desenha(v);
        const ui::Quad* fill = nullptr;
        const ui::Quad* fundo = nullptr;
        for (const ui::Quad& q : u.quads) {
            if (q.y == 732) fill = &q;
            if (q.y == 731) fundo = &q;
        }
        ASSERT_TRUE(fill);
        EXPECT_FLOAT_EQ(fill->x, 26);
        EXPECT_NEAR(fill->w, c.fill, 1e-3);
        EXPECT_TRUE(cor_igual(fill->cor, {142.0f / 255, 183.0f / 255, 64.0f / 255, 1}));
        EXPECT_EQ(fundo != nullptr, c.backing);
    }
}

TEST(HudPainel, ScoresGoalAndClock) {
    struct Caso {
        int64_t red, blue;
        uint32_t team;
        int64_t goal;
        bool rounds;
        int64_t clock;
        std::string placar, meta, relogio;
        std::vector<std::string> chaves_meta; // empty: the infinity sign
    };
    const Caso casos[] = {
        {3, 5, 0, 0, false, 125, "35", "", "0205", {}},
        {123, 7, 1, 12345, true, 6000, "237", "R123", "0000", {"010", "001", "002", "003"}},
        {-4, 99, 0, 7, false, 6125, "099", "7", "0205", {"007"}},
        {0, 0, 0, 1, true, -30, "00", "R1", "0000", {"010", "001"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.meta);
        Painel p;
        HudView v;
        v.score_red = c.red;
        v.score_blue = c.blue;
        v.team = c.team;
        v.goal = c.goal;
        v.rounds = c.rounds;
        v.clock = c.clock;
        p.desenha(v);
        EXPECT_EQ(p.digitos(24.5f), c.placar);
        EXPECT_EQ(p.digitos(59), c.relogio);
        std::vector<std::string> meta;
        for (const Quad& q : p.h.quads)
            if (q.key.starts_with("oficial/Ingame10_num02/ss_"))
                meta.push_back(q.key.substr(26, 3));
        EXPECT_EQ(meta, c.chaves_meta);
        EXPECT_EQ(p.de("oficial/infinite.png").size(), c.chaves_meta.empty() ? 1u : 0u);
        // The other team's score is dimmed, the own one white.
        for (const Quad& q : p.h.quads) {
            if (q.p[0].y != 24.5f) continue;
            const bool vermelho = q.p[0].x < 512;
            const bool outro = vermelho == (c.team == 1);
            EXPECT_EQ(q.cor, (outro ? Cor{0.55f, 0.65f, 0.75f, 0.45f} : Cor{1, 1, 1, 1}));
        }
    }
}

TEST(HudPainel, AnAbsentClockCountsFromTheFirstDraw) {
    Painel p;
    HudView v;
    p.desenha(v);
    EXPECT_EQ(p.digitos(59), "0000");
    p.desenha(v, 65.5);
    EXPECT_EQ(p.digitos(59), "0105");
    p.desenha(v, 6000);
    EXPECT_EQ(p.digitos(59), "0105") << "minutes wrap at 100";
}

TEST(HudPainel, BombCountdown) {
    struct Caso {
        float t;
        std::string texto;
        bool vermelho;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Caso casos[] = {{60.5f, "01:00:50", false}, {9.5f, "09:50", true},
                          {10.25f, "10:25", false},   {-3, "00:00", true},
                          {nan, "00:00", true},       {3600, "60:00:00", false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.t);
        const auto [texto, cor] = texto_bomba(c.t);
        EXPECT_EQ(texto, c.texto);
        if (c.vermelho) {
            const float t = std::isfinite(c.t) ? std::max(c.t, 0.0f) : 0.0f;
            EXPECT_EQ(cor, (Cor{1, 0.2f, 0.2f, std::min(0.5f * std::sin(15 * t) + 1, 1.0f)}));
        } else {
            EXPECT_EQ(cor, (Cor{1, 1, 1, 1}));
        }
    }
}

TEST(HudPainel, HitMarkerGrowsAndFades) {
    Painel p;
    HudView v;
    p.desenha(v);
    p.h.hit = 26;
    // Each draw shows the countdown as the previous one left it, then runs it down by 60 a
    // second: the side grows 33 to 43 over 1/6 s, the alpha falls 10/255 per unit.
    struct Passo {
        double dt;
        float lado, alfa;
    };
    const Passo passos[] = {{0.0, 33, 1},
                            {0.1, 33, 1},
                            {0.1, 39, 195.0f / 255},
                            {0.1, 43, 135.0f / 255},
                            {0.1, 43, 75.0f / 255},
                            {0.1, 43, 15.0f / 255}};
    for (const Passo& s : passos) {
        p.desenha(v, s.dt);
        const auto q = p.de(atlas_hud);
        ASSERT_EQ(q.size(), 1u) << s.lado << " " << s.alfa;
        EXPECT_NEAR(q[0]->p[2].x - q[0]->p[0].x, s.lado, 1e-3);
        EXPECT_NEAR(q[0]->p[0].x + q[0]->p[2].x, 1024, 1e-3);
        EXPECT_NEAR(q[0]->p[0].y + q[0]->p[2].y, 768, 1e-3);
        EXPECT_NEAR(q[0]->cor[3], s.alfa, 1e-4);
        EXPECT_NEAR(q[0]->uv[0], 286.0f / 512, 1e-6);
        EXPECT_NEAR(q[0]->uv[3], 154.0f / 256, 1e-6);
    }
    // 0.43 s of countdown: gone.
    p.desenha(v, 0.1);
    EXPECT_TRUE(p.de(atlas_hud).empty());
    EXPECT_EQ(p.h.hit, 0);
}

TEST(HudPainel, SpectatingHidesThePersonalPartOnly) {
    for (bool olha : {false, true}) {
        SCOPED_TRACE(olha);
        Painel p;
        HudView v;
        v.spectating = olha;
        v.minimap = Minimap{.dir = "teste"};
        v.ammo = std::pair{30u, 90u};
        v.counts = std::pair{3u, 5u};
        v.clock = 125;
        v.feed.push_back({.killer = "A", .victim = "B", .hs = true});
        const ui::Ui u = p.desenha(v);
        for (const char* k : {"oficial/T_HP.png", "oficial/mm_bg.png", "oficial/Ico_Bullet.png",
                              "oficial/headgear.png", "oficial/Num_W24/ss_3.png"})
            EXPECT_EQ(p.de(k).empty(), olha) << k;
        // Panels, clock and feed stay.
        EXPECT_GE(u.quads.size(), 12u * 10 * 2);
        EXPECT_EQ(p.digitos(59), "0205");
        EXPECT_EQ(p.de("km/feed_hs.png").size(), 1u);
        // The counters' and the weapon's texts go with the personal part.
        size_t brancos = 0;
        for (const text::TQuad& t : u.texts)
            brancos += t.r == 1 && t.g == 1 && t.b == 1 && t.a == 1;
        EXPECT_EQ(brancos == 0, olha);
    }
}

TEST(HudPainel, TeamGauges) {
    std::vector<ui::Quad> q;
    trap(q, true, 100, 10, 120, 36);
    ASSERT_EQ(q.size(), 12u * 11);
    // The first row: ten cells from the left edge, then the tip; the ramp rises to the right.
    EXPECT_FLOAT_EQ(q[0].x, 100);
    EXPECT_FLOAT_EQ(q[0].h, 3.5f);
    EXPECT_LT(q[0].cor.a, q[9].cor.a);
    EXPECT_TRUE(cor_igual(q[10].cor, {1, 0.666667f, 0.666667f, 0.95f}));
    // Rows slant: the last row's right edge lies left of the first's.
    EXPECT_LT(q[11 * 11 + 9].x + q[11 * 11 + 9].w, q[9].x + q[9].w);
    std::vector<ui::Quad> b;
    trap(b, false, 100, 10, 120, 36);
    ASSERT_EQ(b.size(), 12u * 10);
    // The blue one is straight on the right and strongest at its left end.
    EXPECT_NEAR(b[9].x + b[9].w, 220.5f, 1e-3);
    EXPECT_GT(b[0].cor.a, b[9].cor.a);
}

TEST(HudFeed, ParsesKillLines) {
    struct Caso {
        std::string linha;
        bool le;
        std::string killer, victim, tag;
        bool hs;
        int64_t item;
    };
    const Caso casos[] = {
        {"A  >  B  (HS)  @123", true, "A", "B", "HS", true, 123},
        {"A  >  B", true, "A", "B", "", false, 0},
        {"A > B", false, "", "", "", false, 0},
        {"A  >  B  @x12", true, "A", "B", "", false, 0},
        {"A  >  B  @-5", true, "A", "B", "", false, -5},
        {"A  >  B  @+7", true, "A", "B", "", false, 7},
        {"A  >  B  @+-7", true, "A", "B", "", false, 0},
        {"A  >  B  @99999999999999999999", true, "A", "B", "", false, 0},
        {"A  >  B  @1  @2", true, "A", "B  @1", "", false, 2},
        {"A  >  B  (HS))", true, "A", "B", "HS", true, 0},
        {"A  >  B  (faca)  @3", true, "A", "B", "faca", false, 3},
        {"Bot 1  >  Você  (granada)", true, "Bot 1", "Você", "granada", false, 0},
        {"A  >    >  B", true, "A", "  >  B", "", false, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.linha);
        const auto l = parse_feed_w(c.linha);
        ASSERT_EQ(l.has_value(), c.le);
        if (!l) continue;
        EXPECT_EQ(l->killer, c.killer);
        EXPECT_EQ(l->victim, c.victim);
        EXPECT_EQ(l->tag, c.tag);
        EXPECT_EQ(l->hs, c.hs);
        EXPECT_EQ(l->item, c.item);
    }
}

TEST(HudFeed, LongNamesAreCutWithAnEllipsis) {
    text::Font f = test::font_principal();
    const float z = 11 * 1.3f, max = 200 * 1.3f;
    struct Caso {
        std::string killer, victim;
        bool corta_killer, corta_victim;
    };
    const Caso casos[] = {
        {"Ana", "Bia", false, false},
        {std::string(60, 'W'), "Bia", true, false},
        {"Ana", std::string(60, 'W'), false, true},
        {std::string(40, 'W'), std::string(40, 'M'), true, true},
        {"Ana", "ÁÉÍÓÚ" + std::string(50, 'W') + "…", false, true},
        {"W", std::string(200, 'W'), false, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.killer + " / " + c.victim);
        const auto [k, v] = encurta_nomes(f, c.killer, c.victim, z, max);
        EXPECT_LE(f.width(k, z) + f.width(v, z), max);
        EXPECT_EQ(k.ends_with("…"), c.corta_killer) << k;
        EXPECT_EQ(v.ends_with("…"), c.corta_victim) << v;
        EXPECT_TRUE(utf8_ok(k) && utf8_ok(v));
        if (!c.corta_killer) {
            EXPECT_EQ(k, c.killer);
        }
        // Cut as little as needed: one character more would not fit.
        if (c.corta_victim && !c.corta_killer) {
            EXPECT_GT(f.width(k, z) + f.width(v, z) + f.width("W", z), max);
        }
    }
    // Names that can never fit end as one character each, and the cut ends.
    const auto [k, v] = encurta_nomes(f, "WW", "WW", z, 1);
    EXPECT_EQ(k, "…");
    EXPECT_EQ(v, "…");
}

TEST(HudFeed, RowsInTheTopRight) {
    Painel p;
    HudView v;
    v.feed = {{.killer = "Ana", .victim = "Bia", .item = 103004, .hs = true, .mine = true},
              {.killer = "Caio", .victim = "Duda", .tag = "faca"}};
    p.chega("/rml/items/103004.png", 100, 36);
    p.chega("km/feed_bg.png", 300, 28);
    p.flush();
    const ui::Ui u = p.desenha(v);
    const float K = 1.3f, y1 = 64 + 1.3f * 29;
    const auto arma = p.de("/rml/items/103004.png");
    ASSERT_EQ(arma.size(), 1u);
    EXPECT_NEAR(arma[0]->p[0].y, y1 - 10 * K, 1e-3);
    EXPECT_NEAR(arma[0]->p[2].x - arma[0]->p[0].x, 100 * K, 1e-3);
    const auto hs = p.de("km/feed_hs.png");
    ASSERT_EQ(hs.size(), 1u);
    EXPECT_NEAR(hs[0]->p[0].x, arma[0]->p[0].x + 25 * K, 1e-3);
    const auto fundo = p.de("km/feed_bg.png");
    ASSERT_EQ(fundo.size(), 1u) << "only the own row";
    EXPECT_NEAR(fundo[0]->p[0].x, 1024 - 319 * K, 1e-3);
    // The second row has no picture: its names, the ">" and its tag in their colours.
    size_t vermelhos = 0, tag = 0;
    for (const text::TQuad& t : u.texts) {
        vermelhos += std::abs(t.r - 252.0f / 255) < 1e-4 && std::abs(t.g - 88.0f / 255) < 1e-4;
        tag += std::abs(t.r - 0.8f) < 1e-4 && std::abs(t.b - 0.9f) < 1e-4;
    }
    EXPECT_GT(vermelhos, 0u);
    EXPECT_EQ(tag, 6u) << "(faca)";
    // The item picture was asked for once.
    EXPECT_TRUE(p.h.wanted.contains("/rml/items/103004.png"));
}

// ---- The minimap ----

namespace {

// The painel with the minimap of "teste" loaded: a 64 x 64 picture, 2 picture pixels per world
// unit, the world origin at picture pixel (32, 32).
struct Mapa : Painel {
    Mapa(bool com_mapa = true) {
        if (!com_mapa) return;
        chega("mm:teste", 64, 64);
        flush();
        h.cal["teste"] = {2, 32, 32};
    }
    size_t reveladas() const { return de("oficial/mm_red.png").size(); }
};

HudView com_mapa(Minimap m) {
    HudView v;
    m.dir = "teste";
    v.minimap = std::move(m);
    return v;
}

} // namespace

TEST(HudMinimapa, AFoeThatFiredShowsForThreeSecondsOfFrameTime) {
    Mapa p;
    Minimap m;
    m.foes = {{.id = "r1", .x = 1, .z = 1, .shot = true}};
    p.desenha(com_mapa(m), 0.1);
    EXPECT_EQ(p.reveladas(), 1u);
    m.foes[0].shot = false;
    for (int i = 0; i < 29; ++i)
        p.desenha(com_mapa(m), 0.1);
    EXPECT_EQ(p.reveladas(), 1u) << "2.9 s";
    // A long frame counts as 0.1 s only: gone once 3 s have run (3.1 s here, clear of the
    // timer's rounding).
    p.desenha(com_mapa(m), 5);
    p.desenha(com_mapa(m), 0.1);
    EXPECT_EQ(p.reveladas(), 0u) << "3.1 s";
    // Firing again: another 3 s.
    m.foes[0].shot = true;
    p.desenha(com_mapa(m), 0.1);
    m.foes[0].shot = false;
    p.desenha(com_mapa(m), 0.1);
    EXPECT_EQ(p.reveladas(), 1u);

    // With no foe listed the timers still run down: after 3 s the foe comes back unseen.
    Minimap vazio;
    for (int i = 0; i < 31; ++i)
        p.desenha(com_mapa(vazio), 0.1);
    p.desenha(com_mapa(m), 0.1);
    EXPECT_EQ(p.reveladas(), 0u);
}

TEST(HudMinimapa, BeforeItsPictureOnlyTheFrameAndZoom) {
    for (bool carregado : {false, true}) {
        SCOPED_TRACE(carregado);
        Mapa p(carregado);
        Minimap m;
        m.allies = {{.x = 1, .z = 2}};
        m.foes = {{.id = "r1", .shot = true}};
        m.labels = {{.text = "A"}};
        const ui::Ui u = p.desenha(com_mapa(m));
        std::vector<std::string> chaves;
        for (const Quad& q : p.h.quads)
            if (q.key.starts_with("oficial/mm_") || q.key.starts_with("mm:") ||
                q.key == "oficial/plus.png" || q.key == "oficial/minus.png")
                chaves.push_back(q.key);
        if (carregado)
            EXPECT_EQ(chaves, (std::vector<std::string>{"oficial/mm_bg.png", "mm:teste",
                                                        "oficial/mm_ally.png", "oficial/mm_red.png",
                                                        "oficial/mm_me.png", "oficial/plus.png",
                                                        "oficial/minus.png"}));
        else
            EXPECT_EQ(chaves, (std::vector<std::string>{"oficial/mm_bg.png", "oficial/plus.png",
                                                        "oficial/minus.png"}));
        EXPECT_TRUE(p.h.wanted.contains("mm:teste"));
    }
}

TEST(HudMinimapa, LabelsOnlyInsideTheWindow) {
    // The window is 153 pixels wide about (85.5, 85.5); one world unit is 1.6 pixels, and at yaw
    // 0 the map is turned half a turn, so world +x goes right on screen.
    struct Caso {
        float x;
        bool desenha;
    };
    const float borda = (85.5f - 9) / 1.6f; // exactly on the right edge
    const Caso casos[] = {{0, true}, {borda, true}, {borda + 0.2f, false}, {-borda - 0.2f, false}};
    auto pretos = [](const ui::Ui& u) {
        return std::ranges::count_if(u.texts,
                                     [](const text::TQuad& t) { return t.r + t.g + t.b == 0; });
    };
    const auto sem_rotulo = pretos(Mapa().desenha(com_mapa({})));
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.x);
        Mapa p;
        Minimap m;
        m.labels = {{.text = "B", .x = c.x, .z = 0, .red = true}};
        const ui::Ui u = p.desenha(com_mapa(m));
        size_t vermelho = 0;
        for (const text::TQuad& t : u.texts)
            vermelho += t.r == 1 && std::abs(t.g - 48.0f / 255) < 1e-6;
        // Its outline is eight black copies.
        EXPECT_EQ(pretos(u) - sem_rotulo, c.desenha ? 8 : 0);
        EXPECT_EQ(vermelho, c.desenha ? 1u : 0u);
    }
}

TEST(HudMinimapa, TheMapTurnsWithTheViewAndTheOwnMarkerStaysUpright) {
    auto cantos = [](float yaw, std::string_view key) {
        Mapa p;
        Minimap m;
        m.x = 3;
        m.z = -2;
        m.yaw = yaw;
        p.desenha(com_mapa(m));
        const auto q = p.de(key);
        EXPECT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0]->clip, (Retangulo{9, 9, 153, 153}));
        return q[0]->p;
    };
    const auto a = cantos(0.3f, "mm:teste"),
               b = cantos(0.3f + std::numbers::pi_v<float> / 2, "mm:teste");
    // A quarter turn of the view turns every corner a quarter about the window's centre.
    for (size_t i = 0; i < 4; ++i) {
        const float ux = a[i].x - 85.5f, uy = a[i].y - 85.5f;
        EXPECT_NEAR(b[i].x - 85.5f, -uy, 1e-3);
        EXPECT_NEAR(b[i].y - 85.5f, ux, 1e-3);
    }
    const auto me1 = cantos(0.3f, "oficial/mm_me.png"), me2 = cantos(2.0f, "oficial/mm_me.png");
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(me1[i].x, me2[i].x);
        EXPECT_FLOAT_EQ(me1[i].y, me2[i].y);
    }
    const auto eu = cantos(1.0f, "oficial/mm_me.png");
    EXPECT_NEAR(eu[0].x, 85.5f - 8.5f * 0.8f, 1e-4);
    EXPECT_NEAR(eu[2].y, 85.5f + 17.25f * 0.8f, 1e-4);
}
