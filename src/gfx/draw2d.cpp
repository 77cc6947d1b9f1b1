// The 2D passes: coloured rectangles and dots, sprite quads, ready vertex lists and text, all
// through the one stream buffer; and the font texture.
#include <algorithm>
#include <climits>

#include "base/log.h"
#include "gfx/gpu.h"
#include "gfx/uteis.h"

namespace qz::gfx {

namespace {

constexpr GLsizei passo_2d = static_cast<GLsizei>(floats_2d * sizeof(float));
constexpr size_t floats_quad = 6 * floats_2d;

// A list longer than one draw can name is cut at whole quads: GL takes a signed count.
constexpr size_t max_quads = static_cast<size_t>(INT_MAX) / floats_quad;

// The six vertices of a quad: (left, top), (right, top), (right, bottom), (left, top),
// (right, bottom), (left, bottom); texture coordinates follow the corners.
void poe_quad(float* o, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
              float v1, float r, float g, float b, float a) {
    const float cantos[6][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x1, y1, u1, v1},
                                {x0, y0, u0, v0}, {x1, y1, u1, v1}, {x0, y1, u0, v1}};
    for (const auto& c : cantos) {
        *o++ = c[0];
        *o++ = c[1];
        *o++ = c[2];
        *o++ = c[3];
        *o++ = r;
        *o++ = g;
        *o++ = b;
        *o++ = a;
    }
}

void poe_tquads(std::vector<float>& v, std::span<const text::TQuad> quads) {
    const size_t n = std::min(quads.size(), max_quads);
    v.resize(n * floats_quad);
    float* o = v.data();
    for (size_t i = 0; i < n; ++i, o += floats_quad) {
        const text::TQuad& q = quads[i];
        poe_quad(o, q.x, q.y, q.x + q.w, q.y + q.h, q.u0, q.v0, q.u1, q.v1, q.r, q.g, q.b, q.a);
    }
}

} // namespace

// Blended over whatever is drawn, without depth or culling. The attributes 0 to 2 are enabled
// here too: a menu frame draws no world, and the world pass is what would enable them.
void Gpu::estado_2d(GLuint prog, int w, int h) {
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The interface tints the picture, never its alpha: the host shows the drawable as an
    // opaque layer, and a glyph's soft edge or a translucent panel must not leave a hole in it.
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    gl.UseProgram(prog);
    const GLint scr = gl.GetUniformLocation(prog, "uScr");
    if (scr >= 0) gl.Uniform2f(scr, static_cast<float>(w), static_cast<float>(h));
    for (GLuint a = 0; a < 3; ++a)
        gl.EnableVertexAttribArray(a);
}

void Gpu::envia_2d(std::span<const float> verts) {
    const size_t n_vert = std::min(verts.size() / floats_2d, max_quads * 6);
    gl.BindBuffer(GL_ARRAY_BUFFER, stream);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n_vert * floats_2d * sizeof(float)),
                  verts.data(), GL_STREAM_DRAW);
    gl.DisableVertexAttribArray(3);
    gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, passo_2d, desloc(0));
    gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, passo_2d, desloc(8));
    gl.VertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, passo_2d, desloc(16));
    gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(n_vert));
    gl.Disable(GL_BLEND);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    ++draws;
}

void Gpu::hud(int w, int h, std::span<const Quad> quads) {
    const size_t n = std::min(quads.size(), max_quads);
    verts2d_.resize(n * floats_quad);
    float* o = verts2d_.data();
    for (size_t i = 0; i < n; ++i, o += floats_quad) {
        const Quad& q = quads[i];
        // The colour program draws a dot where the coordinates span -1..1 and a solid
        // rectangle where they sit at -9.
        const float a = q.round ? -1.0f : -9.0f, b = q.round ? 1.0f : -9.0f;
        poe_quad(o, q.x, q.y, q.x + q.w, q.y + q.h, a, a, b, b, q.cor.r, q.cor.g, q.cor.b, q.cor.a);
    }
    estado_2d(prog_cor, w, h);
    envia_2d(verts2d_);
}

void Gpu::sprites(int w, int h, size_t spr, std::span<const text::TQuad> quads) {
    if (spr >= spr_tex.size()) return;
    poe_tquads(verts2d_, quads);
    draw_spr(w, h, spr, verts2d_);
}

void Gpu::draw_spr(int w, int h, size_t spr, std::span<const float> verts) {
    if (spr >= spr_tex.size() || spr_tex[spr] == 0) return;
    estado_2d(prog_tex, w, h);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, spr_tex[spr]);
    envia_2d(verts);
}

void Gpu::text(int w, int h, std::span<const text::TQuad> quads) {
    if (fonte == 0 || quads.empty()) return;
    poe_tquads(verts2d_, quads);
    estado_2d(prog_fonte, w, h);
    const GLint f = gl.GetUniformLocation(prog_fonte, "uFont");
    if (f >= 0) gl.Uniform1i(f, 0);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, fonte);
    envia_2d(verts2d_);
}

void Gpu::set_font(const text::Font& font) {
    if (fonte) gl.DeleteTextures(1, &fonte);
    fonte = 0;
    GLuint t = 0;
    gl.GenTextures(1, &t);
    fonte = nao_zero(t);
    // Unit 0, where the text pass samples it, so no other unit's binding is disturbed.
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, fonte);
    constexpr GLsizei lado = text::atlas_lado;
    // An atlas of another size would be read past its end: the texture is made empty instead.
    const bool cabe = font.atlas.size() == size_t{text::atlas_lado} * text::atlas_lado;
    if (!cabe) log("fonte: atlas com {} bytes", font.atlas.size());
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, lado, lado, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                  cabe ? font.atlas.data() : nullptr);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

bool Gpu::atualiza_fonte(text::Font& font) {
    if (!font.dirty) return false;
    font.dirty = false;
    set_font(font);
    return true;
}

} // namespace qz::gfx
