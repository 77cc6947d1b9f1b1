// Renderer construction and texture upload on the headless context.
#include <gtest/gtest.h>

#include "gfx/gpu.h"
#include "support/gl.h"

using namespace qz;

TEST(GpuNovo, BuildsAllEightPrograms) {
    const gl::Gl& gl = test::gl_headless();
    EXPECT_TRUE(gl.es) << gl.versao;
    EXPECT_GE(gl.major, 2) << gl.versao;
    auto g = gfx::Gpu::novo(gl);
    ASSERT_TRUE(g) << g.error();
    for (const gfx::GProg& p : g->mundo) {
        EXPECT_NE(p.program, 0u);
        EXPECT_TRUE(p.uMvp);
    }
    EXPECT_TRUE(g->mundo[0].uColor && g->mundo[0].uAtest);
    EXPECT_TRUE(g->mundo[1].uColor && g->mundo[1].uAtest);
    EXPECT_FALSE(g->mundo[2].uColor || g->mundo[2].uAtest) << "the sky takes no colour";
    for (GLuint p : {g->chara.program, g->prog_fx.program, g->prog_cor, g->prog_fonte, g->prog_tex})
        EXPECT_NE(p, 0u);
    EXPECT_TRUE(g->prog_fx.uMvp);
    EXPECT_FALSE(g->prog_fx.uColor);
    const gfx::CharaLocs& L = g->chara_locs;
    for (const auto* l : {&L.uB, &L.uCh, &L.uEm, &L.uEmP, &L.uDis, &L.uDisV, &L.uDisC, &L.uDisTn})
        EXPECT_TRUE(*l);
    EXPECT_NE(g->branca, 0u);
    EXPECT_NE(g->stream, 0u);
    EXPECT_EQ(g->tinta, glm::vec3(1.0f));
    EXPECT_EQ(g->draws, 0u);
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
        std::string gfx::Fontes::*fonte;
        const char* texto;
        const char* no_log;
    };
    // The 2D colour program is checked like every other one.
    const Caso casos[] = {
        {"fragment of program 1", &gfx::Fontes::luz_fs, "void main() { gl_FragColor = sem_isto; }",
         "sem_isto"},
        {"fragment of program 3", &gfx::Fontes::cor_fs, "void main() { gl_FragColor = nada_aqui; }",
         "nada_aqui"},
        {"vertex of program 3", &gfx::Fontes::vs2d, "void main() { gl_Position = vec4(falta); }",
         "falta"},
        {"character vertex", &gfx::Fontes::chara_vs, "void main() { x }", "error"},
        // Stages that compile but disagree on a varying fail at link time.
        {"link of program 7", &gfx::Fontes::fx_vs,
         "attribute vec3 aPos; varying vec3 vCol; void main() { vCol = aPos; gl_Position = "
         "vec4(aPos, 1.0); }",
         "vCol"},
    };
    for (const Caso& c : casos) {
        gfx::Fontes f = gfx::fontes_padrao();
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
    const gfx::Fontes& f = gfx::fontes_padrao();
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
    const std::vector<gfx::GBatch> r = gfx::upload_batches(*g, bs);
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
