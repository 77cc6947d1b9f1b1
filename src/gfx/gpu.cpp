#include "gfx/gpu.h"

#include "gfx/uteis.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "base/log.h"

namespace qz::gfx {

Unica<std::string> GPU_NOME;

std::optional<uint32_t> gpu_fraca(std::string_view r, std::string_view prefixo) {
    if (prefixo.empty()) return std::nullopt;
    const size_t p = r.find(prefixo);
    if (p == std::string_view::npos) return std::nullopt;
    std::string_view resto = r.substr(p + prefixo.size());
    resto = resto.substr(0, resto.find(prefixo));
    size_t n = 0;
    while (n < resto.size() && resto[n] >= '0' && resto[n] <= '9')
        ++n;
    if (n == 0) return std::nullopt;
    uint32_t v = 0;
    auto [fim, ec] = std::from_chars(resto.data(), resto.data() + n, v);
    if (ec != std::errc{} || fim != resto.data() + n) return std::nullopt;
    return v;
}

namespace {

std::optional<GLint> loc(const gl::Gl& gl, GLuint prog, const char* nome) {
    const GLint l = gl.GetUniformLocation(prog, nome);
    if (l < 0) return std::nullopt;
    return l;
}

std::string info_shader(const gl::Gl& gl, GLuint s) {
    GLint n = 0;
    gl.GetShaderiv(s, GL_INFO_LOG_LENGTH, &n);
    std::string t(static_cast<size_t>(std::max(n, 1)), '\0');
    GLsizei lido = 0;
    gl.GetShaderInfoLog(s, static_cast<GLsizei>(t.size()), &lido, t.data());
    t.resize(static_cast<size_t>(std::clamp<GLsizei>(lido, 0, static_cast<GLsizei>(t.size()))));
    return t;
}

std::string info_prog(const gl::Gl& gl, GLuint p) {
    GLint n = 0;
    gl.GetProgramiv(p, GL_INFO_LOG_LENGTH, &n);
    std::string t(static_cast<size_t>(std::max(n, 1)), '\0');
    GLsizei lido = 0;
    gl.GetProgramInfoLog(p, static_cast<GLsizei>(t.size()), &lido, t.data());
    t.resize(static_cast<size_t>(std::clamp<GLsizei>(lido, 0, static_cast<GLsizei>(t.size()))));
    return t;
}

// Version line plus, on OpenGL ES, the default float precision of the stage.
std::string prefixo(bool es, const char* precisao) {
    if (!es) return "#version 120\n";
    return fmt::format("#version 100\nprecision {} float;\n", precisao);
}

// Compiles one stage and attaches it; the shader is flagged for deletion with the program.
Res<void> estagio(const gl::Gl& gl, GLuint prog, GLenum tipo, const std::string& fonte) {
    const GLuint s = nao_zero(gl.CreateShader(tipo));
    const GLchar* p = fonte.c_str();
    const auto n = static_cast<GLint>(fonte.size());
    gl.ShaderSource(s, 1, &p, &n);
    gl.CompileShader(s);
    GLint ok = 0;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok != 1) {
        std::string log = info_shader(gl, s);
        gl.DeleteShader(s);
        return err(std::move(log));
    }
    gl.AttachShader(prog, s);
    gl.DeleteShader(s);
    return {};
}

// Builds and links a program; every program, the 2D colour one included, is checked the same
// way so a stage that does not compile is reported instead of drawing nothing.
Res<GLuint> programa(const gl::Gl& gl, bool es, const char* prec_vs, std::string_view vs,
                     std::string_view fs, std::span<const char* const> attrs) {
    const GLuint prog = nao_zero(gl.CreateProgram());
    auto falha = [&](std::string log) {
        gl.DeleteProgram(prog);
        return err(std::move(log));
    };
    if (auto r = estagio(gl, prog, GL_VERTEX_SHADER, prefixo(es, prec_vs) + std::string(vs)); !r)
        return falha(r.error());
    if (auto r = estagio(gl, prog, GL_FRAGMENT_SHADER, prefixo(es, "mediump") + std::string(fs));
        !r)
        return falha(r.error());
    for (size_t i = 0; i < attrs.size(); ++i)
        gl.BindAttribLocation(prog, static_cast<GLuint>(i), attrs[i]);
    gl.LinkProgram(prog);
    GLint ok = 0;
    gl.GetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok != 1) return falha(info_prog(gl, prog));
    return prog;
}

void sampler(const gl::Gl& gl, GLuint prog, const char* nome, GLint unidade) {
    if (auto l = loc(gl, prog, nome)) gl.Uniform1i(*l, unidade);
}

constexpr const char* attrs_mundo[] = {"aPos", "aNrm", "aUv", "aUv2"};
constexpr const char* attrs_chara[] = {"aPos", "aNrm", "aUv", "aIdx", "aW"};
constexpr const char* attrs_2d[] = {"aPos", "aUv", "aCol"};

} // namespace

Res<GProg> prog_vs(const gl::Gl& gl, bool es, std::string_view vs, std::string_view fs,
                   std::span<const char* const> attrs) {
    auto p = programa(gl, es, "highp", vs, fs, attrs);
    if (!p) return err(std::move(p.error()));
    gl.UseProgram(*p);
    sampler(gl, *p, "uTex", 0);
    sampler(gl, *p, "uLux", 1);
    sampler(gl, *p, "uMask", 1);
    return GProg{*p, loc(gl, *p, "uMvp"), loc(gl, *p, "uColor"), loc(gl, *p, "uAtest")};
}

