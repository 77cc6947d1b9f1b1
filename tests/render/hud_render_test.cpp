// The HUD's sprite batches on the headless context: pictures uploaded through the renderer's
// upload, runs of one key drawn in queue order between the colour quads and the texts, clip
// rectangles as scissor boxes, re-pointed keys, late white texture, and the slots a replaced HUD
// hands back. Then the touch controls of a match as drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/controles.h"
#include "base/clock.h"
#include "gfx/gpu.h"
#include "support/fonte.h"
#include "support/gl.h"
#include "support/sonda.h"
#include "ui/hud.h"
#include "ui/placar.h"
#include "ui/recursos.h"
#include "ui/text.h"

using namespace qz;

namespace {

using Px = std::array<uint8_t, 4>;

// A HUD with its channel and no resource thread, drawn by a real renderer.
struct Mesa {
    const gl::Gl& gl = test::gl_headless();
    gfx::Gpu g;
    hud::Hud h;
    Sender<hud::ImageMsg> tx;
    test::Fbo fb;

    Mesa(int W, int H) : g(std::move(*gfx::Gpu::novo(gl))), fb(gl, W, H) {
        auto [t, r] = chan<hud::ImageMsg>();
        h.img_tx = t;
        tx = t;
        h.img_rx = std::move(r);
    }
    void solida(const std::string& key, Px c) {
        Bytes px;
        for (int i = 0; i < 16; ++i)
            px.insert(px.end(), c.begin(), c.end());
        tx.send(hud::ImageMsg{key, 4, 4, std::move(px)});
    }
    hud::Subidor subidor() {
        return [this](std::span<const hud::ImageMsg> imgs, std::span<const uint32_t> soltas) {
            std::vector<gfx::ImagemSpr> v;
            for (const auto& m : imgs)
                v.push_back({m.w, m.h, m.px});
            return g.sobe(gfx::Subida{.soltar = soltas, .sprites = v});
        };
    }
    // One frame of the HUD alone: flush, then the frame's 2D passes; gives the draw calls.
    uint32_t quadro() {
        gfx::Quadro q;
        q.w = fb.w();
        q.h = fb.h();
        h.flush(subidor(), fb.w(), fb.h(), q.sprites);
        return g.desenha(fb.nome(), q).total;
    }
};

bool perto(Px a, Px b, int tol = 2) {
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tol) return false;
    return true;
}

constexpr Px vermelho = {255, 0, 0, 255}, azul = {0, 0, 255, 255}, verde = {0, 255, 0, 255},
             preto = {0, 0, 0, 255};

} // namespace

TEST(HudRender, RunsOfOneKeyInQueueOrder) {
    Mesa m(90, 30);
    m.solida("A", vermelho);
    m.solida("B", azul);
    m.quadro();
    m.h.sp_abs("A", {1, 1, 1, 1}, 0, 0, 30, 30);
    m.h.sp_abs("B", {1, 1, 1, 1}, 30, 0, 30, 30);
    m.h.sp_abs("A", {1, 1, 1, 1}, 60, 0, 30, 30);
    EXPECT_EQ(m.quadro(), 3u);
    const auto p = m.fb.read();
    EXPECT_TRUE(perto(p.at(15, 15), vermelho));
    EXPECT_TRUE(perto(p.at(45, 15), azul));
    EXPECT_TRUE(perto(p.at(75, 15), vermelho));

    // A key not loaded draws nothing.
    m.h.quad(hud::Quad{.key = "C", .p = {{{0, 0}, {90, 0}, {90, 30}, {0, 30}}}});
    EXPECT_EQ(m.quadro(), 0u);
    EXPECT_TRUE(perto(m.fb.read().at(45, 15), preto));
}

TEST(HudRender, ClipBecomesAScissorBoxAndASecondBatch) {
    Mesa m(200, 750);
    m.solida("A", vermelho);
    m.quadro();
    m.h.sp_abs("A", {1, 1, 1, 1}, 150, 700, 40, 40);
    m.h.sp_abs("A", {1, 1, 1, 1}, 0, 0, 200, 750);
    m.h.quads.back().clip = hud::Retangulo{10.7f, 20, 100.2f, 50.5f};
    EXPECT_EQ(m.quadro(), 2u);
    const auto p = m.fb.read();
    // Scissor (10, 679, 101, 51): rows 20 to 70 from the top, columns 10 to 110.
    EXPECT_TRUE(perto(p.at(10, 20), vermelho));
    EXPECT_TRUE(perto(p.at(110, 70), vermelho));
    for (auto [x, y] : {std::pair{9, 40}, {111, 40}, {50, 19}, {50, 71}})
        EXPECT_TRUE(perto(p.at(x, y), preto)) << x << "," << y;
    EXPECT_TRUE(perto(p.at(170, 720), vermelho));
    EXPECT_FALSE(m.gl.IsEnabled(GL_SCISSOR_TEST));
}

