// Skinned characters on the GPU: the upload of a character model into a slot, the posed draw
// with per-chunk bone palettes, and the first-person pass.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <glm/gtc/type_ptr.hpp>

#include "base/clock.h"
#include "base/log.h"
#include "gfx/gpu.h"
#include "gfx/uteis.h"

namespace qz::gfx {

// Shared origin of the animation clock. The first chara_no_passo call with a loaded slot sets it,
// and emission phases then count from there, so all characters animate in step.
Instante T0;

// The first caller's time becomes the origin, and later calls only measure from it. With a first
// call at 12.5 the result is 0, at 14.0 it is 1.5, and a reading of 12.0 gives 0 instead of a
// negative time.
double Instante::desde(double agora) {
    std::call_once(once_, [&] {
        t_ = agora;
        pronto_.store(true, std::memory_order_release);
    });
    return agora > t_ ? agora - t_ : 0.0;
}

// The acquire load pairs with the release store in desde: once the flag reads true, t_ is fully
// written. Before the first desde call there is nothing to return.
std::optional<double> Instante::get() const {
    if (!pronto_.load(std::memory_order_acquire)) return std::nullopt;
    return t_;
}

namespace {

// std::from_chars skips no leading white space, and emissao rejects a piece with anything left
// over, so both ends are trimmed first. The result still points into the caller's text.
std::string_view apara(std::string_view s) {
    const auto ws = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && ws(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && ws(s.back()))
        s.remove_suffix(1);
    return s;
}

// Floor rounds downwards, so a negative input also lands in 0..1: -0.35 gives 0.65. The
// subtraction is done in double, before narrowing, to keep the fraction of a large time exact.
float fract(double x) {
    return static_cast<float>(x - std::floor(x));
}

constexpr GLsizei passo = static_cast<GLsizei>(chara::floats_vertice * sizeof(float));

// Position, normal, texture coordinates, palette indices and weights of the bound buffer.
void atributos_chara(const gl::Gl& gl) {
    gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, passo, desloc(0));
    gl.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, passo, desloc(12));
    gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, passo, desloc(24));
    gl.VertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, passo, desloc(32));
    gl.VertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, passo, desloc(48));
}

} // namespace

// Reads up to four comma-separated numbers by position. A piece that does not read leaves 0 in its
// place without shifting the others: "1, x, 0.5" gives 1, 0, 0.5, 0.
std::array<float, 4> emissao(std::string_view texto) {
    std::array<float, 4> r{};
    for (size_t i = 0; i < r.size() && !texto.empty(); ++i) {
        const size_t v = texto.find(',');
        const std::string_view peca = apara(texto.substr(0, v));
        // The last piece has no comma, and npos + 1 wraps to 0, which would read the same text
        // again; the empty view ends the loop instead.
        texto = v == std::string_view::npos ? std::string_view() : texto.substr(v + 1);
        float f = 0;
        const auto [fim, ec] = std::from_chars(peca.data(), peca.data() + peca.size(), f);
        // Only a whole, finite number reads: "inf" would turn the shader's maths into NaN.
        if (ec == std::errc{} && fim == peca.data() + peca.size() && std::isfinite(f)) r[i] = f;
    }
    return r;
}

