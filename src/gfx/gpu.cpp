/*
 * Creates the renderer's programs and fixed textures, warms up the driver, composes whole frames
 * and releases the GL objects. Gpu::novo builds the object, Gpu::aquece then pushes tiny made-up
 * content through the same passes a real frame uses and removes it again, and Gpu::desenha runs
 * those passes in their layering order. The passes share GL state and the draw counter, so their
 * order matters. Every call that reaches GL, the destructor included, needs the renderer's context
 * current on the calling thread.
 */
#include "gfx/gpu.h"

#include "gfx/uteis.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/log.h"

namespace qz::gfx {

Unica<std::string> GPU_NOME;

// Reads the decimal number that directly follows the first occurrence of the prefix: "Abc 530 x"
// with the prefix "Abc " gives 530. There is no result for an empty or absent prefix, for a
// non-digit right after it, or for a number too large for 32 bits.
std::optional<uint32_t> gpu_fraca(std::string_view r, std::string_view prefixo) {
    if (prefixo.empty()) return std::nullopt;
    const size_t p = r.find(prefixo);
    if (p == std::string_view::npos) return std::nullopt;
    std::string_view resto = r.substr(p + prefixo.size());
    // The text is also cut at a second occurrence of the prefix, which matters when the prefix
    // contains digits: "7127" with the prefix "7" gives 12, not 127.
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

// GL answers -1 for a uniform the linked program does not use, even if the source declares it. The
// empty optional lets the passes skip setting it.
std::optional<GLint> loc(const gl::Gl& gl, GLuint prog, const char* nome) {
    const GLint l = gl.GetUniformLocation(prog, nome);
    if (l < 0) return std::nullopt;
    return l;
}

// The length GL reports counts the closing zero and is 0 when there is no log, so at least one
// byte is reserved. The text is then cut to the length actually written, which leaves the zero
// out.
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
    // The version line has to come before the shader's own code, so the stored sources carry none.
    // GLSL 1.20 has no precision statement, while an ES fragment stage has no default float
    // precision and needs one.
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
    // Deleting the program also releases a stage already attached: if the fragment stage fails,
    // the vertex shader goes with it.
    auto falha = [&](std::string log) {
        gl.DeleteProgram(prog);
        return err(std::move(log));
    };
    if (auto r = estagio(gl, prog, GL_VERTEX_SHADER, prefixo(es, prec_vs) + std::string(vs)); !r)
        return falha(r.error());
    if (auto r = estagio(gl, prog, GL_FRAGMENT_SHADER, prefixo(es, "mediump") + std::string(fs));
        !r)
        return falha(r.error());
    // Locations take effect only at the next link, so they are bound before it. The position of a
    // name in the list is the attribute number the passes use.
    for (size_t i = 0; i < attrs.size(); ++i)
        gl.BindAttribLocation(prog, static_cast<GLuint>(i), attrs[i]);
    gl.LinkProgram(prog);
    GLint ok = 0;
    gl.GetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok != 1) return falha(info_prog(gl, prog));
    return prog;
}

// Uniform1i writes to the program in use, so the caller must have made `prog` current.
void sampler(const gl::Gl& gl, GLuint prog, const char* nome, GLint unidade) {
    if (auto l = loc(gl, prog, nome)) gl.Uniform1i(*l, unidade);
}

// The order in these three lists is a contract with the passes' VertexAttribPointer calls: aIdx
// and aW, for instance, are attributes 3 and 4 in atributos_chara. Moving a name means changing
// those numbers too.
constexpr const char* attrs_mundo[] = {"aPos", "aNrm", "aUv", "aUv2"};
constexpr const char* attrs_chara[] = {"aPos", "aNrm", "aUv", "aIdx", "aW"};
constexpr const char* attrs_2d[] = {"aPos", "aUv", "aCol"};

} // namespace