TEST(HudRender, ASecondPictureRepointsItsKeyWithinTheFrame) {
    Mesa m(20, 20);
    m.solida("A", vermelho);
    m.quadro();
    m.solida("A", verde);
    m.h.sp_abs("A", {1, 1, 1, 1}, 0, 0, 20, 20);
    EXPECT_EQ(m.quadro(), 1u);
    EXPECT_TRUE(perto(m.fb.read().at(10, 10), verde));
}

TEST(HudRender, AGradientBeforeTheWhiteTextureIsDrawnFromTheNextFrame) {
    Mesa m(20, 80);
    m.h.grad({1, 0, 0, 1}, {0, 0, 1, 1}, 0, 0, 20, 80);
    EXPECT_EQ(m.quadro(), 0u);
    m.solida("gen:white", {255, 255, 255, 255});
    m.h.grad({1, 0, 0, 1}, {0, 0, 1, 1}, 0, 0, 20, 80);
    EXPECT_EQ(m.quadro(), 1u);
    const auto p = m.fb.read();
    // The first strip's colour is 1/16 of the way, the last's 15/16.
    EXPECT_TRUE(perto(p.at(10, 2), {239, 0, 16, 255}));
    EXPECT_TRUE(perto(p.at(10, 77), {16, 0, 239, 255}));
}

TEST(HudRender, AReplacedHudHandsItsSlotsToTheNextUpload) {
    Mesa m(20, 20);
    gfx::Sonda sonda{m.g};
    m.solida("A", vermelho);
    m.solida("B", azul);
    m.quadro();
    ASSERT_EQ(sonda.spr_tex().size(), 2u);
    const std::vector<GLuint> velhas = sonda.spr_tex();

    // As a world upload does: a new HUD, given the old one's indices.
    std::vector<uint32_t> soltas = m.h.indices();
    m.h = hud::Hud{};
    auto [t, r] = chan<hud::ImageMsg>();
    m.h.img_tx = t;
    m.tx = t;
    m.h.img_rx = std::move(r);
    m.h.soltas = std::move(soltas);
    m.solida("A", verde);
    m.solida("B", azul);
    m.solida("C", vermelho);
    EXPECT_EQ(m.quadro(), 0u);
    m.h.sp_abs("A", {1, 1, 1, 1}, 0, 0, 20, 20);
    EXPECT_EQ(m.quadro(), 1u);
    EXPECT_TRUE(perto(m.fb.read().at(10, 10), verde));
    EXPECT_EQ(sonda.spr_tex().size(), 3u) << "two slots taken again, one added";
    // The old textures are gone from the driver but for names it gave again.
    auto e_textura =
        reinterpret_cast<GLboolean(GL_APIENTRY*)(GLuint)>(gl::busca_padrao("glIsTexture"));
    ASSERT_TRUE(e_textura);
    for (GLuint v : velhas)
        EXPECT_FALSE(e_textura(v) &&
                     std::ranges::find(sonda.spr_tex(), v) == sonda.spr_tex().end());
    EXPECT_EQ(m.h.tex.at("A").i, 0u);
    EXPECT_EQ(m.h.tex.at("B").i, 1u);
    EXPECT_EQ(m.h.tex.at("C").i, 2u);
}

namespace {

int luz(Px p) {
    return (int(p[0]) + int(p[1]) + int(p[2])) / 3;
}

} // namespace

