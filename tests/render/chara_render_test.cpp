// Skinned characters on the headless context: the fixture character as the loader builds it,
// and small hand-made models for the material, pose and pass rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include <glm/gtc/matrix_transform.hpp>

#include "base/clock.h"
#include "base/json.h"
#include "base/log.h"
#include "content/chara.h"
#include "gfx/gpu.h"
#include "net/dominios.h"
#include "store/asset.h"
#include "support/gl.h"
#include "support/pixel.h"
#include "support/sonda.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;

namespace {

using test::de8;
using test::limpa;
using test::luz;
using test::perto;
using test::rgb8;
using test::solida;
using test::viva;

constexpr int lado = 128;

// A square from (x0, y0) to (x1, y1) at depth z, facing +z, bound to bone `osso`, as a model of
// its own with one material.
chara::CharaData quadrado(float x0, float y0, float x1, float y1, float z, scene::MatKey k,
                          uint16_t osso = 0) {
    qzm::Part p;
    p.pos = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
    p.nrm = qzm::Vetor<glm::vec3>(4, glm::vec3(0, 0, 1));
    p.uv = qzm::Vetor<glm::vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    p.idx = {0, 1, 2, 0, 2, 3};
    p.joints = qzm::Vetor<glm::u16vec4>(4, {osso, 0, 0, 0});
    p.weights = qzm::Vetor<glm::vec4>(4, {1, 0, 0, 0});
    chara::Build b;
    const std::vector<uint16_t> tab = {0, 1, 2, 3};
    b.add(p, chara::Remap(tab));
    chara::CharaData cd;
    cd.chunks = std::move(b.chunks);
    cd.batches = {std::move(k)};
    return cd;
}

scene::MatKey chave(std::string tex) {
    scene::MatKey k;
    k.tex = std::move(tex);
    return k;
}

// Orthographic camera on +z looking down -z: x, y in -1..1 fill the frame.
struct Camera {
    glm::vec3 cam{0, 0, 10};
    glm::mat4 view = glm::lookAt(cam, glm::vec3(0), glm::vec3(0, 1, 0));
    glm::mat4 proj = glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 100.0f);
    glm::mat4 P() const { return proj * view; }
};

std::array<uint8_t, 4> em(const test::Rgba& img, float x, float y) {
    return img.at(uint32_t((x + 1) / 2 * lado), uint32_t((1 - y) / 2 * lado));
}

const glm::vec3 frente = luz(glm::vec3(0, 0, 1));

// GL calls made through a table whose every entry counts before calling the real one.
uint64_t g_chamadas = 0;
template <auto Campo, class Sig> struct Conta;
template <auto Campo, class R, class... A> struct Conta<Campo, R(A...)> {
    static inline R(GL_APIENTRY* real)(A...) = nullptr;
    static R GL_APIENTRY chama(A... a) {
        ++g_chamadas;
        return real(a...);
    }
};
gl::Gl contado(const gl::Gl& g) {
    gl::Gl c = g;
#define QZ_CONTA(f, sig)                                                                           \
    Conta<&gl::Gl::f, sig>::real = g.f.p;                                                          \
    if (g.f.p) c.f.p = &Conta<&gl::Gl::f, sig>::chama;
    QZ_GL_FUNCOES(QZ_CONTA)
#undef QZ_CONTA
    return c;
}

struct Fixture {
    test::Web web;
    test::TmpDir tmp;
    asset::Assets a{tmp / "cache"};
    Fixture() {
        dominios::com(web.host());
        log_arquivo(tmp.path());
    }
    chara::CharaData personagem() {
        auto cat = chara::load_catalog(a);
        EXPECT_TRUE(cat);
        auto r = chara::load(a, *cat, 601001, 0, 512, "1", Json::object());
        EXPECT_TRUE(r) << r.error();
        return std::move(*r);
    }
};

} // namespace

