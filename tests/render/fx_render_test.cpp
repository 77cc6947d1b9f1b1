// The effects runtime's batches drawn by the effect pass: blended before additive whatever order
// the effects were started in, and the casing's brass.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "gfx/gpu.h"
#include "media/fx.h"
#include "support/gl.h"

using namespace qz;

namespace {

// Two screen-filling quads at the origin seen from +Z: half-transparent red, additive blue.
constexpr std::string_view EFEITOS = R"({
  "tex": {"a": {"file": "a.png", "w": 1, "h": 1}},
  "effects": {
    "vermelho": {"layers": [{"tex": "a", "info": {"maxCount": 1, "initCount": 1, "objLife": 100,
        "smx": 2, "si0": 1, "rgbFunc": 1, "rgbInit": 255, "alphaFunc": 1, "alphaInit": 127.5}}]},
    "azul": {"layers": [{"tex": "a", "blend": [1, 0, 2], "info": {"maxCount": 1, "initCount": 1,
        "objLife": 100, "smx": 2, "si0": 1, "rgbFunc": 1, "rgbInit": 16711680}}]}
  }
})";

fx::Fx runtime() {
    fx::Fx f;
    auto [tx, rx] = chan<Res<fx::Db>>();
    const ByteView b{reinterpret_cast<const uint8_t*>(EFEITOS.data()), EFEITOS.size()};
    auto db = fx::monta(b, std::nullopt, std::nullopt);
    EXPECT_TRUE(db);
    tx.send(std::move(db));
    f.db_rx = std::move(rx);
    f.imagens = {fx::faixa(), fx::gradiente(), fx::branco()};
    f.pedidas.assign(3, 1);
    f.poll();
    f.imagens.resize(4);
    f.imagens[3] = fx::branco();
    return f;
}

test::Rgba desenha(gfx::Gpu& g, const fx::Fx& f, std::span<const fx::Batch> lotes,
                   const glm::mat4& vp) {
    const gl::Gl& gl = test::gl_headless();
    test::Fbo fb(gl, 8, 8);
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    g.fx(vp, lotes, f.imagens);
    return fb.read();
}

TEST(FxDesenho, AdditiveLastWhateverTheSpawnOrder) {
    const gl::Gl& gl = test::gl_headless();
    auto g = gfx::Gpu::novo(gl);
    ASSERT_TRUE(g) << g.error();
    for (const auto& ordem : {std::array{"vermelho", "azul"}, std::array{"azul", "vermelho"}}) {
        fx::Fx f = runtime();
        for (const char* n : ordem)
            f.spawn(n, {}, std::nullopt, false, false, false, 1, 10);
        const fx::Lotes l = f.step(0.01f, {0, 0, 5});
        ASSERT_EQ(l.mundo.size(), 2u);
        // Half the red over black, then all the blue added.
        EXPECT_TRUE(
            test::cor_perto(desenha(*g, f, l.mundo, glm::mat4(1.0f)).at(4, 4), {128, 0, 255, 255}))
            << ordem[0];
    }
}

TEST(FxDesenho, TheCasingIsBrass) {
    const gl::Gl& gl = test::gl_headless();
    auto g = gfx::Gpu::novo(gl);
    ASSERT_TRUE(g) << g.error();
    fx::Fx f = runtime();
    f.ejeta({});
    const fx::Lotes l = f.step(0.001f, {});
    ASSERT_EQ(l.fp.size(), 1u);
    // 0.012 units across, enlarged to most of the picture.
    const test::Rgba img =
        desenha(*g, f, l.fp, glm::scale(glm::mat4(1.0f), glm::vec3(120, 120, 1)));
    EXPECT_TRUE(test::cor_perto(img.at(4, 4), {199, 161, 79, 255}));
    EXPECT_TRUE(test::cor_perto(img.at(0, 0), {0, 0, 0, 255}));
}

} // namespace
