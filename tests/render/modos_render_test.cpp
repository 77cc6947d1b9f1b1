// The objective modes' overlays as the renderer draws them over a black screen: the zone boxes'
// frames in the neutral, own and other colours at their places, the planted bomb's red square
// on its projected point, and the dinosaur choice with the next kind's button drawn selected.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "gfx/gpu.h"
#include "support/fonte.h"
#include "support/gl.h"
#include "ui/modos.h"
#include "ui/sobre_modos.h"
#include "ui/ui.h"

using namespace qz;

namespace {

constexpr int kW = 800, kH = 400; // interface scale 1

struct Mesa {
    const gl::Gl& gl = test::gl_headless();
    gfx::Gpu g{std::move(*gfx::Gpu::novo(gl))};
    test::Fbo fb{gl, kW, kH};
    text::Font fonte = test::font_principal();

    test::Rgba desenha(ui::Ui& u) {
        if (fonte.dirty) g.sobe(gfx::Subida{.fonte = &fonte});
        fonte.dirty = false;
        gfx::Quadro q;
        q.w = kW;
        q.h = kH;
        q.hud = std::move(u.quads);
        q.textos = std::move(u.texts);
        g.desenha(fb.nome(), q);
        return fb.read();
    }
};

std::array<int, 4> bytes(std::array<float, 4> c) {
    return {static_cast<int>(std::lround(c[0] * 255)), static_cast<int>(std::lround(c[1] * 255)),
            static_cast<int>(std::lround(c[2] * 255)), 255};
}

} // namespace

TEST(ModosRender, ZoneFramesAndBombMarker) {
    Mesa m;
    ui::Ui u = ui::Ui::novo(m.fonte, kW, kH);
    modos::Modos o;
    o.active = true;
    o.zones = {{.name = "A", .owner = -1}, {.name = "B", .owner = 1}, {.name = "C", .owner = 0}};
    o.draw(u, {.team = 1});
    const glm::mat4 vp =
        glm::perspective(glm::radians(70.0f), float{kW} / kH, 0.1f, 500.0f) *
        glm::lookAt(glm::vec3(0, 1.6f, 0), glm::vec3(0, 1.6f, -1), glm::vec3(0, 1, 0));
    const glm::vec3 bomba{3, 0, -6};
    modos::bomba(u, {.t = 60.25f, .planted = true, .bomb = bomba, .explode_at = 100, .vp = vp});
    const test::Rgba p = m.desenha(u);
    test::write_png("modos_zonas.png", p); // for a look by hand

    // The frames: the left edge of each box, one pixel in, halfway down.
    const int y0 = static_cast<int>(kH * 92.0f / 768), x0 = kW / 2 - 65;
    const std::array<std::array<float, 4>, 3> cores = {modos::cor_neutra, modos::cor_propria,
                                                       modos::cor_outra};
    for (int i = 0; i < 3; ++i) {
        const int x = x0 + 46 * i;
        EXPECT_TRUE(test::cor_perto(p.at(x, y0 + 13), bytes(cores[i]))) << "frame " << i;
        EXPECT_TRUE(test::cor_perto(p.at(x - 2, y0 + 13), {0, 0, 0, 255})) << "outside " << i;
        // Inside, the fill darkens the frame's colour to 0.4 of it.
        const std::array<int, 4> b = bytes(cores[i]);
        EXPECT_TRUE(
            test::cor_perto(p.at(x + 5, y0 + 8), {b[0] * 2 / 5, b[1] * 2 / 5, b[2] * 2 / 5, 255}))
            << "inside " << i;
    }

    // The bomb's square, centred on the projected point.
    const glm::vec4 c = vp * glm::vec4(modos::ponto_bomba(bomba), 1);
    const int sx = static_cast<int>(kW * (0.5f + 0.5f * c.x / c.w));
    const int sy = static_cast<int>(kH * (0.5f - 0.5f * c.y / c.w));
    EXPECT_TRUE(test::cor_perto(p.at(sx, sy), {255, 33, 0, 255}));
    EXPECT_TRUE(test::cor_perto(p.at(sx + 4, sy), {0, 0, 0, 255}));
}

TEST(ModosRender, DinosaurChoiceWithTheNextKindSelected) {
    Mesa m;
    ui::Ui u = ui::Ui::novo(m.fonte, kW, kH);
    const std::array<modos::Especie, 4> especies = {
        {{"A", "x", "y"}, {"B", "x", "y"}, {"C", "x", "y"}, {"D", "x", "y"}}};
    modos::fuga(u, {.especies = especies, .t = 0, .time_dino = true, .proximo = 1, .janela = 10});
    ASSERT_EQ(u.hits.size(), 3u);
    const test::Rgba p = m.desenha(u);
    test::write_png("modos_dinos.png", p);
    // Near each button's top left corner, inside its border, away from the label.
    const int y = static_cast<int>(0.64f * kH) + 4;
    for (int i = 0; i < 3; ++i) {
        const int x = kW / 2 - 188 + 128 * i + 4;
        const std::array<int, 4> fundo =
            i == 1 ? std::array<int, 4>{187, 132, 36, 255} : std::array<int, 4>{49, 59, 77, 255};
        EXPECT_TRUE(test::cor_perto(p.at(x, y), fundo, 4)) << "dn" << i;
    }
}