// Textures go up first because the materials find them by image name, then one set of buffers per
// chunk. The returned slot is the position in charas and stays valid until apaga_charas empties
// the list.
uint32_t Gpu::load_chara(const chara::CharaData& c) {
    GChara g;
    std::unordered_map<std::string, GLuint> tex;
    for (const auto& [nome, img] : c.images) {
        const GLuint t = upload_tex(gl, img.w, img.h, img.px);
        g.texs.push_back(t);
        tex.emplace(nome, t);
    }
    auto nome = [&](const std::optional<std::string>& n) -> GLuint {
        if (!n) return 0;
        const auto it = tex.find(*n);
        return it == tex.end() ? 0 : it->second;
    };
    for (const scene::MatKey& k : c.batches) {
        GChara::Mat m;
        m.m.key = k;
        m.m.tex = nome(k.tex);
        // A missing base texture becomes the white one, so there is always something to sample. A
        // missing lux texture stays 0, which the draw reads as "none".
        if (m.m.tex == 0) m.m.tex = branca;
        m.m.lux = nome(k.lux);
        if (k.pair)
            if (const auto it = tex.find(k.pair->first); it != tex.end()) {
                m.emis = it->second;
                m.em = emissao(k.pair->second);
            }
        g.mats.push_back(std::move(m));
    }
    for (const chara::Chunk& k : c.chunks) {
        // An empty chunk gets no GL objects and no entry, so the number of chunks kept equals the
        // number of draw calls.
        if (k.indices.empty()) continue;
        // The builder keeps chunks within the palette; anything else is a broken upload.
        if (k.bones.size() > chara::max_ossos)
            fatal(fmt::format("chunk com {} ossos", k.bones.size()));
        GChara::Chunk r;
        r.ossos = k.bones;
        r.mat = k.batch;
        r.n_idx = static_cast<uint32_t>(
            std::min<size_t>(k.indices.size(), std::numeric_limits<GLsizei>::max()));
        if (vaos) {
            // Bound first, so the index buffer's binding below is recorded in it.
            gl.GenVertexArrays(1, &r.vao);
            nao_zero(r.vao);
            gl.BindVertexArray(r.vao);
        }
        gl.GenBuffers(1, &r.vbo);
        nao_zero(r.vbo);
        gl.BindBuffer(GL_ARRAY_BUFFER, r.vbo);
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(k.vertices.size() * sizeof(float)),
                      k.vertices.data(), GL_STATIC_DRAW);
        gl.GenBuffers(1, &r.ibo);
        nao_zero(r.ibo);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, r.ibo);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER,
                      static_cast<GLsizeiptr>(k.indices.size() * sizeof(uint16_t)),
                      k.indices.data(), GL_STATIC_DRAW);
        if (vaos) {
            // Each attribute pointer captures the array buffer bound at this moment, so the vertex
            // array remembers both the layout and the vertex buffer, and the draw only has to bind
            // it.
            atributos_chara(gl);
            for (GLuint a = 0; a < 5; ++a)
                gl.EnableVertexAttribArray(a);
            // The other passes keep using the default vertex array.
            gl.BindVertexArray(0);
        }
        g.chunks.push_back(std::move(r));
    }
    charas.push_back(std::move(g));
    return static_cast<uint32_t>(charas.size() - 1);
}

// Draws one character on its own. The remembered state is cleared first because other passes may
// have changed GL since it was recorded.
uint32_t Gpu::draw_chara(uint32_t slot, const glm::mat4& m, std::span<const glm::mat4> ossos) {
    chara_est_ = {};
    const uint32_t n = chara_no_passo(slot, m, ossos);
    chara_fim();
    return n;
}

// Ends a run of chara_no_passo calls: restores what the other passes count on, then forgets the
// remembered state so the next run sets everything again.
void Gpu::chara_fim() {
    EstadoChara& e = chara_est_;
    if (e.vao.value_or(0) != 0) gl.BindVertexArray(0);
    if (e.unidade && *e.unidade != GL_TEXTURE0) gl.ActiveTexture(GL_TEXTURE0);
    // The 2D and effect passes set their attributes on the default vertex array without 4.
    if (e.atributos) gl.DisableVertexAttribArray(4);
    e = {};
}

