// The fixture map loaded through the fixture server, uploaded to the renderer and drawn from
// its first spawn point on the headless context.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include <glm/gtc/matrix_transform.hpp>

#include "gfx/gpu.h"
#include "net/dominios.h"
#include "scene/load.h"
#include "store/asset.h"
#include "support/gl.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;

namespace {

constexpr int kW = 96, kH = 64;
constexpr float kOlho = 1.648f; // standing eye height

// The map uploaded as the game uploads it.
struct Desenho {
    gfx::Gpu gpu;

    Desenho(const gl::Gl& gl, const scene::SceneData& sd) : gpu(*gfx::Gpu::novo(gl)) {
        gpu.sobe(
            {.mapa = gfx::Mapa{
                 .imagens = &sd.textures, .mats = sd.mats, .batches = sd.batches, .sky = sd.sky}});
    }
};

TEST(SceneRender, FixtureMapFromTheFirstSpawn) {
    scene::SceneData sd;
    {
        test::Web web;
        test::TmpDir tmp;
        dominios::com(web.host());
        asset::Assets a(tmp / "cache");
        auto r = scene::load(a, "teste", 1024);
        ASSERT_TRUE(r) << r.error();
        sd = std::move(*r);
    }
    const gl::Gl& gl = test::gl_headless();
    Desenho d(gl, sd);
    test::Fbo fbo(gl, kW, kH);

    const auto& s = sd.first_spawn;
    const glm::vec3 olho(s[0], s[1] + kOlho, s[2]);
    const glm::vec3 frente(-std::sin(s[3]), 0, -std::cos(s[3]));
    const glm::mat4 view = glm::lookAt(olho, olho + frente, glm::vec3(0, 1, 0));
    const glm::mat4 proj = glm::perspective(glm::radians(70.f), float(kW) / kH, 0.1f, 1000.f);
    d.gpu.desenha(fbo.nome(), {.w = kW, .h = kH, .camera = gfx::Camera{olho, view, proj}});
    const test::Rgba img = fbo.read();
    test::write_png("scene_render_teste.png", img); // for a look by hand

    // The clear colour must be gone: the sky, walls and floor cover the whole frame.
    const std::array<uint8_t, 4> limpa{115, 140, 166, 255};
    size_t limpos = 0;
    for (uint32_t y = 0; y < img.h; ++y)
        for (uint32_t x = 0; x < img.w; ++x) {
            const auto p = img.at(x, y);
            limpos += std::abs(p[0] - limpa[0]) <= 2 && std::abs(p[1] - limpa[1]) <= 2 &&
                      std::abs(p[2] - limpa[2]) <= 2;
        }
    EXPECT_LT(limpos, img.w * img.h / 20) << "mostly clear colour";

    // Straight ahead, across the room and through the glass pane, the metal north wall (blue over
    // green over red).
    const auto meio = img.at(kW / 2, kH / 2);
    EXPECT_GT(meio[2], meio[1]);
    EXPECT_GT(meio[1], meio[0]);
    // At the bottom, the green floor under its lightmap.
    const auto chao = img.at(kW / 2, kH - 2);
    EXPECT_GT(chao[1], chao[0]);
    EXPECT_GT(chao[1], chao[2]);
    // At the top, above the walls, the blue sky.
    const auto ceu = img.at(kW / 2, 1);
    EXPECT_GT(ceu[2], ceu[0]);
    EXPECT_GT(ceu[2], ceu[1]);

    // The patterned textures and the lightmap's pools show: flat colours under per-face light
    // would give a handful of colours, not dozens.
    std::set<uint32_t> cores;
    for (uint32_t y = 0; y < img.h; ++y)
        for (uint32_t x = 0; x < img.w; ++x) {
            const auto p = img.at(x, y);
            cores.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    EXPECT_GT(cores.size(), 50u);
    EXPECT_TRUE(test::golden(img, "scene_teste"));
}

} // namespace
