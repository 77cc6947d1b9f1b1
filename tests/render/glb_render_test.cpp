// glTF-binary models on the headless context, uploaded and drawn as characters: the turning
// two-joint bar posed by its own animation at two instants, and MASK texels that vanish.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "content/glb_model.h"
#include "gfx/gpu.h"
#include "support/content.h"
#include "support/gl.h"

using namespace qz;

namespace {

constexpr int lado = 128;
const std::array<int, 4> fundo = {115, 140, 166, 255}; // the map pass's clear colour

glb::Glb modelo(const std::string& nome) {
    const Bytes b = test::conteudo("static:glb/" + nome);
    auto g = glb::carrega(b, nome, 64, 0);
    EXPECT_TRUE(g) << g.error();
    return g ? std::move(*g) : glb::Glb{};
}

bool e_fundo(std::array<uint8_t, 4> p) {
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(int(p[i]) - fundo[i]) > 3) return false;
    return true;
}

struct Quadro {
    const gl::Gl& gl = test::gl_headless();
    gfx::Gpu gpu;
    test::Fbo fbo{gl, lado, lado};
    glm::vec3 cam{0, 1, 10};
    glm::mat4 view = glm::lookAt(cam, glm::vec3(0, 1, 0), glm::vec3(0, 1, 0));
    glm::mat4 proj = glm::ortho(-1.5f, 1.5f, -1.5f, 1.5f, 0.1f, 100.0f);

    explicit Quadro(gfx::Gpu g) : gpu(std::move(g)) {}

    test::Rgba desenha(uint32_t slot, std::span<const glm::mat4> ossos) {
        const gfx::Figura fig{slot, {ossos.begin(), ossos.end()}};
        gpu.mapa(lado, lado, gfx::Camera{cam, view, proj}, {}, {&fig, 1}, {});
        return fbo.read();
    }
    // The pixel showing world point (x, y) on the z = 0 plane.
    std::array<uint8_t, 4> em(const test::Rgba& img, float x, float y) const {
        const glm::vec4 q = proj * view * glm::vec4(x, y, 0, 1);
        return img.at(uint32_t((q.x + 1) / 2 * lado), uint32_t((1 - q.y) / 2 * lado));
    }
};

} // namespace

TEST(GlbRender, AnimacaoMoveOsPixels) {
    auto gpu = gfx::Gpu::novo(test::gl_headless());
    ASSERT_TRUE(gpu) << gpu.error();
    Quadro q(std::move(*gpu));
    const glb::Glb g = modelo("giro_linear.glb");
    const uint32_t slot = q.gpu.load_chara(g.model);

    const test::Rgba antes = q.desenha(slot, g.pose(0, 0.f));
    const test::Rgba depois = q.desenha(slot, g.pose(0, 0.5f));
    // The lower half stays; the upper half turns 45 degrees about (0, 1), towards -x.
    EXPECT_FALSE(e_fundo(q.em(antes, 0, 0.5f)));
    EXPECT_FALSE(e_fundo(q.em(depois, 0, 0.5f)));
    EXPECT_FALSE(e_fundo(q.em(antes, 0, 1.8f)));
    EXPECT_TRUE(e_fundo(q.em(depois, 0, 1.8f)));
    const float s = std::sqrt(0.5f) * 0.7f;
    EXPECT_TRUE(e_fundo(q.em(antes, -s, 1 + s)));
    EXPECT_FALSE(e_fundo(q.em(depois, -s, 1 + s)));
    EXPECT_EQ(q.gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GlbRender, TexelsDeMascaraSomem) {
    auto gpu = gfx::Gpu::novo(test::gl_headless());
    ASSERT_TRUE(gpu) << gpu.error();
    Quadro q(std::move(*gpu));
    q.cam = {0, 0, 10};
    q.view = glm::lookAt(q.cam, glm::vec3(0), glm::vec3(0, 1, 0));
    q.proj = glm::ortho(-1.f, 1.f, -1.f, 1.f, 0.1f, 100.0f);
    const glb::Glb g = modelo("mascara.glb");
    ASSERT_EQ(g.model.batches.size(), 2u);
    const uint32_t slot = q.gpu.load_chara(g.model);
    const test::Rgba img = q.desenha(slot, g.pose(0, 0.f));
    // Inside each quad (a margin off its edges), count the pixels that show the background.
    auto furos = [&](float x0, float x1) {
        size_t n = 0, total = 0;
        for (float y = -0.3f; y <= 0.3f; y += 0.02f)
            for (float x = x0 + 0.05f; x <= x1 - 0.05f; x += 0.01f, ++total)
                n += e_fundo(q.em(img, x, y));
        return double(n) / double(total);
    };
    const double esquerda = furos(-0.9f, -0.1f), direita = furos(0.1f, 0.9f);
    EXPECT_GT(esquerda, 0.3) << "the MASK quad's transparent stripes show the background";
    EXPECT_LT(esquerda, 0.7);
    EXPECT_EQ(direita, 0.0) << "the opaque quad covers its whole area";
}
