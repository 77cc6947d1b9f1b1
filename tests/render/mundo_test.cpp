// The world pass on the headless context: quads built from model parts, merged by the scene
// builder, uploaded and drawn into a small framebuffer.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <unordered_map>

#include <glm/gtc/matrix_transform.hpp>

#include "content/img.h"
#include "gfx/gpu.h"
#include "scene/builder.h"
#include "support/gl.h"
#include "support/pixel.h"
#include "support/sonda.h"

using namespace qz;

namespace {

using test::de8;
using test::limpa;
using test::luz;
using test::rgb8;
using test::solida;
using test::viva;

constexpr int lado = 64;

// The scene stands away from the world's origin so that no quad straddles a cell border
// (cells are floored: x = -0.01 and x = 0.01 lie in different cells).
const glm::vec3 origem(50, 0, 50);
const glm::mat4 aqui = glm::translate(glm::mat4(1.0f), origem);

// A quad in the plane z facing +z (towards the camera), or away when `costas`.
qzm::Part quad(float x0, float y0, float x1, float y1, float z, std::string tex,
               bool costas = false) {
    qzm::Part p;
    p.pos = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
    p.nrm = qzm::Vetor<glm::vec3>(4, glm::vec3(0, 0, costas ? -1 : 1));
    p.uv = qzm::Vetor<glm::vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    p.idx =
        costas ? qzm::Vetor<uint32_t>{0, 2, 1, 0, 3, 2} : qzm::Vetor<uint32_t>{0, 1, 2, 0, 2, 3};
    p.tex = std::move(tex);
    p.cull = 0;
    return p;
}

// `um` in the first half of the texels, `outro` in the second (rows top first).
scene::Img faixas(uint32_t w, uint32_t h, std::array<uint8_t, 4> um, std::array<uint8_t, 4> outro) {
    scene::Img i{w, h, {}};
    for (uint32_t k = 0; k < w * h; ++k) {
        const auto& c = k < w * h / 2 ? um : outro;
        i.px.insert(i.px.end(), c.begin(), c.end());
    }
    return i;
}

// A world ready to draw: the builders' materials, batches and images uploaded as one map.
struct Mundo {
    gfx::Gpu gpu;
    std::vector<uint8_t> quebras;
    std::vector<gfx::GExtra> extras;
    uint32_t draws = 0; // of the last picture

    Mundo(const gl::Gl& gl, const scene::Builder& mundo, const scene::Builder& ceu,
          const std::map<std::string, scene::Img>& imgs)
        : gpu(*gfx::Gpu::novo(gl)) {
        const std::unordered_map<std::string, scene::Img> imagens(imgs.begin(), imgs.end());
        // Sky materials follow the world's in one list, as the map loader keeps them.
        std::vector<scene::MatKey> mats;
        for (const scene::Builder* b : {&mundo, &ceu})
            mats.insert(mats.end(), b->mats.begin(), b->mats.end());
        std::vector<scene::Batch> sky = ceu.batches;
        for (scene::Batch& b : sky)
            b.mat += mundo.mats.size();
        gpu.sobe({.mapa = gfx::Mapa{&imagens, mats, mundo.batches, sky}});
    }

    // Orthographic camera on +z of `origem` looking down -z: x, y in -1..1 around it fill the
    // frame. `cam` is relative to `origem`.
    test::Rgba desenha(const test::Fbo& fbo, glm::vec3 rel = {0, 0, 10}) {
        const glm::vec3 cam = origem + rel;
        gfx::Quadro q{.w = fbo.w(), .h = fbo.h()};
        q.camera =
            gfx::Camera{.pos = cam,
                        .view = glm::lookAt(cam, cam - glm::vec3(0, 0, 1), glm::vec3(0, 1, 0)),
                        .proj = glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 100.0f)};
        q.quebras = quebras;
        q.extras = extras;
        draws = gpu.desenha(fbo.nome(), q).mapa;
        return fbo.read();
    }
};

// Pixel of world point (x, y) for the camera above.
std::array<uint8_t, 4> em(const test::Rgba& img, float x, float y) {
    return img.at(uint32_t((x + 1) / 2 * lado), uint32_t((1 - y) / 2 * lado));
}

// The scene of most tests: four quadrants and a gated square in the middle.
struct Cena {
    scene::Builder mundo, ceu;
    std::map<std::string, scene::Img> imgs;

