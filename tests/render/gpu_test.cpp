// Renderer construction and texture upload on the headless context.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "gfx/gpu.h"
#include "support/gl.h"
#include "support/sonda.h"

using namespace qz;

TEST(GpuNovo, BuildsAllEightPrograms) {
    const gl::Gl& gl = test::gl_headless();
    EXPECT_TRUE(gl.es) << gl.versao;
    EXPECT_GE(gl.major, 2) << gl.versao;
    auto g = gfx::Gpu::novo(gl);
    ASSERT_TRUE(g) << g.error();
    gfx::Sonda s{*g};
    for (const gfx::GProg& p : s.mundo()) {
        EXPECT_NE(p.program, 0u);
        EXPECT_TRUE(p.uMvp);
    }
    EXPECT_TRUE(s.mundo()[0].uColor && s.mundo()[0].uAtest);
    EXPECT_TRUE(s.mundo()[1].uColor && s.mundo()[1].uAtest);
    EXPECT_FALSE(s.mundo()[2].uColor || s.mundo()[2].uAtest) << "the sky takes no colour";
    for (GLuint p :
         {s.chara().program, s.prog_fx().program, s.prog_cor(), s.prog_fonte(), s.prog_tex()})
        EXPECT_NE(p, 0u);
    EXPECT_TRUE(s.prog_fx().uMvp);
    EXPECT_FALSE(s.prog_fx().uColor);
    const gfx::CharaLocs& L = s.chara_locs();
    for (const auto* l : {&L.uB, &L.uCh, &L.uEm, &L.uEmP, &L.uDis, &L.uDisV, &L.uDisC, &L.uDisTn})
        EXPECT_TRUE(*l);
    EXPECT_NE(s.branca(), 0u);
    EXPECT_NE(s.stream(), 0u);
    EXPECT_EQ(s.tinta(), glm::vec3(1.0f));
    EXPECT_EQ(s.draws(), 0u);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The first construction names the GPU for the whole process; later ones leave it.
    ASSERT_TRUE(gfx::GPU_NOME.get());
    const std::string nome = *gfx::GPU_NOME.get();
    EXPECT_NE(nome.find("llvmpipe"), std::string::npos) << nome;
    gfx::GPU_NOME.define("outro");
    ASSERT_TRUE(gfx::Gpu::novo(gl));
    EXPECT_EQ(*gfx::GPU_NOME.get(), nome);
}

TEST(GpuNovo, BrokenStageGivesItsInfoLog) {
    const gl::Gl& gl = test::gl_headless();
    struct Caso {
        const char* nome;
        std::string gfx::Shaders::*fonte;
        const char* texto;
        const char* no_log;
    };
    // The 2D colour program is checked like every other one.
    const Caso casos[] = {
        {"fragment of program 1", &gfx::Shaders::luz_fs, "void main() { gl_FragColor = sem_isto; }",
         "sem_isto"},
        {"fragment of program 3", &gfx::Shaders::cor_fs,
         "void main() { gl_FragColor = nada_aqui; }", "nada_aqui"},
        {"vertex of program 3", &gfx::Shaders::vs2d, "void main() { gl_Position = vec4(falta); }",
         "falta"},
        {"character vertex", &gfx::Shaders::chara_vs, "void main() { x }", "error"},
        // Stages that compile but disagree on a varying fail at link time.
        {"link of program 7", &gfx::Shaders::fx_vs,
         "attribute vec3 aPos; varying vec3 vCol; void main() { vCol = aPos; gl_Position = "
         "vec4(aPos, 1.0); }",
         "vCol"},
    };
    for (const Caso& c : casos) {
        gfx::Shaders f = gfx::shaders_padrao();
        f.*c.fonte = c.texto;
        auto g = gfx::Gpu::novo(gl, f);
        ASSERT_FALSE(g) << c.nome;
        EXPECT_NE(g.error().find(c.no_log), std::string::npos) << c.nome << ": " << g.error();
    }
    // A failed construction releases what it had made and leaves the context usable.
    EXPECT_TRUE(gfx::Gpu::novo(gl));
}

