// The loading screen drawn by the renderer: the map's picture covers the screen, cropped to its
// aspect, under the bottom panel; a faded-out screen ends and draws nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "base/clock.h"
#include "gfx/gpu.h"
#include "store/carga.h"
#include "support/fonte.h"
#include "support/gl.h"
#include "support/tmpdir.h"
#include "ui/hud.h"
#include "ui/ui.h"

using namespace qz;

namespace {

using Px = std::array<uint8_t, 4>;
constexpr Px vermelho = {255, 0, 0, 255}, verde = {0, 255, 0, 255}, azul = {0, 0, 255, 255};

bool perto(Px a, Px b, int tol = 8) {
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tol) return false;
    return true;
}

// A 32 x 18 picture in three bands: columns 0-6 red, 7-24 green, 25-31 blue.
hud::ImageMsg faixas(std::string key) {
    Bytes px;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 32; ++x) {
            const Px& c = x < 7 ? vermelho : x < 25 ? verde : azul;
            px.insert(px.end(), c.begin(), c.end());
        }
    return {std::move(key), 32, 18, std::move(px)};
}

struct Mesa {
    const gl::Gl& gl = test::gl_headless();
    gfx::Gpu g;
    hud::Hud h;
    Sender<hud::ImageMsg> tx;
    text::Font fonte = test::font_principal();
    test::Fbo fb;
    test::TmpDir dir;
    carga::Carga c = carga::Carga::nova(dir.path());

    Mesa(int W, int H) : g(std::move(*gfx::Gpu::novo(gl))), fb(gl, W, H) {
        auto [t, r] = chan<hud::ImageMsg>();
        h.img_tx = t;
        tx = t;
        h.img_rx = std::move(r);
        tx.send(hud::ImageMsg{"gen:white", 1, 1, Bytes{255, 255, 255, 255}});
        tx.send(faixas("carga:teste:0"));
        c.inicio(0);
    }
    // One frame of the screen alone.
    test::Rgba quadro() {
        ui::Ui u = ui::Ui::novo(fonte, static_cast<float>(fb.w()), static_cast<float>(fb.h()));
        c.draw(u, h, carga::CargaView{.map = "teste", .mode = "dm"}, u.w, u.h);
        gfx::Quadro q;
        q.w = fb.w();
        q.h = fb.h();
        q.hud = std::move(u.quads);
        q.textos = std::move(u.texts);
        if (fonte.dirty) {
            g.sobe(gfx::Subida{.fonte = &fonte});
            fonte.dirty = false;
        }
        h.flush(
            [this](std::span<const hud::ImageMsg> imgs, std::span<const uint32_t> soltas) {
                std::vector<gfx::ImagemSpr> v;
                for (const auto& m : imgs)
                    v.push_back({m.w, m.h, m.px});
                return g.sobe(gfx::Subida{.soltar = soltas, .sprites = v});
            },
            fb.w(), fb.h(), q.sprites);
        g.desenha(fb.nome(), q);
        return fb.read();
    }
};

} // namespace

TEST(CargaRender, PictureCoversTheScreenCroppedToItsAspect) {
    struct Caso {
        const char* nome;
        int W, H;
        Px esquerda, meio, direita; // along a row near the top
    };
    const Caso casos[] = {
        // Square: only the middle 18 columns of the 32 show, all green.
        {"square", 360, 360, verde, verde, verde},
        // Wider than the picture: all columns show, rows are cut.
        {"wide", 640, 180, vermelho, verde, azul},
    };
    for (const Caso& k : casos) {
        Mesa m(k.W, k.H);
        m.quadro(); // the pictures arrive
        const test::Rgba p = m.quadro();
        EXPECT_TRUE(perto(p.at(12, 10), k.esquerda)) << k.nome;
        EXPECT_TRUE(perto(p.at(k.W / 2, 10), k.meio)) << k.nome;
        EXPECT_TRUE(perto(p.at(k.W - 13, 10), k.direita)) << k.nome;
        // The bottom panel darkens the lower edge.
        const Px fundo = p.at(k.W / 2, k.H - 3);
        EXPECT_LT(int(fundo[1]), 60) << k.nome;
    }
}

TEST(CargaRender, FadedOutScreenEndsAndDrawsNothing) {
    Mesa m(120, 90);
    double t = 500;
    clock::set_mono([&] { return t; });
    m.c.inicio(0);
    m.c.done = t - 0.7;
    ui::Ui u = ui::Ui::novo(m.fonte, 120, 90);
    m.c.draw(u, m.h, carga::CargaView{.map = "teste"}, 120, 90);
    EXPECT_FALSE(m.c.started);
    EXPECT_TRUE(u.texts.empty());
    EXPECT_TRUE(m.h.quads.empty());
    clock::set_mono({});
}