TEST(CharaRender, FixtureCharacterInBindPose) {
    Fixture f;
    const chara::CharaData cd = f.personagem();
    const gl::Gl& gl = test::gl_headless();
    auto gpu = gfx::Gpu::novo(gl);
    ASSERT_TRUE(gpu) << gpu.error();
    const uint32_t slot = gpu->load_chara(cd);
    test::Fbo fbo(gl, lado, lado);
    // Models stand z-up; the camera looks at the character's right side (along -x).
    const glm::vec3 cam(5, 0, 0.95f);
    const glm::mat4 view = glm::lookAt(cam, glm::vec3(0, 0, 0.95f), glm::vec3(0, 0, 1));
    const glm::mat4 proj = glm::ortho(-1.1f, 1.1f, -1.1f, 1.1f, 0.1f, 20.0f);
    const gfx::Figura fig{slot, {}};
    gpu->mapa(lado, lado, gfx::Camera{cam, view, proj}, {}, {&fig, 1}, {});
    const test::Rgba img = fbo.read();
    EXPECT_EQ(gfx::Sonda{*gpu}.draws(), uint32_t(gfx::Sonda{*gpu}.charas()[slot].chunks.size()));

    // The projected box of every vertex, a pixel wider on each side.
    const glm::mat4 P = proj * view;
    glm::vec2 mn(1e9f), mx(-1e9f);
    for (const chara::Chunk& c : cd.chunks)
        for (size_t v = 0; v < c.vertices.size(); v += 16) {
            const glm::vec4 q =
                P * glm::vec4(c.vertices[v], c.vertices[v + 1], c.vertices[v + 2], 1);
            const glm::vec2 px((q.x + 1) / 2 * lado, (1 - q.y) / 2 * lado);
            mn = glm::min(mn, px);
            mx = glm::max(mx, px);
        }
    ASSERT_GT(mx.x - mn.x, 10.0f);
    ASSERT_GT(mx.y - mn.y, 60.0f);
    size_t fora = 0;
    std::map<std::string, size_t> vistos;
    // Faces towards the camera have the normal (1, 0, 0).
    const glm::vec3 l = luz(glm::vec3(1, 0, 0));
    const std::pair<const char*, glm::vec3> cores[] = {{"upper", de8(200, 40, 40)},
                                                       {"lower", de8(60, 170, 60)},
                                                       {"cabeca", de8(230, 180, 140)},
                                                       {"capacete", de8(90, 90, 90)}};
    for (uint32_t y = 0; y < lado; ++y)
        for (uint32_t x = 0; x < lado; ++x) {
            const auto p = img.at(x, y);
            const bool dentro = x + 1 >= mn.x && x <= mx.x + 1 && y + 1 >= mn.y && y <= mx.y + 1;
            if (!dentro) {
                fora += !perto(p, rgb8(limpa));
                continue;
            }
            for (const auto& [nome, c] : cores)
                vistos[nome] += perto(p, rgb8(viva(c * l)));
        }
    EXPECT_EQ(fora, 0u);
    for (const auto& [nome, c] : cores)
        EXPECT_GE(vistos[nome], 6u) << nome;

    // A moved bone moves its pixels: the head (and only the head's cube) slides along +y, which
    // the camera shows to the right.
    const glm::vec3 cabeca = l * de8(230, 180, 140);
    const int32_t h = *cd.skeleton.find("Head");
    const glm::vec3 centro = glm::vec3(glm::inverse(cd.skeleton.inv_binds[size_t(h)])[3]);
    auto pixel = [&](const test::Rgba& im, glm::vec3 w) {
        const glm::vec4 q = P * glm::vec4(w, 1);
        return im.at(uint32_t((q.x + 1) / 2 * lado), uint32_t((1 - q.y) / 2 * lado));
    };
    EXPECT_TRUE(perto(pixel(img, centro), rgb8(viva(cabeca))));
    std::vector<glm::mat4> ossos(cd.skeleton.size(), glm::mat4(1));
    ossos[size_t(h)] = glm::translate(glm::mat4(1), glm::vec3(0, 0.4f, 0));
    const gfx::Figura movida{slot, ossos};
    gpu->mapa(lado, lado, gfx::Camera{cam, view, proj}, {}, {&movida, 1}, {});
    const test::Rgba depois = fbo.read();
    EXPECT_TRUE(perto(pixel(depois, centro), rgb8(limpa)));
    EXPECT_TRUE(perto(pixel(depois, centro + glm::vec3(0, 0.4f, 0)), rgb8(viva(cabeca))));
    // The rest of the body did not move.
    const glm::vec3 peito =
        glm::vec3(glm::inverse(cd.skeleton.inv_binds[size_t(*cd.skeleton.find("Spine2"))])[3]);
    EXPECT_TRUE(perto(pixel(depois, peito), rgb8(viva(l * de8(200, 40, 40)))));
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(CharaRender, TintAlphaTestAndUnknownSlot) {
    const gl::Gl& gl = test::gl_headless();
    auto gpu = gfx::Gpu::novo(gl);
    ASSERT_TRUE(gpu);
    test::Fbo fbo(gl, lado, lado);
    Camera c;
    // Left: white, colour 1000, under the tint. Right: a texture whose left texel is nearly
    // transparent, alpha-tested.
    chara::CharaData branco = quadrado(-0.9f, -0.5f, -0.1f, 0.5f, 0, chave("branco"));
    branco.images["branco"] = solida(1, 1, {255, 255, 255, 255});
    scene::MatKey k = chave("meio");
    k.alpha = true;
    chara::CharaData meio = quadrado(0.1f, -0.5f, 0.9f, 0.5f, 0, k);
    meio.images["meio"] = solida(2, 1, {255, 255, 255, 255});
    meio.images["meio"].px[3] = 51;
    // A chunk with vertices but no indices gets no buffers and no record.
    branco.chunks.push_back(chara::Chunk{.vertices = std::vector<float>(16, 0.0f), .bones = {0}});
    const gfx::Figura figs[] = {{gpu->load_chara(branco), {}}, {gpu->load_chara(meio), {}}};
    EXPECT_EQ(gfx::Sonda{*gpu}.charas()[figs[0].slot].chunks.size(), 1u);
    gfx::Sonda{*gpu}.tinta() = {0.5f, 0.56f, 0.78f};
    gpu->mapa(lado, lado, gfx::Camera{c.cam, c.view, c.proj}, {}, figs, {});
    const test::Rgba img = fbo.read();
    EXPECT_TRUE(
        test::cor_perto(em(img, -0.5f, 0), rgb8(viva(glm::vec3(0.5f, 0.56f, 0.78f) * frente))));
    EXPECT_TRUE(test::cor_perto(em(img, 0.3f, 0), rgb8(limpa)));
    EXPECT_TRUE(test::cor_perto(em(img, 0.7f, 0), rgb8(viva(gfx::Sonda{*gpu}.tinta() * frente))));
    EXPECT_EQ(gpu->draw_chara(99, c.P(), {}), 0u);
    EXPECT_EQ(gfx::Sonda{*gpu}.draws(), 2u);
}

TEST(CharaRender, FirstPersonPassDrawsThreeOverTheWorld) {
    const gl::Gl& gl = test::gl_headless();
    auto gpu = gfx::Gpu::novo(gl);
    ASSERT_TRUE(gpu);
    test::Fbo fbo(gl, lado, lado);
    Camera c;
    // A world square over the whole view, nearer the camera than any figure.
    scene::Builder w;
    qzm::Part chao;
    chao.pos = {{-1, -1, 5}, {1, -1, 5}, {1, 1, 5}, {-1, 1, 5}};
    chao.nrm = qzm::Vetor<glm::vec3>(4, glm::vec3(0, 0, 1));
    chao.uv = qzm::Vetor<glm::vec2>(4, glm::vec2(0));
    chao.idx = {0, 1, 2, 0, 2, 3};
    chao.tex = "preto";
    w.add_g(chao, glm::mat4(1), 0, 1000.0f);
    const std::unordered_map<std::string, scene::Img> imagens{
        {"preto", solida(1, 1, {0, 0, 0, 255})}};
    gpu->sobe({.mapa = gfx::Mapa{&imagens, w.mats, w.batches, {}}});
    // Five figures side by side, each its own colour; with back faces culled, for the mirror.
    std::vector<gfx::Figura> figs;
    const std::array<uint8_t, 4> cores[] = {{255, 0, 0, 255},
                                            {0, 255, 0, 255},
                                            {0, 0, 255, 255},
                                            {255, 255, 0, 255},
                                            {0, 255, 255, 255}};
    for (int i = 0; i < 5; ++i) {
        scene::MatKey k = chave("c");
        k.cull = 2;
        chara::CharaData cd =
            quadrado(-1 + 0.4f * float(i), -0.2f, -0.65f + 0.4f * float(i), 0.2f, 0, k);
        cd.images["c"] = solida(1, 1, cores[i]);
        figs.push_back({gpu->load_chara(cd), {}});
    }
    gpu->mapa(lado, lado, gfx::Camera{c.cam, c.view, c.proj}, {}, {}, {});
    gpu->fp(c.P(), figs, 5, false);
    EXPECT_EQ(gfx::Sonda{*gpu}.draws(), gfx::Sonda{*gpu}.batches().size() + 3u);
    const test::Rgba img = fbo.read();
    for (int i = 0; i < 5; ++i) {
        const auto esperado = i < 3
                                  ? rgb8(viva(de8(cores[i][0], cores[i][1], cores[i][2]) * frente))
                                  : std::array<int, 4>{0, 0, 0, 255};
        EXPECT_TRUE(test::cor_perto(em(img, -0.825f + 0.4f * float(i), 0), esperado)) << i;
    }
    // Mirrored, the squares wind the other way round: their culled back faces show nothing.
    gpu->mapa(lado, lado, gfx::Camera{c.cam, c.view, c.proj}, {}, {}, {});
    gpu->fp(c.P(), figs, 2, true);
    const test::Rgba espelho = fbo.read();
    EXPECT_TRUE(test::cor_perto(em(espelho, -0.825f, 0), {0, 0, 0, 255}));
    GLint frente_gl = 0;
    gl.GetIntegerv(GL_FRONT_FACE, &frente_gl);
    EXPECT_EQ(frente_gl, GL_CCW);
}

// The frame's first-person figures are drawn over the world by `desenha`, and only in a frame
// with a camera (a menu frame has no world to stand in).
TEST(CharaRender, FrameDrawsFirstPersonWithACamera) {
    const gl::Gl& gl = test::gl_headless();
    auto gpu = gfx::Gpu::novo(gl);
    ASSERT_TRUE(gpu);
    test::Fbo fbo(gl, lado, lado);
    Camera c;
    chara::CharaData cd = quadrado(-0.5f, -0.5f, 0.5f, 0.5f, 0, chave("c"));
    cd.images["c"] = solida(1, 1, {255, 0, 0, 255});
    const uint32_t slot = gpu->load_chara(cd);
    gfx::Quadro q{.w = lado, .h = lado};
    const gfx::Figura fig{slot, {}};
    q.primeira = gfx::PrimeiraPessoa{.m = c.P(), .figuras = std::span(&fig, 1)};
    q.camera = gfx::Camera{c.cam, c.view, c.proj};
    const gfx::Contagem n = gpu->desenha(fbo.nome(), q);
    EXPECT_EQ(n.total, n.mapa + 1);
    EXPECT_TRUE(test::cor_perto(em(fbo.read(), 0, 0), rgb8(viva(glm::vec3(1, 0, 0) * frente))));
    q.camera.reset();
    gpu->desenha(fbo.nome(), q);
    EXPECT_TRUE(test::cor_perto(em(fbo.read(), 0, 0), {0, 0, 0, 255}));
}

TEST(CharaRender, DissolveRecordChangesOnlyItsFigure) {
    const gl::Gl& gl = test::gl_headless();
    auto gpu = gfx::Gpu::novo(gl);
    ASSERT_TRUE(gpu);
    test::Fbo fbo(gl, lado, lado);
    Camera c;
    chara::CharaData a = quadrado(-0.9f, -0.5f, -0.1f, 0.5f, 0, chave("t"));
    a.images["t"] = solida(1, 1, {40, 120, 200, 255});
    chara::CharaData b = quadrado(0.1f, -0.5f, 0.9f, 0.5f, 0, chave("t"));
    b.images["t"] = a.images["t"];
    const gfx::Figura figs[] = {{gpu->load_chara(a), {}}, {gpu->load_chara(b), {}}};
    gfx::Sonda{*gpu}.dissolve()[7] =
        gfx::upload_tex(gl, 1, 1, std::array<uint8_t, 4>{128, 128, 128, 255});
    // Noise 0.5: at or above the threshold 0.25 and below 0.25 + 0.5, so the edge colour.
    gfx::GExtra ex;
    ex.key = 1;
    ex.cor = {1, 0, 1, 1};
    ex.ruido = 7;
    ex.padrao = 7;
    ex.limiar = 0.25f;
    ex.borda = 0.5f;
    gpu->mapa(lado, lado, gfx::Camera{c.cam, c.view, c.proj}, {}, figs, {&ex, 1});
    const test::Rgba img = fbo.read();
    const auto normal = rgb8(viva(de8(40, 120, 200) * frente));
    EXPECT_TRUE(test::cor_perto(em(img, -0.5f, 0), normal));
    EXPECT_TRUE(test::cor_perto(em(img, 0.5f, 0), {255, 0, 255, 255}));
    // Without the record the next frame draws both alike; a threshold below the noise by more
    // than the edge discards the figure.
    gpu->mapa(lado, lado, gfx::Camera{c.cam, c.view, c.proj}, {}, figs, {});
    EXPECT_TRUE(test::cor_perto(em(fbo.read(), 0.5f, 0), normal));
    ex.limiar = 0.1f;
    ex.borda = 0.2f;
    gpu->mapa(lado, lado, gfx::Camera{c.cam, c.view, c.proj}, {}, figs, {&ex, 1});
    const test::Rgba some = fbo.read();
    EXPECT_TRUE(test::cor_perto(em(some, 0.5f, 0), rgb8(limpa)));
    EXPECT_TRUE(test::cor_perto(em(some, -0.5f, 0), normal));
}

TEST(CharaRender, EmissiveImageMovesWithTheClock) {
    const gl::Gl& gl = test::gl_headless();
    auto gpu = gfx::Gpu::novo(gl);
    ASSERT_TRUE(gpu);
    test::Fbo fbo(gl, lado, lado);
    Camera c;
    scene::MatKey k = chave("preto");
    k.pair = {"emis", "0.5, 0, -3, 2"};
    chara::CharaData cd = quadrado(-1, -1, 1, 1, 0, k);
    cd.images["preto"] = solida(1, 1, {0, 0, 0, 255});
    cd.images["emis"] = solida(2, 1, {255, 255, 255, 255});
    for (int i = 4; i < 8; ++i)
        cd.images["emis"].px[size_t(i)] = i == 7 ? 255 : 0; // right texel black
    const gfx::Figura fig{gpu->load_chara(cd), {}};
    gpu->mapa(lado, lado, gfx::Camera{c.cam, c.view, c.proj}, {}, {&fig, 1}, {});
    const auto t0 = gfx::T0.get();
    ASSERT_TRUE(t0); // set by the first character draw of the process
    double agora = *t0 + 10.0;
    clock::set_mono([&] { return agora; });
    auto brilho = [&](float x) {
        const auto p = em(fbo.read(), x, -0.5f);
        return int(p[0]) + p[1] + p[2];
    };
    gpu->mapa(lado, lado, gfx::Camera{c.cam, c.view, c.proj}, {}, {&fig, 1}, {});
    const int antes = brilho(-0.5f), antes_direita = brilho(0.5f);
    // One second later the image has slid half a texture along u: white and black swap.
    agora += 1.0;
    gpu->mapa(lado, lado, gfx::Camera{c.cam, c.view, c.proj}, {}, {&fig, 1}, {});
    const int depois = brilho(-0.5f), depois_direita = brilho(0.5f);
    clock::set_mono({});
    EXPECT_GT(antes, 100);
    EXPECT_LT(antes_direita, 10);
    EXPECT_LT(depois, 10);
    EXPECT_GT(depois_direita, 100);
    // A clock that reads earlier than the first draw counts as no time at all.
    agora = *t0 - 100.0;
    clock::set_mono([&] { return agora; });
    gpu->mapa(lado, lado, gfx::Camera{c.cam, c.view, c.proj}, {}, {&fig, 1}, {});
    clock::set_mono({});
    EXPECT_EQ(brilho(-0.5f), antes);
}

// A pass of characters sends at most five GL calls per draw call: with a vertex array object per
// chunk, a chunk binds it, sends its palette and draws, and sends only the material state that
// differs from the previous chunk's. Counted over the figures alone (a pass without them is
// subtracted), for the world pass and the first-person pass.
TEST(CharaRender, CharacterPassesSendFewCallsPerDraw) {
    Fixture f;
    const chara::CharaData cd = f.personagem();
    const gl::Gl& gl = test::gl_headless();
    auto gpu = gfx::Gpu::novo(gl);
    ASSERT_TRUE(gpu) << gpu.error();
    gfx::Sonda{*gpu}.gl() = contado(gl);
    const uint32_t slot = gpu->load_chara(cd);
    ASSERT_GT(gfx::Sonda{*gpu}.charas()[slot].chunks.size(), 1u);
    test::Fbo fbo(gl, lado, lado);
    Camera c;
    std::vector<gfx::Figura> figs;
    for (int i = 0; i < 8; ++i)
        figs.push_back({slot, {}});
    struct Passe {
        const char* nome;
        std::function<void(std::span<const gfx::Figura>)> roda;
    };
    const Passe passes[] = {
        {"mundo",
         [&](std::span<const gfx::Figura> fs) {
             gpu->mapa(lado, lado, gfx::Camera{c.cam, c.view, c.proj}, {}, fs, {});
         }},
        {"primeira pessoa",
         [&](std::span<const gfx::Figura> fs) { gpu->fp(c.P(), fs, fs.size(), false); }},
    };
    for (const Passe& p : passes) {
        g_chamadas = 0;
        p.roda({});
        const uint64_t sem = g_chamadas;
        gfx::Sonda{*gpu}.draws() = 0;
        g_chamadas = 0;
        p.roda(figs);
        const uint64_t com = g_chamadas;
        const uint32_t desenhos = gfx::Sonda{*gpu}.draws();
        ASSERT_GT(desenhos, 0u) << p.nome;
        std::printf("%s: %.2f GL calls per character draw\n", p.nome, double(com - sem) / desenhos);
        EXPECT_LE(double(com - sem) / desenhos, 5.0)
            << p.nome << ": " << com - sem << " calls for " << desenhos << " draws";
    }
}

// Within one pass each figure still shows its own material: a state a chunk does not send
// because the previous chunk left it must be the state it needs. Seven squares in a row drawn in
// one pass, each after the one on its left.
TEST(CharaRender, EachFigureOfAPassKeepsItsOwnMaterial) {
    const gl::Gl& gl = test::gl_headless();
    auto gpu = gfx::Gpu::novo(gl);
    ASSERT_TRUE(gpu);
    test::Fbo fbo(gl, lado, lado);
    Camera c;
    struct Caso {
        const char* nome;
        std::array<uint16_t, 3> rgb;
        uint64_t cull;
        bool transparente; // an alpha-tested texture of alpha 0.2: nothing shows
        bool visivel;
    };
    const Caso casos[] = {
        {"vermelho", {1000, 0, 0}, 1, false, true},
        {"vermelho outra vez", {1000, 0, 0}, 1, false, true},
        {"verde", {0, 1000, 0}, 1, false, true},
        {"frente cortada", {1000, 0, 0}, 3, false, false},
        {"sem corte depois do corte", {1000, 0, 0}, 0, false, true},
        {"teste de alfa", {0, 0, 1000}, 1, true, false},
        {"sem teste de alfa depois", {0, 0, 1000}, 2, false, true},
    };
    std::vector<gfx::Figura> figs;
    for (size_t i = 0; i < std::size(casos); ++i) {
        const Caso& k = casos[i];
        const float x0 = -1 + 0.28f * float(i);
        scene::MatKey m = chave("t");
        m.rgb = k.rgb;
        m.cull = k.cull;
        m.alpha = true;
        chara::CharaData cd = quadrado(x0, -0.3f, x0 + 0.2f, 0.3f, 0, m);
        cd.images["t"] = solida(1, 1, {255, 255, 255, uint8_t(k.transparente ? 51 : 255)});
        figs.push_back({gpu->load_chara(cd), {}});
    }
    for (const bool primeira : {false, true}) {
        if (primeira) {
            gpu->mapa(lado, lado, gfx::Camera{c.cam, c.view, c.proj}, {}, {}, {});
            gpu->fp(c.P(), figs, 3, false);
        } else {
            gpu->mapa(lado, lado, gfx::Camera{c.cam, c.view, c.proj}, {}, figs, {});
        }
        const test::Rgba img = fbo.read();
        const size_t n = primeira ? 3 : std::size(casos);
        for (size_t i = 0; i < n; ++i) {
            const Caso& k = casos[i];
            const glm::vec3 cor(k.rgb[0] / 1000.0f, k.rgb[1] / 1000.0f, k.rgb[2] / 1000.0f);
            const auto esperado = k.visivel ? rgb8(viva(cor * frente)) : rgb8(limpa);
            EXPECT_TRUE(test::cor_perto(em(img, -0.9f + 0.28f * float(i), 0), esperado))
                << k.nome << (primeira ? " (first person)" : "");
        }
    }
}