TEST(GpuNovo, ProgVsBindsAttributesAndSamplers) {
    const gl::Gl& gl = test::gl_headless();
    const gfx::Shaders& f = gfx::shaders_padrao();
    const char* attrs[] = {"aPos", "aNrm", "aUv", "aUv2"};
    auto p = gfx::prog_vs(gl, gl.es, f.mundo_vs, f.lux_fs, attrs);
    ASSERT_TRUE(p) << p.error();
    GLint lux = -1;
    const GLint l = gl.GetUniformLocation(p->program, "uLux");
    ASSERT_GE(l, 0);
    using GetU = void(GL_APIENTRY*)(GLuint, GLint, GLint*);
    auto get_uniform = reinterpret_cast<GetU>(gl::busca_padrao("glGetUniformiv"));
    ASSERT_TRUE(get_uniform);
    get_uniform(p->program, l, &lux);
    EXPECT_EQ(lux, 1);
    gl.DeleteProgram(p->program);
}

TEST(UploadTex, PowersOfTwoRepeatWithMipmaps) {
    const gl::Gl& gl = test::gl_headless();
    struct Caso {
        uint32_t w, h;
        GLint min, wrap;
    };
    const Caso casos[] = {
        {256, 128, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT},
        {300, 200, GL_LINEAR, GL_CLAMP_TO_EDGE},
        {1, 1, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT},
        {64, 3, GL_LINEAR, GL_CLAMP_TO_EDGE},
    };
    for (const Caso& c : casos) {
        const std::vector<uint8_t> px(size_t(c.w) * c.h * 4, 200);
        const GLuint t = gfx::upload_tex(gl, c.w, c.h, px);
        ASSERT_NE(t, 0u);
        GLint min = 0, mag = 0, ws = 0, wt = 0;
        gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
        gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &ws);
        gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wt);
        EXPECT_EQ(min, c.min) << c.w << "x" << c.h;
        EXPECT_EQ(mag, GL_LINEAR);
        EXPECT_EQ(ws, c.wrap);
        EXPECT_EQ(wt, c.wrap);
        gl.DeleteTextures(1, &t);
    }
    // Fewer pixels than the size says: the texture is made without reading past the buffer.
    const std::vector<uint8_t> curto(10);
    const GLuint t = gfx::upload_tex(gl, 64, 64, curto);
    EXPECT_NE(t, 0u);
    gl.DeleteTextures(1, &t);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(UploadBatches, EmptyBatchesAreSkippedAndMaterialsKept) {
    const gl::Gl& gl = test::gl_headless();
    auto g = gfx::Gpu::novo(gl);
    ASSERT_TRUE(g) << g.error();
    std::vector<scene::Batch> bs(3);
    for (size_t i = 0; i < bs.size(); ++i) {
        bs[i].mat = i;
        bs[i].cd = float(i);
        bs[i].gate = uint32_t(i) + 7;
        bs[i].min = glm::vec3(float(i));
        bs[i].max = glm::vec3(float(i) + 1);
    }
    for (size_t i : {0u, 2u}) {
        bs[i].verts.assign(30, 0.5f);
        bs[i].idx = {0, 1, 2};
    }
    const std::vector<gfx::GBatch> r = gfx::upload_batches(gl, bs);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].mat, 0u);
    EXPECT_EQ(r[1].mat, 2u);
    EXPECT_EQ(r[1].n_idx, 3u);
    EXPECT_EQ(r[1].cd, 2.0f);
    EXPECT_EQ(r[1].gate, 9u);
    EXPECT_EQ(r[1].min, glm::vec3(2));
    EXPECT_NE(r[0].vbo, 0u);
    EXPECT_NE(r[0].ibo, r[1].ibo);
    g->troca_batches(false, r);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

namespace {
// glIsTexture, which the renderer itself never calls.
GLboolean (*is_texture_gl())(GLuint) {
    return reinterpret_cast<GLboolean (*)(GLuint)>(gl::busca_padrao("glIsTexture"));
}
} // namespace