    Cena() {
        // The lightmapped quad's texture changes along v only and its lightmap along u only,
        // and the lightmap's uvs run the other way round: sampling either image with the
        // other's coordinates, or the two images swapped, gives other colours. Each half is
        // two texels wide, so the linear filter gives the pure colour around the half's middle.
        imgs["a"] = faixas(1, 4, {200, 100, 50, 255}, {60, 120, 200, 255});
        imgs["cinza"] = faixas(4, 1, {128, 128, 128, 255}, {64, 64, 64, 255});
        imgs["b"] = solida(2, 2, {60, 180, 90, 255});
        imgs["preto"] = solida(2, 2, {0, 0, 0, 255});
        imgs["branco"] = solida(2, 2, {255, 255, 255, 128});
        imgs["f"] = solida(2, 2, {250, 0, 0, 255});
        imgs["g"] = solida(2, 2, {0, 250, 0, 255});
        // 3x2 clamps without mipmaps: the bottom row (v = 0) is nearly transparent.
        imgs["c"] = solida(3, 2, {255, 255, 255, 255});
        for (int i = 0; i < 3; ++i)
            imgs["c"].px[size_t(i) * 4 + 3] = 51;

        const glm::mat4& I = aqui;
        const float cel = 1000.0f;
        // Top left: lightmapped, mid grey and dark grey.
        qzm::Part a = quad(-0.9f, 0.1f, -0.1f, 0.9f, 0, "a");
        a.lux = "cinza";
        a.uv2 = qzm::Vetor<glm::vec2>{{1, 1}, {0, 1}, {0, 0}, {1, 0}};
        mundo.add_g(a, I, 0, cel);
        // Top right: lit per vertex, with a colour factor.
        qzm::Part b = quad(0.1f, 0.1f, 0.9f, 0.9f, 0, "b");
        b.color = {1.0f, 0.5f, 1.0f};
        mundo.add_g(b, I, 0, cel);
        // Bottom left: alpha-tested.
        qzm::Part c = quad(-0.9f, -0.9f, -0.1f, -0.1f, 0, "c");
        c.alpha = true;
        mundo.add_g(c, I, 0, cel);
        // Bottom right: a half-transparent quad in front of an opaque black one, hanging out
        // to the right of it. The blended one comes first, so only the pass's order puts it
        // over the black one.
        qzm::Part e = quad(0.5f, -0.9f, 0.95f, -0.1f, 1, "branco");
        e.alpha = e.blend = true;
        mundo.add_g(e, I, 0, cel);
        mundo.add_g(quad(0.1f, -0.9f, 0.7f, -0.1f, 0, "preto"), I, 0, cel);
        // Middle: shown while breakable 0 is intact.
        mundo.add_g(quad(-0.08f, -0.08f, 0.08f, 0.08f, 2, "f"), I, 1, cel);
        // Far to the right, outside the view.
        mundo.add_g(quad(3, 0, 4, 1, 0, "g"), I, 0, cel);
    }
};

const glm::vec3 lit = luz(glm::vec3(0, 0, 1));

} // namespace