Res<Gpu> Gpu::novo(const gl::Gl& gl, const Shaders& f) {
    // Built in place so that a failure half way releases what was already made.
    Gpu g;
    g.gl = gl;
    g.vaos = com_vaos(gl);
    const bool es = gl.es;

    const std::string* fs_mundo[] = {&f.lux_fs, &f.luz_fs, &f.ceu_fs};
    for (size_t i = 0; i < 3; ++i) {
        auto p = prog_vs(gl, es, f.mundo_vs, *fs_mundo[i], attrs_mundo);
        if (!p) return err(std::move(p.error()));
        g.mundo[i] = *p;
    }

    static constexpr uint8_t branco[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                           255, 255, 255, 255, 255, 255, 255, 255};
    g.branca = upload_tex(gl, 1, 1, branco);
    // The driver's mipmap generation, readied here: a driver may build what it needs for it at
    // its first use (the software renderer compiles a program, about 0.2 s), which would
    // otherwise fall in the frame that uploads the match's world. A 1 x 1 texture has no
    // level to generate, so a 2 x 2 one is made and dropped.
    {
        const GLuint t = upload_tex(gl, 2, 2, branco);
        gl.DeleteTextures(1, &t);
    }

    auto cor = programa(gl, es, "mediump", f.vs2d, f.cor_fs, attrs_2d);
    if (!cor) return err(std::move(cor.error()));
    g.prog_cor = *cor;
    gl.GenBuffers(1, &g.stream);
    nao_zero(g.stream);

    auto ch = prog_vs(gl, es, f.chara_vs, f.chara_fs, attrs_chara);
    if (!ch) return err(std::move(ch.error()));
    g.chara = *ch;
    const GLuint pc = g.chara.program;
    CharaLocs& L = g.chara_locs;
    L.uB = loc(gl, pc, "uB");
    L.uCh = loc(gl, pc, "uCh");
    L.uDis = loc(gl, pc, "uDis");
    L.uDisV = loc(gl, pc, "uDisV");
    L.uDisC = loc(gl, pc, "uDisC");
    L.uDisTn = loc(gl, pc, "uDisTn");
    gl.UseProgram(pc);
    L.uEm = loc(gl, pc, "uEm");
    L.uEmP = loc(gl, pc, "uEmP");
    sampler(gl, pc, "uDn", 2);
    sampler(gl, pc, "uDp", 3);
    sampler(gl, pc, "uEmis", 4);

    auto fonte = prog_vs(gl, es, f.vs2d, f.fonte_fs, attrs_2d);
    if (!fonte) return err(std::move(fonte.error()));
    g.prog_fonte = fonte->program;
    auto tex = prog_vs(gl, es, f.vs2d, f.tex_fs, attrs_2d);
    if (!tex) return err(std::move(tex.error()));
    g.prog_tex = tex->program;
    auto fx = prog_vs(gl, es, f.fx_vs, f.tex_fs, attrs_2d);
    if (!fx) return err(std::move(fx.error()));
    g.prog_fx = *fx;

    const GLubyte* r = gl.GetString(GL_RENDERER);
    const std::string nome = r ? reinterpret_cast<const char*>(r) : "";
    GPU_NOME.define(nome);
    log("GPU: {}", nome);
    return g;
}

Contagem Gpu::desenha(uint32_t fbo, const Quadro& q) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    const int w = std::max(q.w, 0), h = std::max(q.h, 0);
    Contagem n;
    if (q.camera) {
        mapa(w, h, *q.camera, q.quebras, q.figuras, q.extras);
        n.mapa = draws;
        fx(q.camera->proj * q.camera->view, q.efeitos, q.imagens_fx);
        if (q.primeira) fp(q.primeira->m, q.primeira->figuras, 3, q.primeira->espelho);
    } else {
        draws = 0;
        gl.Viewport(0, 0, w, h);
        gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (!q.hud.empty()) hud(w, h, q.hud);
    text(w, h, q.textos);
    n.total = draws;
    return n;
}

void Gpu::apaga_charas() {
    for (const GChara& c : charas) {
        for (const GChara::Chunk& k : c.chunks) {
            if (k.vao) gl.DeleteVertexArrays(1, &k.vao);
            gl.DeleteBuffers(1, &k.vbo);
            gl.DeleteBuffers(1, &k.ibo);
        }
        if (!c.texs.empty()) gl.DeleteTextures(static_cast<GLsizei>(c.texs.size()), c.texs.data());
    }
    charas.clear();
}

Gpu::~Gpu() {
    if (!dono_.v) return;
    troca_batches(false, {});
    troca_batches(true, {});
    apaga_charas();
    // The map's material textures come with its upload; the characters' were deleted above.
    std::vector<GLuint> texs = texturas_do_mapa();
    texs.push_back(branca);
    texs.push_back(fonte);
    texs.insert(texs.end(), fx_tex.begin(), fx_tex.end());
    for (const auto& [k, t] : dissolve)
        texs.push_back(t);
    std::erase(texs, 0u);
    if (!texs.empty()) gl.DeleteTextures(static_cast<GLsizei>(texs.size()), texs.data());
    if (stream) gl.DeleteBuffers(1, &stream);
    for (GLuint p : {mundo[0].program, mundo[1].program, mundo[2].program, chara.program,
                     prog_fx.program, prog_cor, prog_fonte, prog_tex})
        if (p) gl.DeleteProgram(p);
}

} // namespace qz::gfx