// One upload replaces the map: the previous map's textures are deleted with its materials, a
// material without an uploaded image gets the white texture (colour) or none (lightmap).
TEST(GpuSobe, NewMapReplacesTheOldOne) {
    const gl::Gl& gl = test::gl_headless();
    auto g = gfx::Gpu::novo(gl);
    ASSERT_TRUE(g) << g.error();
    gfx::Sonda s{*g};
    const auto is_texture = is_texture_gl();
    ASSERT_TRUE(is_texture);
    // A map of `n` one-triangle batches.
    struct Mapa {
        std::unordered_map<std::string, scene::Img> imagens;
        std::vector<scene::MatKey> mats;
        std::vector<scene::Batch> batches;
        Mapa(std::vector<scene::MatKey> m, std::vector<std::string> nomes, size_t n)
            : mats(std::move(m)), batches(n) {
            for (const std::string& k : nomes)
                imagens[k] = scene::Img{2, 2, Bytes(16, 200)};
            for (scene::Batch& b : batches) {
                b.verts.assign(30, 0.5f);
                b.idx = {0, 1, 2};
            }
        }
        gfx::Subida subida() const { return {.mapa = gfx::Mapa{&imagens, mats, batches, {}}}; }
    };

    const Mapa a({{.tex = "a", .lux = "l"}, {.tex = "a"}}, {"a", "l"}, 2);
    g->sobe(a.subida());
    ASSERT_EQ(s.mats().size(), 2u);
    const GLuint tex_a = s.mats()[0].tex, lux_a = s.mats()[0].lux;
    EXPECT_NE(tex_a, s.branca());
    EXPECT_EQ(s.mats()[1].tex, tex_a) << "one texture per image";
    EXPECT_TRUE(is_texture(tex_a) && is_texture(lux_a));
    EXPECT_EQ(s.batches().size(), 2u);

    const Mapa b({{.tex = "sem imagem", .lux = "nem esta"}}, {}, 1);
    g->sobe(b.subida());
    EXPECT_FALSE(is_texture(tex_a));
    EXPECT_FALSE(is_texture(lux_a));
    ASSERT_EQ(s.mats().size(), 1u);
    EXPECT_EQ(s.mats()[0].tex, s.branca());
    EXPECT_EQ(s.mats()[0].lux, 0u);
    EXPECT_TRUE(is_texture(s.branca())) << "the white texture stays";
    ASSERT_EQ(s.batches().size(), 1u);
    EXPECT_NE(s.batches()[0].vbo, 0u);
    // An upload without a map leaves the map as it is.
    g->sobe({});
    EXPECT_EQ(s.mats().size(), 1u);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// An upload in steps ends where one whole upload ends, one step a call with no time to spare;
// one dropped half-way leaves nothing behind once the next upload begins.
TEST(GpuSobe, InStepsEndsAsOneUploadAndADroppedOneLeavesNothing) {
    const gl::Gl& gl = test::gl_headless();
    auto g = gfx::Gpu::novo(gl);
    ASSERT_TRUE(g) << g.error();
    gfx::Sonda s{*g};
    const auto is_texture = is_texture_gl();
    ASSERT_TRUE(is_texture);
    std::unordered_map<std::string, scene::Img> imagens;
    for (const char* k : {"a", "b", "c"})
        imagens[k] = scene::Img{2, 2, Bytes(16, 200)};
    const std::vector<scene::MatKey> mats{{.tex = "a"}, {.tex = "b", .lux = "c"}};
    std::vector<scene::Batch> batches(4), ceu(2);
    for (auto* v : {&batches, &ceu})
        for (scene::Batch& b : *v) {
            b.verts.assign(30, 0.5f);
            b.idx = {0, 1, 2};
        }
    batches[1].mat = 1;
    const gfx::Subida sub{.mapa = gfx::Mapa{&imagens, mats, batches, ceu}};

    gfx::Progresso p;
    int chamadas = 0;
    while (!g->sobe_parte(sub, p, 0.0))
        ASSERT_LT(++chamadas, 100);
    // Start, three textures, the materials, four batches, the batches' end, the sky, the models'
    // end: each step its own call.
    EXPECT_GE(chamadas, 10);
    ASSERT_EQ(s.mats().size(), 2u);
    EXPECT_NE(s.mats()[0].tex, s.branca());
    EXPECT_NE(s.mats()[1].lux, 0u);
    EXPECT_NE(s.mats()[0].tex, s.mats()[1].tex);
    EXPECT_EQ(s.batches().size(), 4u);
    EXPECT_EQ(s.batches()[1].mat, 1u);
    EXPECT_EQ(s.sky().size(), 1u) << "sky batches of one material are joined";
    const GLuint velha = s.mats()[0].tex;

    // The next upload stops after its first texture; another one replaces both.
    gfx::Progresso meio;
    while (meio.fase < 1 || meio.i < 1)
        ASSERT_FALSE(g->sobe_parte(sub, meio, 0.0));
    EXPECT_FALSE(is_texture(velha)) << "the old map went at the first step";
    EXPECT_TRUE(s.batches().empty());
    ASSERT_EQ(s.tex_novas().size(), 1u);
    const GLuint meia = s.tex_novas().begin()->second;
    EXPECT_TRUE(is_texture(meia));
    gfx::Progresso nova;
    while (!g->sobe_parte(sub, nova, 1.0)) {
    }
    EXPECT_FALSE(is_texture(meia)) << "dropped upload's texture deleted";
    EXPECT_EQ(s.batches().size(), 4u);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Without a camera the picture is cleared and only the 2D lists are drawn over it.
TEST(GpuDesenha, WithoutCameraClearsAndDrawsTheHud) {
    const gl::Gl& gl = test::gl_headless();
    auto g = gfx::Gpu::novo(gl);
    ASSERT_TRUE(g) << g.error();
    test::Fbo fbo(gl, 16, 8);
    gl.ClearColor(1, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gfx::Quadro q{.w = 16, .h = 8};
    q.hud.push_back({.x = 0, .y = 0, .w = 4, .h = 8, .cor = {0, 1, 0, 1}});
    const gfx::Contagem n = g->desenha(fbo.nome(), q);
    EXPECT_EQ(n.mapa, 0u);
    EXPECT_EQ(n.total, 1u);
    const test::Rgba img = fbo.read();
    EXPECT_TRUE(test::cor_perto(img.at(1, 4), {0, 255, 0, 255}));
    EXPECT_TRUE(test::cor_perto(img.at(12, 4), {0, 0, 0, 255}));
}

namespace {

// What the warm-up asks of the driver: the program of every draw, and the objects it makes and
// deletes (by kind, as names of different kinds may coincide).
struct Registro {
    GLuint prog = 0;
    std::set<GLuint> desenhados;
    std::map<std::string, std::set<GLuint>> vivos; // made and not yet deleted
    std::map<std::string, uint32_t> feitos;
};
Registro g_reg;

template <auto Campo, class Sig> struct Real;
template <auto Campo, class R, class... A> struct Real<Campo, R(A...)> {
    static inline R(GL_APIENTRY* f)(A...) = nullptr;
};

template <const char* Tipo, auto Campo> void GL_APIENTRY gera(GLsizei n, GLuint* v) {
    Real<Campo, void(GLsizei, GLuint*)>::f(n, v);
    for (GLsizei i = 0; i < n; ++i) {
        g_reg.vivos[Tipo].insert(v[i]);
        ++g_reg.feitos[Tipo];
    }
}
template <const char* Tipo, auto Campo> void GL_APIENTRY apaga(GLsizei n, const GLuint* v) {
    for (GLsizei i = 0; i < n; ++i)
        g_reg.vivos[Tipo].erase(v[i]);
    Real<Campo, void(GLsizei, const GLuint*)>::f(n, v);
}

constexpr char kTex[] = "textura", kBuf[] = "buffer", kVao[] = "vao", kFb[] = "framebuffer",
               kRb[] = "renderbuffer";

gl::Gl registrado(const gl::Gl& g) {
    gl::Gl c = g;
    Real<&gl::Gl::UseProgram, void(GLuint)>::f = g.UseProgram.p;
    c.UseProgram.p = [](GLuint p) {
        g_reg.prog = p;
        Real<&gl::Gl::UseProgram, void(GLuint)>::f(p);
    };
    Real<&gl::Gl::DrawElements, void(GLenum, GLsizei, GLenum, const void*)>::f = g.DrawElements.p;
    c.DrawElements.p = [](GLenum m, GLsizei n, GLenum t, const void* i) {
        g_reg.desenhados.insert(g_reg.prog);
        Real<&gl::Gl::DrawElements, void(GLenum, GLsizei, GLenum, const void*)>::f(m, n, t, i);
    };
    Real<&gl::Gl::DrawArrays, void(GLenum, GLint, GLsizei)>::f = g.DrawArrays.p;
    c.DrawArrays.p = [](GLenum m, GLint a, GLsizei n) {
        g_reg.desenhados.insert(g_reg.prog);
        Real<&gl::Gl::DrawArrays, void(GLenum, GLint, GLsizei)>::f(m, a, n);
    };
#define QZ_PAR(tipo, gen, del)                                                                     \
    Real<&gl::Gl::gen, void(GLsizei, GLuint*)>::f = g.gen.p;                                       \
    c.gen.p = &gera<tipo, &gl::Gl::gen>;                                                           \
    Real<&gl::Gl::del, void(GLsizei, const GLuint*)>::f = g.del.p;                                 \
    c.del.p = &apaga<tipo, &gl::Gl::del>;
    QZ_PAR(kTex, GenTextures, DeleteTextures)
    QZ_PAR(kBuf, GenBuffers, DeleteBuffers)
    QZ_PAR(kFb, GenFramebuffers, DeleteFramebuffers)
    QZ_PAR(kRb, GenRenderbuffers, DeleteRenderbuffers)
    if (g.GenVertexArrays.p) {
        QZ_PAR(kVao, GenVertexArrays, DeleteVertexArrays)
    }
#undef QZ_PAR
    return c;
}

} // namespace

// The warm-up draws with every program of the renderer, into a target of its own, and leaves
// the renderer as it was built: nothing uploaded, no object of its own left, the caller's
// framebuffer and viewport bound again, and a frame drawn after it the same as without it.
TEST(GpuAquece, DrawsEveryProgramAndLeavesNothingBehind) {
    const gl::Gl& real = test::gl_headless();
    const gl::Gl gl = registrado(real);
    auto g = gfx::Gpu::novo(gl);
    ASSERT_TRUE(g) << g.error();
    gfx::Sonda s{*g};
    test::Fbo fbo(real, 16, 8);
    real.Viewport(1, 2, 3, 4);
    g_reg = {};

    ASSERT_TRUE(g->aquece());
    EXPECT_EQ(real.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (GLuint p : {s.mundo()[0].program, s.mundo()[1].program, s.mundo()[2].program,
                     s.chara().program, s.prog_fx().program, s.prog_cor(), s.prog_tex()})
        EXPECT_TRUE(g_reg.desenhados.contains(p)) << "programa " << p << " sem desenho";
    for (const char* k : {kTex, kBuf, kFb, kRb}) {
        EXPECT_GT(g_reg.feitos[k], 0u) << k;
        EXPECT_TRUE(g_reg.vivos[k].empty()) << g_reg.vivos[k].size() << " " << k << " deixados";
    }
    EXPECT_TRUE(g_reg.vivos[kVao].empty());
    EXPECT_TRUE(s.mats().empty());
    EXPECT_TRUE(s.batches().empty());
    EXPECT_TRUE(s.sky().empty());
    EXPECT_TRUE(s.charas().empty());
    EXPECT_TRUE(s.fx_tex().empty());
    EXPECT_EQ(s.draws(), 0u);
    GLint ligado = 0;
    std::array<GLint, 4> vp{};
    real.GetIntegerv(GL_FRAMEBUFFER_BINDING, &ligado);
    real.GetIntegerv(GL_VIEWPORT, vp.data());
    EXPECT_EQ(static_cast<GLuint>(ligado), fbo.nome());
    EXPECT_EQ(vp, (std::array<GLint, 4>{1, 2, 3, 4}));

    // A hud over a cleared picture, as the construction's own test draws it.
    gfx::Quadro q{.w = 16, .h = 8};
    q.hud.push_back({.x = 0, .y = 0, .w = 4, .h = 8, .cor = {0, 1, 0, 1}});
    EXPECT_EQ(g->desenha(fbo.nome(), q).total, 1u);
    const test::Rgba img = fbo.read();
    EXPECT_TRUE(test::cor_perto(img.at(1, 4), {0, 255, 0, 255}));
    EXPECT_TRUE(test::cor_perto(img.at(12, 4), {0, 0, 0, 255}));
}