TEST(Mundo, PixelsFollowTheShaderMaths) {
    const gl::Gl& gl = test::gl_headless();
    Cena c;
    Mundo m(gl, c.mundo, c.ceu, c.imgs);
    m.quebras = {0};
    m.extras.push_back({}); // a dissolve record without characters draws nothing
    test::Fbo fbo(gl, lado, lado);
    const test::Rgba img = m.desenha(fbo);

    // Nothing drawn: the clear colour.
    EXPECT_TRUE(test::cor_perto(em(img, 0, 0.5f), rgb8(limpa)));
    EXPECT_TRUE(test::cor_perto(em(img, -0.5f, -0.97f), rgb8(limpa)));
    // Lightmap: texture times twice the lightmap, graded. The quad spans x -0.9..-0.1 and
    // y 0.1..0.9; u, v = 0.25 and 0.75 fall at x -0.7, -0.3 and y 0.3, 0.7. The texture takes
    // (u, v), the lightmap (1 - u, 1 - v).
    struct Ponto {
        float x, y;
        glm::vec3 tex, lux;
    };
    const glm::vec3 claro = de8(128, 128, 128), escuro = de8(64, 64, 64);
    const glm::vec3 baixo = de8(200, 100, 50), alto = de8(60, 120, 200);
    for (const Ponto& p : {Ponto{-0.7f, 0.3f, baixo, escuro}, Ponto{-0.3f, 0.3f, baixo, claro},
                           Ponto{-0.7f, 0.7f, alto, escuro}, Ponto{-0.3f, 0.7f, alto, claro}})
        EXPECT_TRUE(test::cor_perto(em(img, p.x, p.y), rgb8(viva(p.tex * p.lux * 2.0f))))
            << p.x << " " << p.y;
    // Per-vertex light and the material colour.
    const glm::vec3 b = viva(de8(60, 180, 90) * glm::vec3(1, 0.5f, 1) * lit);
    EXPECT_TRUE(test::cor_perto(em(img, 0.5f, 0.5f), rgb8(b)));
    // Alpha test: the transparent bottom rows are discarded, the opaque top rows kept.
    EXPECT_TRUE(test::cor_perto(em(img, -0.5f, -0.85f), rgb8(limpa)));
    EXPECT_TRUE(test::cor_perto(em(img, -0.5f, -0.15f), rgb8(viva(lit))));
    // Blending over the black quad, and over the background where the black one ends.
    const float al = 128.0f / 255.0f;
    EXPECT_TRUE(test::cor_perto(em(img, 0.3f, -0.5f), {0, 0, 0, 255}));
    const auto sobre_preto = em(img, 0.6f, -0.5f);
    EXPECT_TRUE(test::cor_perto({sobre_preto[0], sobre_preto[1], sobre_preto[2], 255},
                                rgb8(viva(lit) * al)));
    const auto sobre_fundo = em(img, 0.85f, -0.5f);
    EXPECT_TRUE(test::cor_perto({sobre_fundo[0], sobre_fundo[1], sobre_fundo[2], 255},
                                rgb8(viva(lit) * al + limpa * (1 - al))));
    // The gated square.
    EXPECT_TRUE(test::cor_perto(em(img, 0, 0), rgb8(viva(de8(250, 0, 0) * lit))));
    // Seven batches; the one outside the view is not drawn.
    EXPECT_EQ(gfx::Sonda{m.gpu}.batches().size(), 7u);
    EXPECT_EQ(m.draws, 6u);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Mundo, GatedQuadFollowsItsBreakable) {
    const gl::Gl& gl = test::gl_headless();
    Cena c;
    Mundo m(gl, c.mundo, c.ceu, c.imgs);
    test::Fbo fbo(gl, lado, lado);
    struct Caso {
        std::vector<uint8_t> estados;
        bool visto;
    };
    const Caso casos[] = {{{0}, true}, {{1}, false}, {{0, 3}, true}, {{}, true}, {{2}, false}};
    for (const Caso& k : casos) {
        m.quebras = k.estados;
        const test::Rgba img = m.desenha(fbo);
        const auto esperado = k.visto ? rgb8(viva(de8(250, 0, 0) * lit)) : rgb8(limpa);
        EXPECT_TRUE(test::cor_perto(em(img, 0, 0), esperado)) << k.estados.size();
        EXPECT_EQ(m.draws, k.visto ? 6u : 5u);
    }
}

TEST(Mundo, DrawDistanceAndViewCulling) {
    const gl::Gl& gl = test::gl_headless();
    test::Fbo fbo(gl, lado, lado);
    struct Caso {
        float cd;
        glm::vec3 cam;
        uint32_t draws;
    };
    // A 0.2-wide square at the origin, seen from 10 away: half its diagonal is about 0.14.
    const Caso casos[] = {
        {0, {0, 0, 10}, 1},        {-1, {0, 0, 10}, 1}, {5, {0, 0, 10}, 0}, {9.95f, {0, 0, 10}, 1},
        {9.95f, {0, 0, 10.2f}, 0}, {0, {5, 0, 10}, 0}, // the camera moved away sideways: outside
                                                       // the view
    };
    for (const Caso& k : casos) {
        scene::Builder b, ceu;
        qzm::Part p = quad(-0.1f, -0.1f, 0.1f, 0.1f, 0, "t");
        p.cd = k.cd;
        b.add_g(p, aqui, 0, 1000.0f);
        Mundo m(gl, b, ceu, {{"t", solida(1, 1, {255, 255, 255, 255})}});
        m.desenha(fbo, k.cam);
        EXPECT_EQ(m.draws, k.draws) << k.cd << " " << k.cam.x << " " << k.cam.z;
    }
}

TEST(Mundo, FaceCullingByMaterial) {
    const gl::Gl& gl = test::gl_headless();
    test::Fbo fbo(gl, lado, lado);
    struct Caso {
        int64_t cull;
        bool costas;
        bool visto;
    };
    const Caso casos[] = {
        {0, false, true},  {0, true, false}, {2, true, false}, {3, true, true},
        {3, false, false}, {1, true, true},  {-1, true, true},
    };
    for (const Caso& k : casos) {
        scene::Builder b, ceu;
        qzm::Part p = quad(-0.5f, -0.5f, 0.5f, 0.5f, 0, "t", k.costas);
        p.cull = k.cull;
        b.add_g(p, aqui, 0, 1000.0f);
        Mundo m(gl, b, ceu, {{"t", solida(1, 1, {0, 0, 0, 255})}});
        const test::Rgba img = m.desenha(fbo);
        EXPECT_TRUE(test::cor_perto(em(img, 0, 0),
                                    k.visto ? std::array<int, 4>{0, 0, 0, 255} : rgb8(limpa)))
            << "cull " << k.cull << (k.costas ? " back" : " front");
    }
}