// The controls of a match over a black scene at 1280 x 720 with the generated textures and
// icons: the fire control's ring and icon show, held it glows amber, and the swap control names
// the weapon it would take under it.
TEST(HudRender, ControlsOfAMatch) {
    Mesa m(1280, 720);
    hud::carrega(m.tx, nullptr);
    m.quadro();
    ASSERT_TRUE(m.h.tex.contains("ico:fire"));
    text::Font fonte = test::font_principal();

    auto desenha = [&](bool segura) {
        ui::Ui u = ui::Ui::novo(fonte, 1280, 720);
        input::Input in;
        in.screen = {1280, 720};
        if (segura) in.touches[4] = input::Touch{.kind = input::Kind::Button, .name = "fire"};
        weapon::WStats a, b;
        a.name = "FUZIL";
        a.slot = 1;
        b.name = "PISTOLA12X";
        b.slot = 2;
        const std::vector<weapon::WStats> armas = {a, b};
        app::controles(m.h, u, in, armas, 0, 1);
        // The ring keys are made on the first frame: their textures arrive with this flush.
        gfx::Quadro q;
        q.w = 1280;
        q.h = 720;
        m.h.flush(m.subidor(), 1280, 720, q.sprites);
        app::controles(m.h, u, in, armas, 0, 1);
        q.sprites.clear();
        m.h.flush(m.subidor(), 1280, 720, q.sprites);
        if (fonte.dirty) m.g.sobe(gfx::Subida{.fonte = &fonte});
        q.textos = u.texts;
        m.g.desenha(m.fb.nome(), q);
        return std::pair(m.fb.read(), u.texts);
    };

    const auto [solto, textos] = desenha(false);
    // Fire: centre (1100.8, 446.4), 173 pixels across. The ring's rim is light, the disc
    // inside it dark, nothing beyond it.
    EXPECT_GT(luz(solto.at(1186, 446)), 40);
    EXPECT_LT(luz(solto.at(1170, 446)), 20);
    EXPECT_LT(luz(solto.at(1192, 446)), 5);
    // The fire icon's stroke: its flat base line at y = 21.5 of 24 units, 0.46 S wide.
    const float i = 0.46f * 173;
    const int yb = int(446.4f - i / 2 + 21.5f / 24 * i);
    EXPECT_GT(luz(solto.at(1100, static_cast<uint32_t>(yb))), 100);
    // The swap label is laid out under the swap control: six outline copies of the ten-pixel
    // text, its glyphs amber, its first glyph's left edge left of the control's centre.
    ASSERT_FALSE(textos.empty());
    const text::TQuad& g = textos.back();
    EXPECT_NEAR(g.r, 1, 1e-5);
    EXPECT_NEAR(g.g, 0.8235f, 1e-5);
    EXPECT_GT(g.y, 0.38f * 720 + 0.5f * 79);

    const auto [segurado, t2] = desenha(true);
    const Px ambar = segurado.at(1186, 446);
    EXPECT_GT(int(ambar[0]), int(ambar[2]) + 30) << "held: amber ring";
    EXPECT_GT(int(segurado.at(1100, 400)[0]), int(solto.at(1100, 400)[0]) + 20) << "glow";
    (void)t2;
}