// Skips GL calls whose value chara_est_ already records. This holds only while nothing else
// touches that state, so callers clear it before the first character and call chara_fim after the
// last.
uint32_t Gpu::chara_no_passo(uint32_t slot, const glm::mat4& m, std::span<const glm::mat4> ossos) {
    if (slot >= charas.size()) return 0;
    const GChara& g = charas[slot];
    const CharaLocs& L = chara_locs;
    EstadoChara& e = chara_est_;
    if (!e.prog) gl.UseProgram(chara.program), e.prog = true;
    if (chara.uMvp && e.mvp != m) {
        gl.UniformMatrix4fv(*chara.uMvp, 1, GL_FALSE, glm::value_ptr(m));
        e.mvp = m;
    }
    const auto unidade = [&](GLenum u) {
        if (e.unidade != u) gl.ActiveTexture(u), e.unidade = u;
    };
    const auto liga_tex = [&](size_t u, GLuint t) {
        if (e.tex[u] == t) return;
        unidade(GL_TEXTURE0 + static_cast<GLenum>(u));
        gl.BindTexture(GL_TEXTURE_2D, t);
        e.tex[u] = t;
    };
    const double t = T0.desde(clock::mono());
    std::array<glm::vec4, 3 * chara::max_ossos> pal;
    for (const GChara::Chunk& k : g.chunks) {
        if (k.mat >= g.mats.size()) fatal(fmt::format("material {} de {}", k.mat, g.mats.size()));
        if (k.ossos.size() > chara::max_ossos)
            fatal(fmt::format("chunk com {} ossos", k.ossos.size()));
        const GChara::Mat& mt = g.mats[k.mat];
        liga_tex(0, mt.m.tex);
        const auto& rgb = mt.m.key.rgb;
        // The material's colour is in thousandths: a tint of 1.0 with a component of 500 gives
        // 0.5.
        const glm::vec3 cor(tinta.r * rgb[0] / 1000.0f, tinta.g * rgb[1] / 1000.0f,
                            tinta.b * rgb[2] / 1000.0f);
        if (chara.uColor && e.cor != cor) gl.Uniform3f(*chara.uColor, cor.r, cor.g, cor.b);
        e.cor = cor;
        const float atest = mt.m.key.alpha ? 0.4f : -1.0f;
        if (chara.uAtest && e.atest != atest) gl.Uniform1f(*chara.uAtest, atest);
        e.atest = atest;
        if (mt.m.lux) liga_tex(1, mt.m.lux);
        // Without a lux texture, unit 1 keeps whatever an earlier material bound there, so this
        // switch has to go to 0.
        const float ch = mt.m.lux ? 1.0f : 0.0f;
        if (L.uCh && e.ch != ch) gl.Uniform1f(*L.uCh, ch);
        e.ch = ch;
        if (mt.emis) {
            unidade(GL_TEXTURE4);
            gl.BindTexture(GL_TEXTURE_2D, mt.emis);
            // Only the fractional phase is sent, which keeps the values small however long the
            // game runs: after 10 s a speed of 0.25 gives 2.5, sent as 0.5. The hue phase becomes
            // an angle in radians.
            const auto& [u, v, hue, onda] = mt.em;
            if (L.uEm)
                gl.Uniform4f(*L.uEm, fract(t * u), fract(t * v), fract(t * hue) * 6.2831855f,
                             fract(t * onda));
            if (L.uEmP) gl.Uniform4f(*L.uEmP, hue, onda, fract(t * onda * -0.35), 1.0f);
            e.sem_emissao = false;
        } else if (L.uEmP && !e.sem_emissao) {
            gl.Uniform4f(*L.uEmP, 0, 0, 0, 0);
            e.sem_emissao = true;
        }
        const int cull = mt.m.key.cull == 3 ? GL_FRONT : mt.m.key.cull == 2 ? GL_BACK : 0;
        if (e.cull != cull) {
            if (cull) {
                // Culling is switched on only when it was off or not yet known; going from front
                // to back needs just the CullFace call.
                if (e.cull.value_or(0) == 0) gl.Enable(GL_CULL_FACE);
                gl.CullFace(static_cast<GLenum>(cull));
            } else {
                gl.Disable(GL_CULL_FACE);
            }
            e.cull = cull;
        }
        // A chunk without bones still sends one matrix, that of bone 0, so the palette is never
        // empty.
        const size_t n = std::max<size_t>(k.ossos.size(), 1);
        for (size_t j = 0; j < n; ++j) {
            const uint16_t b = j < k.ossos.size() ? k.ossos[j] : 0;
            // With no matrices the model is drawn unposed; a bone number past the end of the list
            // falls back to matrix 0.
            const glm::mat4 B = ossos.empty() ? glm::mat4(1.0f) : ossos[b < ossos.size() ? b : 0];
            // glm indexes by column first, so this gathers the upper three rows, with the
            // translation in w. A move by 5 along x gives (1, 0, 0, 5) as the first row; the
            // fourth row is not sent.
            for (int r = 0; r < 3; ++r)
                pal[3 * j + r] = glm::vec4(B[0][r], B[1][r], B[2][r], B[3][r]);
        }
        if (L.uB) gl.Uniform4fv(*L.uB, static_cast<GLsizei>(3 * n), glm::value_ptr(pal[0]));
        if (k.vao) {
            if (e.vao != k.vao) gl.BindVertexArray(k.vao), e.vao = k.vao;
        } else {
            // The 2D and effect passes turn attribute 3 off; the palette indices live there.
            if (!e.atributos) {
                for (GLuint a = 0; a < 5; ++a)
                    gl.EnableVertexAttribArray(a);
                e.atributos = true;
            }
            gl.BindBuffer(GL_ARRAY_BUFFER, k.vbo);
            gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, k.ibo);
            atributos_chara(gl);
        }
        gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(k.n_idx), GL_UNSIGNED_SHORT, nullptr);
    }
    return static_cast<uint32_t>(g.chunks.size());
}

// Clears the depth left by the world so that it cannot hide these figures. Depth writing goes on
// first, because the mask also applies to the clear.
void Gpu::fp(const glm::mat4& m, std::span<const Figura> lista, size_t n, bool espelho) {
    gl.DepthMask(GL_TRUE);
    gl.Clear(GL_DEPTH_BUFFER_BIT);
    gl.Enable(GL_DEPTH_TEST);
    // A mirroring matrix reverses the winding of every triangle, so the front face is swapped for
    // this pass to keep culling the right sides.
    if (espelho) gl.FrontFace(GL_CW);
    const size_t k = std::min({n, lista.size(), size_t{3}});
    chara_est_ = {};
    for (size_t i = 0; i < k; ++i)
        draws += chara_no_passo(lista[i].slot, m, lista[i].ossos);
    chara_fim();
    if (espelho) gl.FrontFace(GL_CCW);
}

} // namespace qz::gfx