// Leaves the new program in use. uLux and uMask both read unit 1, so a program that declares both
// would sample the same texture through them.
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
    // The three programs share one vertex shader and one attribute order, so the same vertex
    // layout serves them all.
    for (size_t i = 0; i < 3; ++i) {
        auto p = prog_vs(gl, es, f.mundo_vs, *fs_mundo[i], attrs_mundo);
        if (!p) return err(std::move(p.error()));
        g.mundo[i] = *p;
    }

    // Sixteen bytes are four RGBA pixels: the 2 x 2 texture uses them all, the 1 x 1 one only the
    // first four.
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
    // These units must match the ones the character pass binds: chara_no_passo puts the emission
    // texture on unit 4.
    sampler(gl, pc, "uDn", 2);
    sampler(gl, pc, "uDp", 3);
    sampler(gl, pc, "uEmis", 4);

    auto fonte = prog_vs(gl, es, f.vs2d, f.fonte_fs, attrs_2d);
    if (!fonte) return err(std::move(fonte.error()));
    g.prog_fonte = fonte->program;
    auto tex = prog_vs(gl, es, f.vs2d, f.tex_fs, attrs_2d);
    if (!tex) return err(std::move(tex.error()));
    g.prog_tex = tex->program;
    // Effects reuse the 2D attribute numbers and the textured fragment shader, but their position
    // has three floats instead of two.
    auto fx = prog_vs(gl, es, f.fx_vs, f.tex_fs, attrs_2d);
    if (!fx) return err(std::move(fx.error()));
    g.prog_fx = *fx;

    const GLubyte* r = gl.GetString(GL_RENDERER);
    const std::string nome = r ? reinterpret_cast<const char*>(r) : "";
    GPU_NOME.define(nome);
    log("GPU: {}", nome);
    return g;
}

