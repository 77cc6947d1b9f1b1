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
#include "support/sonda.h"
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

Res<scene::SceneData> carrega_teste() {
    test::Web web;
    test::TmpDir tmp;
    dominios::com(web.host());
    asset::Assets a(tmp / "cache");
    return scene::load(a, "teste", 1024);
}

TEST(SceneRender, FixtureMapFromTheFirstSpawn) {
    scene::SceneData sd;
    {
        auto r = carrega_teste();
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

    // The loader cuts the sky box in cells; it is drawn as one batch per material.
    std::set<size_t> materiais_do_ceu;
    for (const scene::Batch& b : sd.sky)
        materiais_do_ceu.insert(b.mat);
    ASSERT_FALSE(materiais_do_ceu.empty());
    EXPECT_EQ(gfx::Sonda{d.gpu}.sky().size(), materiais_do_ceu.size());
    EXPECT_GT(sd.sky.size(), materiais_do_ceu.size())
        << "the fixture's sky comes in more batches than kinds";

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

// The vertex array bound on the shared context: what the next user of the context (the other
// passes, the models' upload, the host) sets its attributes and index buffer on.
GLint vao_ligado(const gl::Gl& gl) {
    GLint v = -1;
    gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &v);
    return v;
}

// The batches' vertex array objects (GL ES 3) draw exactly what the attributes set per draw
// (the GL ES 2 path, taken here by reporting the same context as ES 2) do: from both spawns,
// at the blended glass pane and from above, every pixel the same, with a HUD pass after each
// map pass and each view drawn twice. Both renderers share the context and hold the same map,
// so a batch's vertex array left bound and then overwritten by the other renderer would still
// draw the same picture: the upload and every frame must also leave the default vertex array
// bound.
TEST(SceneRender, VertexArraysDrawWhatPerDrawAttributesDraw) {
    auto r = carrega_teste();
    ASSERT_TRUE(r) << r.error();
    const scene::SceneData& sd = *r;
    const gl::Gl& gl = test::gl_headless();
    ASSERT_TRUE(gl.es && gl.major >= 3) << "the test contexts are GL ES 3";
    gl::Gl gl2 = gl;
    gl2.major = 2;
    Desenho d3(gl, sd);
    EXPECT_EQ(vao_ligado(gl), 0) << "after the upload";
    Desenho d2(gl2, sd);
    for (const gfx::GBatch& b : gfx::Sonda{d3.gpu}.batches())
        EXPECT_NE(b.vao, 0u);
    for (const gfx::GBatch& b : gfx::Sonda{d2.gpu}.batches())
        EXPECT_EQ(b.vao, 0u);
    test::Fbo fbo(gl, kW, kH);

    struct Vista {
        glm::vec3 olho, alvo;
    };
    const Vista vistas[] = {
        {{0, kOlho, -8}, {0, kOlho, 0}}, // first spawn, across the thin wall
        {{0, kOlho, 8}, {0, kOlho, -8}}, // second spawn, through the glass pane
        {{0, 1.5f, 7}, {0, 1.5f, 5}},    // close to the glass, blended over the room
        {{0.1f, 12, 0}, {0, 0, 0}},      // from above: floor, walls, props
        {{-9, 2.5f, 9}, {6, 0.5f, -7}},  // corner to corner, over the ledge and the crate
    };
    const glm::mat4 proj = glm::perspective(glm::radians(70.f), float(kW) / kH, 0.1f, 1000.f);
    for (size_t i = 0; i < std::size(vistas); ++i) {
        gfx::Quadro q{.w = kW, .h = kH};
        q.camera = gfx::Camera{
            vistas[i].olho, glm::lookAt(vistas[i].olho, vistas[i].alvo, glm::vec3(0, 1, 0)), proj};
        q.hud = {{.x = 2, .y = 2, .w = 20, .h = 10, .cor = {1, 0, 0, 0.5f}}};
        test::Rgba fotos[2][2];
        for (int vez = 0; vez < 2; ++vez) {
            d3.gpu.desenha(fbo.nome(), q);
            EXPECT_EQ(vao_ligado(gl), 0) << "after a frame of view " << i;
            fotos[0][vez] = fbo.read();
            d2.gpu.desenha(fbo.nome(), q);
            fotos[1][vez] = fbo.read();
        }
        for (int vez = 0; vez < 2; ++vez)
            EXPECT_TRUE(fotos[0][vez].px == fotos[1][vez].px)
                << "view " << i << ", picture " << vez;
        EXPECT_TRUE(fotos[0][0].px == fotos[0][1].px) << "view " << i << " drawn again";
    }
}

} // namespace
