// The HUD's queue operations, its batching into sprite runs (with a stand-in for the renderer's
// upload), the generated discs, rings and control icons, the icon path language, the nick
// palette reader and the picture changes of the resource thread.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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