TEST(Mundo, OpaqueBatchesAreDrawnByMaterial) {
    // Stored order a, b, a: sorted by material the pass draws a, a, b. With equal depths and
    // LEQUAL the last drawn wins, so b shows although a came last in the list.
    const gl::Gl& gl = test::gl_headless();
    test::Fbo fbo(gl, lado, lado);
    scene::Builder b, ceu;
    b.add_g(quad(-0.5f, -0.5f, 0.5f, 0.5f, 0, "a"), aqui, 0, 1000.0f);
    b.add_g(quad(-0.5f, -0.5f, 0.5f, 0.5f, 0, "b"), aqui, 0, 1000.0f);
    b.add_g(quad(-0.5f, -0.5f, 0.5f, 0.5f, 0, "a"), aqui, 1, 1000.0f);
    Mundo m(gl, b, ceu,
            {{"a", solida(1, 1, {255, 0, 0, 255})}, {"b", solida(1, 1, {0, 0, 255, 255})}});
    const test::Rgba img = m.desenha(fbo);
    EXPECT_TRUE(test::cor_perto(em(img, 0, 0), rgb8(viva(glm::vec3(0, 0, 1) * lit))));
    EXPECT_EQ(m.draws, 3u);
}

TEST(Mundo, SkyTravelsWithTheCamera) {
    const gl::Gl& gl = test::gl_headless();
    test::Fbo fbo(gl, lado, lado);
    Cena c;
    // A sky square around the camera's axis, 50 ahead of it wherever it stands.
    c.ceu.add_g(quad(-5, -5, 5, 5, -50, "ceu"), glm::mat4(1.0f), 0, 1e9f);
    c.imgs["ceu"] = solida(2, 2, {30, 60, 200, 255});
    Mundo m(gl, c.mundo, c.ceu, c.imgs);
    m.quebras = {0};
    const test::Rgba img = m.desenha(fbo);
    EXPECT_TRUE(test::cor_perto(em(img, 0, 0.5f), {30, 60, 200, 255}));
    // Six world batches and the sky square: its two halves (its cells floor on either side of 0)
    // share a material and are joined into one batch at upload.
    EXPECT_EQ(m.draws, 7u);
    // From 20 units back the sky is still 50 ahead; the world is drawn over it.
    const test::Rgba longe = m.desenha(fbo, {0, 0, 30});
    EXPECT_TRUE(test::cor_perto(em(longe, 0, 0.5f), {30, 60, 200, 255}));
    EXPECT_TRUE(test::golden(img, "mundo_ceu"));
}

TEST(Mundo, BlendedBatchesFarthestFirstThenStoredOrder) {
    const gl::Gl& gl = test::gl_headless();
    test::Fbo fbo(gl, lado, lado);
    struct Caso {
        float z_vermelho, z_azul; // the red quad is stored first
        bool azul_por_cima;
    };
    const Caso casos[] = {{1, 0, false}, {0, 1, true}, {0, 0, true}};
    for (const Caso& k : casos) {
        scene::Builder b, ceu;
        for (auto [z, tex] : {std::pair{k.z_vermelho, "r"}, std::pair{k.z_azul, "a"}}) {
            qzm::Part p = quad(-0.5f, -0.5f, 0.5f, 0.5f, z, tex);
            p.alpha = p.blend = true;
            b.add_g(p, aqui, 0, 1000.0f);
        }
        Mundo m(gl, b, ceu,
                {{"r", solida(1, 1, {255, 0, 0, 128})}, {"a", solida(1, 1, {0, 0, 255, 128})}});
        const test::Rgba img = m.desenha(fbo);
        const float al = 128.0f / 255.0f;
        const glm::vec3 r = viva(glm::vec3(1, 0, 0) * lit), a = viva(glm::vec3(0, 0, 1) * lit);
        const glm::vec3 baixo = k.azul_por_cima ? r : a, cima = k.azul_por_cima ? a : r;
        const glm::vec3 esperado = cima * al + (baixo * al + limpa * (1 - al)) * (1 - al);
        auto px = em(img, 0, 0);
        px[3] = 255;
        EXPECT_TRUE(test::cor_perto(px, rgb8(esperado))) << k.z_vermelho << " " << k.z_azul;
    }
}
