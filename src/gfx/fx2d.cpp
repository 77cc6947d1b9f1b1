// The effect pass: batches of coloured textured triangles in the world (particles, tracers,
// impacts), with their textures uploaded the first time a batch needs them.
#include <algorithm>
#include <climits>

#include <glm/gtc/type_ptr.hpp>

#include "gfx/gpu.h"
#include "gfx/uteis.h"
#include "media/fx.h"

namespace qz::gfx {

namespace {

constexpr GLsizei passo_fx = static_cast<GLsizei>(floats_fx * sizeof(float));

} // namespace

void Gpu::fx(const glm::mat4& vp, std::span<const LoteFx> lotes,
             std::span<const std::optional<scene::Img>> imagens) {
    if (lotes.empty()) return;
    gl.UseProgram(prog_fx.program);
    if (prog_fx.uMvp) gl.UniformMatrix4fv(*prog_fx.uMvp, 1, GL_FALSE, glm::value_ptr(vp));
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthMask(GL_FALSE);
    gl.Disable(GL_CULL_FACE);
    gl.Enable(GL_BLEND);
    // Effects tint the picture, never its alpha (the host shows the drawable as an opaque layer).
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    // Pulled towards the camera so impacts lying on a wall do not fight with it.
    gl.Enable(GL_POLYGON_OFFSET_FILL);
    gl.PolygonOffset(-4.0f, -4.0f);
    // A menu frame draws no world, which is what would enable these.
    for (GLuint a = 0; a < 3; ++a)
        gl.EnableVertexAttribArray(a);
    gl.DisableVertexAttribArray(3);
    gl.DisableVertexAttribArray(4);
    gl.BindBuffer(GL_ARRAY_BUFFER, stream);
    // Uploads below bind on the active unit: make it the one the program samples.
    gl.ActiveTexture(GL_TEXTURE0);

    for (const LoteFx& l : lotes) {
        // The texture number comes with the effect data: the list grows only as far as the
        // images it names, never to whatever number a batch carries.
        if (l.tex >= imagens.size()) continue;
        if (fx_tex.size() <= l.tex) fx_tex.resize(size_t{l.tex} + 1, 0);
        GLuint& t = fx_tex[l.tex];
        if (t == 0) {
            const std::optional<scene::Img>& im = imagens[l.tex];
            if (!im) continue; // not arrived yet: drawn from the frame it does
            t = upload_tex(gl, im->w, im->h, im->px);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            // Texture 0 is the smoke strip, which scrolls along u.
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                             l.tex == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        gl.BlendFunc(GL_SRC_ALPHA, l.aditivo ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        if (l.sem_prof)
            gl.Disable(GL_DEPTH_TEST);
        else
            gl.Enable(GL_DEPTH_TEST);
        gl.BindTexture(GL_TEXTURE_2D, t);
        const size_t n_vert =
            std::min(l.v.size() / floats_fx, static_cast<size_t>(INT_MAX) / floats_fx);
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n_vert * floats_fx * sizeof(float)),
                      l.v.data(), GL_STREAM_DRAW);
        gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, passo_fx, desloc(0));
        gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, passo_fx, desloc(12));
        gl.VertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, passo_fx, desloc(20));
        gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(n_vert));
        ++draws;
    }

    gl.Disable(GL_POLYGON_OFFSET_FILL);
    gl.Disable(GL_BLEND);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.DepthMask(GL_TRUE);
    gl.Enable(GL_DEPTH_TEST);
    gl.EnableVertexAttribArray(3);
}

} // namespace qz::gfx