// Expects a renderer with nothing uploaded yet: its figure refers to slot 0, and the clean-up at
// the end drops the map, character and effect uploads. Returns false, having drawn nothing, when
// the 1 x 1 target cannot be completed.
bool Gpu::aquece() {
    // The host's framebuffer need not be number 0, so the current binding and viewport are saved
    // here and put back at the end on both paths.
    GLint fbo_ant = 0;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo_ant);
    std::array<GLint, 4> vp{};
    gl.GetIntegerv(GL_VIEWPORT, vp.data());
    // The target: colour and depth as the hosts' drawables have them (packed depth and stencil
    // where GL ES 3 guarantees it).
    GLuint fb = 0;
    std::array<GLuint, 2> rb{};
    gl.GenFramebuffers(1, &fb);
    gl.GenRenderbuffers(2, rb.data());
    gl.BindFramebuffer(GL_FRAMEBUFFER, fb);
    gl.BindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1, 1);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    gl.BindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    const bool es3 = !gl.es || gl.major >= 3;
    gl.RenderbufferStorage(GL_RENDERBUFFER, es3 ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT16, 1, 1);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    const bool pronto = fb && rb[0] && rb[1] &&
                        gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (pronto) {
        // Power-of-two and other sizes: mipmapped repeating and plain clamped samplers.
        std::unordered_map<std::string, scene::Img> imgs;
        imgs["p"] = scene::Img{2, 2, Bytes(16, 255)};
        imgs["n"] = scene::Img{3, 1, Bytes(12, 255)};
        std::vector<scene::MatKey> ms = {
            {.tex = "p", .lux = "p"},
            {.tex = "p"},
            {.tex = "n", .lux = "n"},
            {.tex = "n"},
            {.tex = "p", .cull = 3},
            {.tex = "p", .alpha = true},
            {.tex = "p", .alpha = true, .blend = true},
            {.tex = "n", .lux = "p", .alpha = true, .blend = true},
        };
        // Materials 0 to 7 go to the map; the two added next, 8 and 9, go to the sky. Both kinds
        // of batch index the same list.
        const size_t n_mapa = ms.size();
        ms.push_back({.tex = "p"});
        ms.push_back({.tex = "n"});
        // One triangle over the pixel per material, the camera's matrices left as identities.
        const auto lote = [](size_t mat) {
            scene::Batch b;
            // With identity matrices this triangle covers the centre of the view, which is the
            // centre of the only pixel, so the fragment stage really runs. Each vertex has ten
            // floats: position, normal and two pairs of texture coordinates.
            for (const glm::vec2 v : {glm::vec2(-3, -1), glm::vec2(3, -1), glm::vec2(0, 3)})
                b.verts.insert(b.verts.end(), {v.x, v.y, 0, 0, 1, 0, 0.5f, 0.5f, 0.5f, 0.5f});
            b.idx = {0, 1, 2};
            b.mat = mat;
            b.min = glm::vec3(-3, -1, 0);
            b.max = glm::vec3(3, 3, 0);
            return b;
        };
        std::vector<scene::Batch> mapa, ceu;
        for (size_t i = 0; i < n_mapa; ++i)
            mapa.push_back(lote(i));
        for (size_t i = n_mapa; i < ms.size(); ++i)
            ceu.push_back(lote(i));

        chara::CharaData cd;
        cd.images = imgs;
        cd.batches = {
            {.tex = "p"},
            {.tex = "p", .lux = "p"},
            {.tex = "n", .pair = std::pair<std::string, std::string>{"p", "1,0,0,0"}},
            {.tex = "p", .cull = 2, .alpha = true},
        };
        // One chunk per material. The vertex has the sixteen floats that atributos_chara
        // describes, with the full weight on palette entry 0.
        for (uint32_t k = 0; k < cd.batches.size(); ++k) {
            chara::Chunk c;
            for (const glm::vec2 v : {glm::vec2(-3, -1), glm::vec2(3, -1), glm::vec2(0, 3)})
                c.vertices.insert(c.vertices.end(),
                                  {v.x, v.y, 0, 0, 0, 1, 0.5f, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0});
            c.indices = {0, 1, 2};
            c.bones = {0};
            c.batch = k;
            cd.chunks.push_back(std::move(c));
        }
        const std::vector<const chara::CharaData*> modelos = {&cd};
        sobe({.mapa = Mapa{.imagens = &imgs, .mats = ms, .batches = mapa, .sky = ceu},
              .modelos = modelos});

        // Effect textures: the repeating smoke strip (number 0) and clamped pictures (the
        // others, of any size), each under every blend and depth state a batch can ask for.
        std::vector<std::optional<scene::Img>> imagens_fx(3);
        imagens_fx[0] = scene::Img{2, 2, Bytes(16, 255)};
        imagens_fx[1] = scene::Img{2, 2, Bytes(16, 255)};
        imagens_fx[2] = scene::Img{3, 1, Bytes(12, 255)};
        std::vector<LoteFx> lotes_fx;
        Quadro q{.w = 1, .h = 1, .camera = Camera{}};
        // The character just uploaded, without matrices, so chara_no_passo uses identities.
        const std::array<Figura, 1> figs = {Figura{0, {}}};
        q.figuras.assign(figs.begin(), figs.end());
        // Three textures under four state combinations give twelve batches, used for both the
        // world's and the first-person effects.
        for (uint32_t t = 0; t < imagens_fx.size(); ++t)
            for (const auto& [aditivo, sem_prof] :
                 {std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                  std::pair{true, true}}) {
                LoteFx l{.tex = t, .aditivo = aditivo, .sem_prof = sem_prof};
                for (const glm::vec2 v : {glm::vec2(-3, -1), glm::vec2(3, -1), glm::vec2(0, 3)})
                    l.v.insert(l.v.end(), {v.x, v.y, 0, 0.5f, 0.5f, 1, 1, 1, 1});
                lotes_fx.push_back(std::move(l));
            }
        q.efeitos = lotes_fx;
        q.efeitos_fp = lotes_fx;
        q.imagens_fx = imagens_fx;
        q.primeira = PrimeiraPessoa{.figuras = figs};
        q.hud.push_back({.x = 0, .y = 0, .w = 1, .h = 1, .cor = {1, 1, 1, 1}});
        // Text is drawn here only if a font has already been set; otherwise the text pass returns
        // at once.
        q.textos.push_back({.u1 = 1, .v1 = 1, .w = 1, .h = 1});
        desenha(fb, q);
        // The mirrored first-person pass, and a sprite (a texture of the list for the while).
        fp(glm::mat4(1.0f), figs, 1, true);
        spr_tex.push_back(branca);
        std::vector<float> spr;
        for (const glm::vec2 v : {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(0, 1)})
            spr.insert(spr.end(), {v.x, v.y, v.x, v.y, 1, 1, 1, 1});
        draw_spr(1, 1, spr_tex.size() - 1, spr);
        // The borrowed entry is removed again so that the sprites loaded later keep their expected
        // numbers, and so that the white texture is listed only under its own field.
        spr_tex.pop_back();
        // Waits until the driver has carried out the draws, so that their cost falls here and not
        // in a later frame.
        gl.Finish();

        // Back to nothing uploaded: the game's first upload finds the renderer as built.
        troca_batches(false, {});
        troca_batches(true, {});
        const std::vector<GLuint> texs = texturas_do_mapa();
        if (!texs.empty()) gl.DeleteTextures(static_cast<GLsizei>(texs.size()), texs.data());
        mats.clear();
        apaga_charas();
        std::erase(fx_tex, 0u);
        if (!fx_tex.empty()) gl.DeleteTextures(static_cast<GLsizei>(fx_tex.size()), fx_tex.data());
        fx_tex.clear();
        draws = 0;
    } else {
        log("aquecimento: alvo 1x1 incompleto, programas compilados no primeiro uso");
        // A format the context lacks left its error queued: the game's calls did not cause it.
        for (int i = 0; i < 16 && gl.GetError() != GL_NO_ERROR; ++i) {
        }
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(fbo_ant));
    gl.Viewport(vp[0], vp[1], vp[2], vp[3]);
    gl.DeleteRenderbuffers(2, rb.data());
    gl.DeleteFramebuffers(1, &fb);
    return pronto;
}