// The in-match overlay of a fixed record at 1024 x 768 with pictures coloured as the content
// generator's (one colour per digit): against its golden, and read by colour where it matters.
TEST(HudRender, InMatchOverlayOfAFixedRecord) {
    Mesa m(1024, 768);
    // The generator's digit colours.
    constexpr std::array<Px, 10> digito = {{{250, 30, 30, 255},
                                            {30, 250, 30, 255},
                                            {30, 30, 250, 255},
                                            {250, 250, 30, 255},
                                            {250, 30, 250, 255},
                                            {30, 250, 250, 255},
                                            {140, 70, 20, 255},
                                            {20, 140, 70, 255},
                                            {70, 20, 140, 255},
                                            {200, 200, 200, 255}}};
    for (int d = 0; d <= 9; ++d)
        for (const char* f : {"Num_W36", "Num_G18", "Num_W24"})
            m.solida(fmt::format("oficial/{}/ss_{}.png", f, d), digito[static_cast<size_t>(d)]);
    m.solida("gen:white", {255, 255, 255, 255});
    m.solida("oficial/Num_G18/ss__.png", {255, 255, 255, 255});
    m.solida("oficial/Num_W24/ss_etc.png", {255, 255, 255, 255});
    for (auto [k, c] : {std::pair{"oficial/T_HP.png", Px{90, 200, 120, 255}},
                        {"oficial/Ico_Bullet.png", Px{200, 160, 60, 255}},
                        {"oficial/headgear.png", Px{120, 120, 160, 255}},
                        {"oficial/infinite.png", Px{240, 240, 240, 255}},
                        {"oficial/c4_installed.png", Px{60, 60, 70, 255}},
                        {"km/feed_hs.png", Px{255, 220, 0, 255}},
                        {"/rml/items/103004.png", Px{90, 90, 200, 255}}})
        m.solida(k, c);
    m.quadro();
    text::Font fonte = test::font_principal();

    hud::HudView v;
    v.hp = 57;
    v.hp_max = 100;
    v.ammo = std::pair{30u, 90u};
    v.score_red = 3;
    v.score_blue = 5;
    v.clock = 125;
    v.bomb = 9.5f;
    v.weapon = "M4A1";
    v.kills = 2;
    v.deaths = 1;
    v.feed.push_back({.killer = "Corredor",
                      .victim = "Saltador",
                      .item = 103004,
                      .killer_team = 1,
                      .victim_team = 1,
                      .hs = true});
    ui::Ui u = ui::Ui::novo(fonte, 1024, 768);
    m.h.last_draw = clock::mono();
    m.h.draw(u, v);
    gfx::Quadro q;
    q.w = 1024;
    q.h = 768;
    m.h.flush(m.subidor(), 1024, 768, q.sprites);
    if (fonte.dirty) m.g.sobe(gfx::Subida{.fonte = &fonte});
    q.hud = u.quads;
    q.textos = u.texts;
    m.g.desenha(m.fb.nome(), q);
    const test::Rgba img = m.fb.read();
    EXPECT_TRUE(test::golden(img, "hud_painel", {.niveis = 4, .parcela = 0.01}));

    // The bar's fill ends at 26 + 190 x 0.57 = 134.3; the backing half a pixel on.
    const Px verde = {142, 183, 64, 255};
    EXPECT_TRUE(perto(img.at(133, 735), verde));
    EXPECT_FALSE(perto(img.at(136, 735), verde));
    // The clock's digits read 0205 by their colours.
    const std::array<uint32_t, 4> xs = {472, 492, 532, 552};
    const std::array<int, 4> d = {0, 2, 0, 5};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(perto(img.at(xs[i], 70), digito[static_cast<size_t>(d[i])], 3)) << i;
    // The bomb's text is red (blinking: at 9.5 s left it is at about half strength).
    size_t vermelhos = 0;
    for (uint32_t y = 100; y < 125; ++y)
        for (uint32_t x = 520; x < 585; ++x) {
            const Px p = img.at(x, y);
            vermelhos += p[0] > 100 && p[0] > 3 * p[1] && p[0] > 3 * p[2];
        }
    EXPECT_GT(vermelhos, 20u);
    // The own (red) team's score in full colour, the other's dimmed.
    EXPECT_TRUE(perto(img.at(421, 36), digito[3]));
    const Px azul = img.at(604, 36);
    EXPECT_LT(luz(azul), luz(digito[5]) * 6 / 10);
    EXPECT_FALSE(perto(azul, digito[5], 30));
}

// ---- Announcement banners and kill marks ----

namespace {

// A banner atlas of 2 x 10 cells, 64 x 320 pixels (the cell rows at the 102/1024 pitch of the
// real 1024 x 1024 atlases), each cell of its own colour: red 40 + 100 x column, green 20 x row.
Px cor_celula(uint32_t col, uint32_t lin) {
    return {static_cast<uint8_t>(40 + 100 * col), static_cast<uint8_t>(20 * lin), 200, 255};
}

void atlas_faixas(Mesa& m, const std::string& key) {
    constexpr uint32_t W = 64, H = 320;
    Bytes px;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const uint32_t lin = std::min(y * 1024 / H / 102, 9u);
            const Px c = cor_celula(x * 2 / W, lin);
            px.insert(px.end(), c.begin(), c.end());
        }
    m.tx.send(hud::ImageMsg{key, W, H, std::move(px)});
}

} // namespace

// Banner 45 over a black screen: the third atlas's cell in column 1, row 2, centred 11 A right
// of and 205 A above the screen's centre, 512 A x 102 A once its zoom is over.
TEST(HudRender, TheBannerCellAboveTheCentre) {
    Mesa m(640, 360);
    atlas_faixas(m, "km/loc_kill_message_03.png");
    m.quadro();
    text::Font fonte = test::font_principal();
    const float A = 360.0f / 768;
    m.h.ann_in.push_back({.bonuses = {}, .kind = 45, .flags = UINT32_MAX, .count = 1});
    for (int i = 0; i < 10; ++i) {
        ui::Ui u = ui::Ui::novo(fonte, 640, 360);
        m.h.quads.clear();
        m.h.anuncios(u, 0.01f);
    }
    m.quadro();
    const auto p = m.fb.read();
    const int cx = static_cast<int>(320 + 11 * A), cy = static_cast<int>(180 - 205 * A);
    EXPECT_TRUE(perto(p.at(cx, cy), cor_celula(1, 2)))
        << int(p.at(cx, cy)[0]) << "," << int(p.at(cx, cy)[1]);
    // Its edges: 256 A to each side, 51 A up and down (the cell's own colour a little inside,
    // where the filter no longer reaches the next cell).
    const int dx = static_cast<int>(256 * A), dy = static_cast<int>(51 * A);
    EXPECT_TRUE(perto(p.at(cx - dx + 10, cy), cor_celula(1, 2)));
    EXPECT_TRUE(perto(p.at(cx - dx - 2, cy), preto));
    EXPECT_TRUE(perto(p.at(cx, cy - dy - 2), preto));
    EXPECT_TRUE(perto(p.at(cx, cy + dy + 2), preto));
}

