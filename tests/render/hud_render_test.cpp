// The HUD's sprite batches on the headless context: pictures uploaded through the renderer's
// upload, runs of one key drawn in queue order between the colour quads and the texts, clip
// rectangles as scissor boxes, re-pointed keys, late white texture, and the slots a replaced HUD
// hands back. Then the touch controls of a match as drawn.
#include <gtest/gtest.h>

#include <cmath>

#include "app/controles.h"
#include "gfx/gpu.h"
#include "support/fonte.h"
#include "support/gl.h"
#include "support/sonda.h"
#include "ui/hud.h"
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