// Draws one frame from back to front: the world, its effects, the first-person figures with
// theirs, then the 2D layers. Without a camera it only clears to black before the 2D layers. The
// result separates the world's draw calls from the frame's total.
Contagem Gpu::desenha(uint32_t fbo, const Quadro& q) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    // GL rejects a negative viewport size, so such a size is treated as zero.
    const int w = std::max(q.w, 0), h = std::max(q.h, 0);
    Contagem n;
    if (q.camera) {
        mapa(w, h, *q.camera, q.quebras, q.figuras, q.extras);
        n.mapa = draws;
        fx(q.camera->proj * q.camera->view, q.efeitos, q.imagens_fx);
        fx(q.camera->proj * q.camera->view, q.efeitos_modos, q.imagens_fx);
        if (q.primeira) {
            // This pass clears the depth buffer, so it has to follow the world's effects, which
            // are tested against the world's depth. The effects after it use its own matrix and
            // the depth it leaves behind.
            fp(q.primeira->m, q.primeira->figuras, 3, q.primeira->espelho);
            fx(q.primeira->m, q.efeitos_fp, q.imagens_fx);
        }
    } else {
        draws = 0;
        gl.Viewport(0, 0, w, h);
        gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // The 2D passes use no depth test, so call order alone decides what covers what: panels,
    // sprites and text first, then the top panels and the top text over them.
    if (!q.hud.empty()) hud(w, h, q.hud);
    lotes_spr(w, h, q.sprites);
    text(w, h, q.textos);
    if (!q.hud_topo.empty()) hud(w, h, q.hud_topo);
    if (!q.textos_topo.empty()) text(w, h, q.textos_topo);
    n.total = draws;
    return n;
}

// Afterwards every slot number is out of date, and drawing one draws nothing until new characters
// are loaded. The white texture that stands in for a missing one is not in texs, so it survives.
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

// With dono_ unset the object makes no GL calls at all. Otherwise it must also cope with an object
// that novo abandoned half way, where some names are still 0.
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
    texs.insert(texs.end(), spr_tex.begin(), spr_tex.end());
    for (const auto& [k, t] : dissolve)
        texs.push_back(t);
    // A 0 here marks something never created, such as an effect texture whose image never arrived.
    std::erase(texs, 0u);
    if (!texs.empty()) gl.DeleteTextures(static_cast<GLsizei>(texs.size()), texs.data());
    if (stream) gl.DeleteBuffers(1, &stream);
    for (GLuint p : {mundo[0].program, mundo[1].program, mundo[2].program, chara.program,
                     prog_fx.program, prog_cor, prog_fonte, prog_tex})
        if (p) gl.DeleteProgram(p);
}

} // namespace qz::gfx