// One to four kill marks settled at the bottom: their left edges on the screen, found as the
// starts of the mark colour's runs along the row of their centres.
TEST(HudRender, SettledMarksLeftEdges) {
    const float A = 360.0f / 768;
    const std::vector<std::vector<float>> bordas = {
        {0}, {-32.5f, 32.5f}, {-65, 0, 65}, {-97.5f, -32.5f, 32.5f, 97.5f}};
    for (size_t n = 1; n <= 4; ++n) {
        Mesa m(640, 360);
        m.solida("km/marks.png", verde);
        m.quadro();
        text::Font fonte = test::font_principal();
        for (size_t i = 0; i < n; ++i)
            m.h.ann_in.push_back({.bonuses = {}, .kind = UINT32_MAX, .flags = 0, .count = 1});
        for (int i = 0; i < 2000 && !(m.h.ann_in.empty() && m.h.mark_free); ++i) {
            ui::Ui u = ui::Ui::novo(fonte, 640, 360);
            m.h.quads.clear();
            m.h.anuncios(u, 0.01f);
        }
        ui::Ui u = ui::Ui::novo(fonte, 640, 360);
        m.h.quads.clear();
        m.h.anuncios(u, 0.01f);
        m.quadro();
        const auto p = m.fb.read();
        const int y = static_cast<int>(360 - 37 * A);
        std::vector<int> inicios;
        for (int x = 1; x < 640; ++x)
            if (perto(p.at(x, y), verde, 40) && !perto(p.at(x - 1, y), verde, 40))
                inicios.push_back(x);
        ASSERT_EQ(inicios.size(), n) << n << " marks";
        for (size_t i = 0; i < n; ++i)
            EXPECT_NEAR(inicios[i], 320 + bordas[n - 1][i] * A, 1.0) << n << " marks, mark " << i;
    }
}

// The score table's ping bars from the panel picture's cell at (783, 155): 5, 11 and 17 texels
// wide for 1, 2 and 3 bars, stretched by sx = W / 1024, and a dead row's at 120/255.
TEST(HudRender, ScoreTablePingBars) {
    constexpr int W = 2048, H = 768; // sx 2, sy 1
    Mesa m(W, H);
    // The panel's own area clear, the bar cell green, the rest clear.
    Bytes px(800 * 576 * 4, 0);
    for (uint32_t y = 155; y < 169; ++y)
        for (uint32_t x = 783; x < 800; ++x) {
            uint8_t* p = &px[(y * 800 + x) * 4];
            p[1] = p[3] = 255;
        }
    m.tx.send(hud::ImageMsg{std::string(hud::placar_painel), 800, 576, std::move(px)});
    m.quadro();

    hud::Tabela t;
    for (uint8_t b : {1, 2, 3, 3})
        t.col[0].push_back({.nick = "x", .bars = b});
    t.col[0][3].dead = true;
    hud::Interface ui{
        .texts = {}, .hits = {}, .medir = [](std::string_view, float) { return 0.0f; }};
    hud::placar(ui, m.h, t, W, H, 1);
    m.quadro();
    const auto img = m.fb.read();

    const float px0 = (W - 776 * 2) / 2.0f, py0 = (H - 576) / 2.0f;
    const int x0 = static_cast<int>(px0 + 355 * 2);
    const int largura[] = {10, 22, 34, 34};
    for (size_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        const int y = static_cast<int>(py0 + 117 + 26.125f * static_cast<float>(r) + 6.06f + 7);
        int n = 0;
        for (int x = x0 - 4; x < x0 + 60; ++x)
            if (img.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y))[1] > 60) ++n;
        EXPECT_NEAR(n, largura[r], 1);
        const int g = img.at(static_cast<uint32_t>(x0 + 4), static_cast<uint32_t>(y))[1];
        EXPECT_NEAR(g, r == 3 ? 120 : 255, 3);
    }
}
