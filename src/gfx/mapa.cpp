// Textures, the map's batches and materials (their upload and replacement), and the map pass.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "base/log.h"
#include "gfx/gpu.h"
#include "gfx/uteis.h"

namespace qz::gfx {

namespace {

// The stride that `atributos` hands to GL. The four attributes read there end at byte 40 (offset
// 32 plus two floats), so a scene vertex must hold at least ten floats, in that order.
constexpr GLsizei passo_vertice = static_cast<GLsizei>(scene::floats_vertice * sizeof(float));

// A power of two has a single bit set, so clearing its lowest set bit leaves zero: 8 & 7 is 0,
// while 6 & 5 is 4. Zero would pass that test too and is ruled out first.
bool pot(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

glm::vec3 centro(const GBatch& b) {
    return (b.min + b.max) * 0.5f;
}

} // namespace

// The texture is bound on whichever unit is active, replacing what was there, and the caller owns
// the returned name.
GLuint upload_tex(const gl::Gl& gl, uint32_t w, uint32_t h, std::span<const uint8_t> px) {
    GLuint t = 0;
    gl.GenTextures(1, &t);
    nao_zero(t);
    gl.BindTexture(GL_TEXTURE_2D, t);
    // GL takes signed sizes, so larger ones are clamped before the casts, which could otherwise
    // turn negative. The clamp also keeps the 64-bit product below from wrapping: (2^31 - 1)^2 * 4
    // is still under 2^64.
    constexpr uint32_t lado_max = std::numeric_limits<GLsizei>::max();
    const uint32_t gw = std::min(w, lado_max), gh = std::min(h, lado_max);
    // A pixel buffer shorter than the size says would be read past its end: allocate the
    // texture without contents instead.
    const bool cabe = uint64_t{gw} * gh * 4 <= px.size();
    if (!cabe) log("textura: {}x{} com {} bytes", w, h, px.size());
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(gw), static_cast<GLsizei>(gh), 0,
                  GL_RGBA, GL_UNSIGNED_BYTE, cabe ? px.data() : nullptr);
    // GL ES 2 treats a texture of any other size as incomplete if it repeats or uses a mipmap
    // filter. The default minifying filter is a mipmap one and the default wrap is repeat, so the
    // other branch has to set all three parameters itself.
    if (pot(w) && pot(h)) {
        gl.GenerateMipmap(GL_TEXTURE_2D);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    } else {
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return t;
}

// The entry points are tested as well as the version, because a true answer commits
// `upload_batches`, `draw_list` and `troca_batches` to creating, binding and deleting these
// objects.
bool com_vaos(const gl::Gl& gl) {
    return gl.es && gl.major >= 3 && gl.GenVertexArrays.p && gl.BindVertexArray.p &&
           gl.DeleteVertexArrays.p;
}

namespace {

// The map's vertex layout: position, normal, uv, lightmap uv.
void atributos(const gl::Gl& gl) {
    // Each pointer refers to the buffer bound to GL_ARRAY_BUFFER at the moment of the call, so the
    // batch's vertex buffer must be bound before this function runs. The offsets add up the fields
    // before: 3 floats are 12 bytes, 6 are 24, 8 are 32.
    gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, passo_vertice, desloc(0));
    gl.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, passo_vertice, desloc(12));
    gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, passo_vertice, desloc(24));
    gl.VertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, passo_vertice, desloc(32));
}

} // namespace

// Batches without indices are left out, so positions in the result can differ from those in
// `batches`. The caller owns the GL objects; `troca_batches` is what deletes them once they are in
// a list of the Gpu.
std::vector<GBatch> upload_batches(const gl::Gl& gl, std::span<const scene::Batch> batches,
                                   bool vaos) {
    std::vector<GBatch> r;
    r.reserve(batches.size());
    for (const scene::Batch& b : batches) {
        if (b.idx.empty()) continue;
        GBatch g;
        g.mat = b.mat;
        // The draw call takes a signed count, so the number is capped to what its cast in
        // `draw_list` can hold.
        g.n_idx = static_cast<uint32_t>(
            std::min<size_t>(b.idx.size(), std::numeric_limits<GLsizei>::max()));
        g.min = b.min;
        g.max = b.max;
        g.cd = b.cd;
        g.gate = b.gate;
        if (vaos) {
            // Bound first, so the index buffer's binding below is recorded in it.
            gl.GenVertexArrays(1, &g.vao);
            nao_zero(g.vao);
            gl.BindVertexArray(g.vao);
        }
        gl.GenBuffers(1, &g.vbo);
        nao_zero(g.vbo);
        // This binding is not itself part of a vertex array object: it is captured by the pointer
        // calls in `atributos`, so it has to stay in place until then.
        gl.BindBuffer(GL_ARRAY_BUFFER, g.vbo);
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(b.verts.size() * sizeof(float)),
                      b.verts.data(), GL_STATIC_DRAW);
        gl.GenBuffers(1, &g.ibo);
        nao_zero(g.ibo);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER,
                      static_cast<GLsizeiptr>(b.idx.size() * sizeof(uint16_t)), b.idx.data(),
                      GL_STATIC_DRAW);
        // A new vertex array starts with every attribute disabled, so the four are switched on
        // inside it. Without one, `mapa` enables them on the default vertex array and `draw_list`
        // sets the pointers at each draw.
        if (vaos) {
            atributos(gl);
            for (GLuint a = 0; a < 4; ++a)
                gl.EnableVertexAttribArray(a);
            // The other passes keep using the default vertex array.
            gl.BindVertexArray(0);
        }
        r.push_back(g);
    }
    return r;
}

// Each batch is compared with the last one of the result only, so materials A, A, B, A give three
// batches, not two. That is what keeps the triangle order.
std::vector<scene::Batch> junta_seguidos(std::span<const scene::Batch> bs) {
    std::vector<scene::Batch> r;
    for (const scene::Batch& b : bs) {
        if (b.idx.empty()) continue;
        scene::Batch* u = r.empty() ? nullptr : &r.back();
        // Vertices already in the open batch, which is also the shift for the indices appended to
        // it. Indices reach 65535, so 65536 vertices fit: with a base of 60000, a batch of 5536 is
        // still joined and one of 5537 starts a new batch.
        const size_t base = u ? u->vertices() : 0;
        if (!u || u->mat != b.mat || u->gate != b.gate || u->cd != b.cd ||
            base + b.vertices() > size_t{std::numeric_limits<uint16_t>::max()} + 1) {
            // A copy, so later joins grow the result and leave the input untouched. A batch that
            // exceeds the limit by itself also comes through here, unchanged.
            r.push_back(b);
            continue;
        }
        u->verts.insert(u->verts.end(), b.verts.begin(), b.verts.end());
        u->idx.reserve(u->idx.size() + b.idx.size());
        // Index 2 of a batch appended after 100 vertices becomes 102. The limit tested above keeps
        // the sum within 16 bits as long as each index is below its own batch's vertex count.
        for (const uint16_t i : b.idx)
            u->idx.push_back(static_cast<uint16_t>(base + i));
        u->min = glm::min(u->min, b.min);
        u->max = glm::max(u->max, b.max);
    }
    return r;
}

// Several materials can name the same texture, so the names are sorted to bring equal ones
// together and then reduced to one each. The white texture belongs to the Gpu and must outlive the
// map, hence its exclusion.
std::vector<GLuint> Gpu::texturas_do_mapa() const {
    std::vector<GLuint> r;
    for (const GMat& m : mats) {
        if (m.tex && m.tex != branca) r.push_back(m.tex);
        if (m.lux) r.push_back(m.lux);
    }
    std::ranges::sort(r);
    const auto [fim, _] = std::ranges::unique(r);
    r.erase(fim, r.end());
    return r;
}

std::vector<uint32_t> Gpu::sobe(const Subida& s) {
    // With an infinite time budget only the byte limit can end a call early, so the loop repeats
    // until the last step is done. Sprites come afterwards, since the steps do not handle them.
    Progresso p;
    while (!sobe_parte(s, p, std::numeric_limits<double>::infinity())) {
    }
    if (s.soltar.empty() && s.sprites.empty()) return {};
    return sobe_sprites(s.soltar, s.sprites);
}

bool Gpu::sobe_parte(const Subida& s, Progresso& p, double orcamento) {
    // The frame's own processor time is what the budget shares out, not the game's clock.
    using Relogio = std::chrono::steady_clock;
    const Relogio::time_point t0 = Relogio::now();
    // Counted afresh in each call and tested after the step, so one step is run even with a zero
    // budget, and either limit can be overrun by one step. A 1024 x 1024 texture counts 5592405
    // bytes, under the 6291456 allowed, so another step may follow it.
    uint64_t bytes = 0;
    while (!p.feita()) {
        bytes += passo_subida(s, p);
        if (bytes >= bytes_por_parte ||
            std::chrono::duration<double>(Relogio::now() - t0).count() >= orcamento)
            break;
    }
    return p.feita();
}

// A state machine: `p.fase` is the phase and `p.i` the next item within it. With a map the phases
// run in the order listed; without one, the first goes straight to the models. Steps that only
// close a phase return 0 and so use up none of the byte limit.
uint64_t Gpu::passo_subida(const Subida& s, Progresso& p) {
    enum : uint8_t { Inicio, Texturas, Batches, Ceu, Modelos, Feita };
    const auto proxima = [&](uint8_t f) {
        p.fase = f;
        p.i = 0;
    };
    switch (p.fase) {
    case Inicio:
        if (s.fonte) set_font(*s.fonte);
        if (s.mapa) {
            // The previous map's textures go with its materials (a long session of matches
            // would otherwise keep every map's images on the GPU), and so do those of an upload
            // dropped half-way.
            std::vector<GLuint> velhas = texturas_do_mapa();
            for (const auto& [nome, t] : tex_novas)
                velhas.push_back(t);
            tex_novas.clear();
            if (!velhas.empty())
                gl.DeleteTextures(static_cast<GLsizei>(velhas.size()), velhas.data());
            // Materials and batches are emptied in the same step, because a frame may be drawn
            // between two parts and `draw_list` calls `fatal` for a batch whose material index is
            // out of range. For the same reason the new materials are complete before the first
            // new batch goes in.
            mats.clear();
            troca_batches(false, {});
            troca_batches(true, {});
        }
        // The previous match's models go: a session of matches would otherwise keep them all.
        if (s.modelos) apaga_charas();
        proxima(s.mapa ? Texturas : Modelos);
        return 0;
    case Texturas: {
        const auto* imgs = s.mapa->imagens;
        // The closing step of the phase: with all images handled, or none given, the material keys
        // are resolved to texture names.
        if (!imgs || p.i >= imgs->size()) {
            const Mapa& m = *s.mapa;
            auto de = [&](const std::optional<std::string>& k) -> GLuint {
                if (!k) return 0;
                auto it = tex_novas.find(*k);
                return it == tex_novas.end() ? 0 : it->second;
            };
            mats.reserve(m.mats.size());
            // One entry per key, in order, even when its image is missing, because batches refer
            // to materials by position. A missing base image becomes the white texture; a missing
            // lightmap stays 0, which makes `draw_list` choose the program lit per vertex.
            for (const scene::MatKey& k : m.mats) {
                const GLuint t = de(k.tex);
                mats.push_back({k, t ? t : branca, de(k.lux)});
            }
            tex_novas.clear();
            proxima(Batches);
            return 0;
        }
        // The images are not changed while they are uploaded, so their order holds.
        const auto& [nome, img] = *std::next(imgs->begin(), static_cast<ptrdiff_t>(p.i++));
        // An empty image or one with too few bytes is left out of `tex_novas`, so materials naming
        // it fall back as they do for an absent one.
        if (!img.w || !img.h || uint64_t{img.w} * img.h * 4 > img.px.size()) return 0;
        const auto [it, novo] = tex_novas.emplace(nome, 0);
        if (!novo) gl.DeleteTextures(1, &it->second);
        it->second = upload_tex(gl, img.w, img.h, img.px);
        // With its mipmaps, a third more.
        return uint64_t{img.w} * img.h * 4 * 4 / 3;
    }
    case Batches: {
        const std::span<const scene::Batch> bs = s.mapa->batches;
        if (p.i >= bs.size()) {
            proxima(Ceu);
            return 0;
        }
        // The span holds a single batch, so the loop appends one entry, or none when the batch has
        // no indices.
        const scene::Batch& b = bs[p.i++];
        for (GBatch& g : upload_batches(gl, {&b, 1}, vaos))
            batches.push_back(g);
        return b.verts.size() * sizeof(float) + b.idx.size() * sizeof(uint16_t);
    }
    case Ceu:
        // The sky is cut in cells like the world; drawn whole, it is one batch per material.
        troca_batches(true, upload_batches(gl, junta_seguidos(s.mapa->sky), vaos));
        proxima(Modelos);
        return 0;
    case Modelos: {
        if (!s.modelos || p.i >= s.modelos->size()) {
            proxima(Feita);
            return 0;
        }
        const chara::CharaData* m = (*s.modelos)[p.i++];
        if (!m) return 0;
        load_chara(*m);
        // A model is uploaded whole, so its bytes are added up after the fact; they can only stop
        // further steps in this call.
        uint64_t n = 0;
        for (const auto& [nome, img] : m->images)
            n += img.px.size();
        for (const chara::Chunk& k : m->chunks)
            n += k.vertices.size() * sizeof(float) + k.indices.size() * sizeof(uint16_t);
        return n;
    }
    default:
        return 0;
    }
}

// For each plane only the corner farthest along its normal is tested: if that one is behind, the
// whole box is. With plane (1, 0, 0, -5), a box reaching x = 4 gives -1 and is rejected, one
// reaching x = 6 gives 1 and stays. A box outside near a corner of the view can still pass, which
// costs a draw but loses nothing.
bool visible(const std::array<glm::vec4, 6>& planos, const glm::vec3& mn, const glm::vec3& mx) {
    for (const glm::vec4& p : planos) {
        const float x = p.x >= 0 ? mx.x : mn.x;
        const float y = p.y >= 0 ? mx.y : mn.y;
        const float z = p.z >= 0 ? mx.z : mn.z;
        if (p.x * x + p.y * y + p.z * z + p.w < 0) return false;
    }
    return true;
}

bool gate_ok(uint32_t gate, std::span<const uint8_t> estados) {
    if (gate == 0) return true;
    // A gate packs object and state as object * 256 + state + 1, the 1 leaving 0 free for
    // "always". Gate 259 gives k = 1 and v = 2: shown while object 1 is in state 2.
    const uint32_t k = (gate - 1) / 256, v = (gate - 1) % 256;
    if (k >= estados.size()) return v == 0;
    return estados[k] == v;
}

void Gpu::troca_batches(bool ceu, std::vector<GBatch> novos) {
    std::vector<GBatch>& lista = ceu ? sky : batches;
    for (const GBatch& b : lista) {
        // The test is needed on GL ES 2, where batches have no vertex array and the delete
        // function may not exist.
        if (b.vao) gl.DeleteVertexArrays(1, &b.vao);
        gl.DeleteBuffers(1, &b.vbo);
        gl.DeleteBuffers(1, &b.ibo);
    }
    lista = std::move(novos);
}

uint32_t Gpu::draw_list(std::span<const uint32_t> lista, bool ceu, const glm::mat4& m) {
    const std::vector<GBatch>& bs = ceu ? sky : batches;
    // What this call has set so far (nothing is known of the state before it): a material
    // change sends only what differs from the previous one, leaving the same state behind.
    struct Uniformes {
        // Uniform values belong to their program and survive a switch to another, so they are
        // remembered per program: going from 0 to 1 and back to 0 with the same colour sends
        // nothing again.
        bool tem = false;
        std::array<uint16_t, 3> rgb{};
        bool alpha = false;
    };
    std::array<Uniformes, 3> ja{};
    int prog_ant = -1;
    size_t mat_ant = std::numeric_limits<size_t>::max();
    std::optional<GLenum> unidade;
    // An empty optional means unknown, which differs from a known 0, so the first use of a unit
    // always binds.
    std::array<std::optional<GLuint>, 2> tex_ant;
    std::optional<int> cull_ant; // 0 off, else the face culled
    bool vao_ligado = false;
    const auto liga_tex = [&](int u, GLuint t) {
        if (tex_ant[static_cast<size_t>(u)] == t) return;
        const GLenum alvo = GL_TEXTURE0 + static_cast<GLenum>(u);
        if (unidade != alvo) gl.ActiveTexture(alvo), unidade = alvo;
        gl.BindTexture(GL_TEXTURE_2D, t);
        tex_ant[static_cast<size_t>(u)] = t;
    };
    for (uint32_t i : lista) {
        if (i >= bs.size()) fatal(fmt::format("batch {} de {}", i, bs.size()));
        const GBatch& b = bs[i];
        if (b.mat >= mats.size()) fatal(fmt::format("material {} de {}", b.mat, mats.size()));
        const GMat& mt = mats[b.mat];
        // The sky uses its own program even when its material has a lightmap.
        const int prog = ceu ? 2 : (mt.lux ? 0 : 1);
        const GProg& p = mundo[static_cast<size_t>(prog)];
        const bool troca_prog = prog != prog_ant;
        if (troca_prog) {
            gl.UseProgram(p.program);
            if (p.uMvp) gl.UniformMatrix4fv(*p.uMvp, 1, GL_FALSE, glm::value_ptr(m));
        }
        if (troca_prog || b.mat != mat_ant) {
            liga_tex(0, mt.tex);
            if (mt.lux) liga_tex(1, mt.lux);
            // The unit left active is the one the material's last texture went to.
            const GLenum fim = mt.lux ? GL_TEXTURE1 : GL_TEXTURE0;
            if (unidade != fim) gl.ActiveTexture(fim), unidade = fim;
            Uniformes& u = ja[static_cast<size_t>(prog)];
            const auto& rgb = mt.key.rgb;
            // The key holds colours in thousandths: 500 is sent as 0.5.
            if (p.uColor && !(u.tem && u.rgb == rgb))
                gl.Uniform3f(*p.uColor, rgb[0] / 1000.0f, rgb[1] / 1000.0f, rgb[2] / 1000.0f);
            // Materials marked `alpha` get 0.4; the others get -1.0, below the 0 to 1 range of a
            // texture's alpha.
            if (p.uAtest && !(u.tem && u.alpha == mt.key.alpha))
                gl.Uniform1f(*p.uAtest, mt.key.alpha ? 0.4f : -1.0f);
            u = {true, rgb, mt.key.alpha};
            // Values 0 and 2 cull back faces, 3 culls front faces, and any other value draws both
            // sides. The last material's setting stays in force after the call.
            const int cull = (mt.key.cull == 0 || mt.key.cull == 2 || mt.key.cull == 3)
                                 ? (mt.key.cull == 3 ? GL_FRONT : GL_BACK)
                                 : 0;
            if (cull_ant != cull) {
                if (cull) {
                    // Enabling is needed only when culling was off or unknown; going from back to
                    // front faces sends just the new face.
                    if (cull_ant.value_or(0) == 0) gl.Enable(GL_CULL_FACE);
                    gl.CullFace(static_cast<GLenum>(cull));
                } else {
                    gl.Disable(GL_CULL_FACE);
                }
                cull_ant = cull;
            }
        }
        prog_ant = prog;
        mat_ant = b.mat;
        if (b.vao) {
            gl.BindVertexArray(b.vao);
            vao_ligado = true;
        } else {
            // Pointers set while a batch's vertex array is bound would be written into that
            // object, so the default one comes back first.
            if (vao_ligado) gl.BindVertexArray(0), vao_ligado = false;
            gl.BindBuffer(GL_ARRAY_BUFFER, b.vbo);
            gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ibo);
            atributos(gl);
        }
        gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.n_idx), GL_UNSIGNED_SHORT, nullptr);
    }
    // The passes after this one set their attributes on the default vertex array.
    if (vao_ligado) gl.BindVertexArray(0);
    return static_cast<uint32_t>(lista.size());
}

void Gpu::mapa(int w, int h, const Camera& camera, std::span<const uint8_t> quebras,
               std::span<const Figura> figuras, std::span<const GExtra> extras) {
    draws = 0;
    const glm::vec3& cam = camera.pos;
    const glm::mat4& view = camera.view;
    const glm::mat4& proj = camera.proj;
    gl.Viewport(0, 0, w, h);
    gl.ClearColor(0.45f, 0.55f, 0.65f, 1.0f);
    // Clearing obeys the depth mask, so writing must be on or the old depths would stay.
    gl.DepthMask(GL_TRUE);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (GLuint a = 0; a < 4; ++a)
        gl.EnableVertexAttribArray(a);
    // With the depth test off nothing is written to the depth buffer either, so everything drawn
    // later covers the sky whatever its distance.
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_BLEND);

    // The sky travels with the camera, so it never comes nearer.
    if (!sky.empty()) {
        lista_ceu_.resize(sky.size());
        for (uint32_t i = 0; i < lista_ceu_.size(); ++i)
            lista_ceu_[i] = i;
        // Moving the sky to the eye cancels the translation of the view, leaving only its
        // rotation.
        draws += draw_list(lista_ceu_, true, proj * view * glm::translate(glm::mat4(1.0f), cam));
    }

    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LEQUAL);

    const glm::mat4 P = proj * view;
    // glm indexes by column first, so this gathers row i. A point is in view when -w <= x <= w,
    // and likewise for y and z; w + x >= 0 is row 3 plus row 0, and so on. The planes are not
    // normalised, which is enough because `visible` looks only at the sign.
    auto linha = [&](int i) { return glm::vec4(P[0][i], P[1][i], P[2][i], P[3][i]); };
    const std::array<glm::vec4, 6> planos = {linha(3) + linha(0), linha(3) - linha(0),
                                             linha(3) + linha(1), linha(3) - linha(1),
                                             linha(3) + linha(2), linha(3) - linha(2)};

    std::vector<uint32_t>& opacos = opacos_;
    std::vector<uint32_t>& misturados = misturados_;
    opacos.clear();
    misturados.clear();
    for (uint32_t i = 0; i < batches.size(); ++i) {
        const GBatch& b = batches[i];
        if (!visible(planos, b.min, b.max) || !gate_ok(b.gate, quebras)) continue;
        // Centre and half diagonal: a big batch stays while any of it may be within reach.
        if (b.cd > 0 && glm::length(cam - centro(b)) > b.cd + 0.5f * glm::length(b.max - b.min))
            continue;
        // Checked here as well as in `draw_list`, since the material is read just below to choose
        // the list.
        if (b.mat >= mats.size()) fatal(fmt::format("material {} de {}", b.mat, mats.size()));
        (mats[b.mat].key.blend ? misturados : opacos).push_back(i);
    }
    // Both lists were built in batch order, so the batch index as the last key gives the order
    // a stable sort would, without the stable sort's buffer allocated every frame.
    std::ranges::sort(opacos, [&](uint32_t a, uint32_t b) {
        // Bringing equal materials together lets `draw_list` skip their state changes. Opaque
        // batches can be reordered like this because the depth test decides what is seen.
        return batches[a].mat != batches[b].mat ? batches[a].mat < batches[b].mat : a < b;
    });
    // A NaN distance (a camera gone bad) counts as the farthest, so the order stays strict.
    auto dist2 = [&](uint32_t i) {
        const glm::vec3 d = cam - centro(batches[i]);
        // The square orders distances just as well and saves a root.
        const float r = glm::dot(d, d);
        return std::isnan(r) ? std::numeric_limits<float>::infinity() : r;
    };
    std::ranges::sort(misturados, [&](uint32_t a, uint32_t b) {
        const float da = dist2(a), db = dist2(b);
        // Farther first, so that nearer panes blend over what lies behind them: squared distance 9
        // is drawn before 4.
        return da != db ? da > db : a < b;
    });

    draws += draw_list(opacos, false, P);

    // The map draws have changed program, textures and culling since the state was last recorded,
    // so the first figure must assume nothing; the following ones build on what it leaves.
    chara_est_ = {};
    for (uint32_t i = 0; i < figuras.size(); ++i) {
        const Figura& f = figuras[i];
        // Records refer to figures by position in the list; if two share a key, the first one is
        // used.
        const auto ex = std::ranges::find(extras, i, &GExtra::key);
        if (ex == extras.end()) {
            draws += chara_no_passo(f.slot, P, f.ossos);
            continue;
        }
        const CharaLocs& L = chara_locs;
        // Uniform calls act on the current program, so it must be in use before the dissolve
        // values are sent.
        gl.UseProgram(chara.program);
        auto tex_de = [&](uint64_t k) {
            const auto it = dissolve.find(k);
            return it == dissolve.end() ? 0u : it->second;
        };
        gl.ActiveTexture(GL_TEXTURE2);
        gl.BindTexture(GL_TEXTURE_2D, tex_de(ex->ruido));
        gl.ActiveTexture(GL_TEXTURE3);
        gl.BindTexture(GL_TEXTURE_2D, tex_de(ex->padrao));
        // `chara_est_` follows units 0 and 1 only. Returning to unit 0 and recording it below,
        // along with the program, keeps the rest of the remembered state true, so it need not be
        // reset.
        gl.ActiveTexture(GL_TEXTURE0);
        if (L.uDis) gl.Uniform4f(*L.uDis, ex->limiar, ex->borda, ex->deslocamento, ex->mistura);
        if (L.uDisV) gl.Uniform4f(*L.uDisV, ex->fluxo.x, ex->fluxo.y, 1.0f, 0.0f);
        if (L.uDisC) gl.Uniform4f(*L.uDisC, ex->cor.r, ex->cor.g, ex->cor.b, ex->cor.a);
        if (L.uDisTn) gl.Uniform3f(*L.uDisTn, ex->tinta.r, ex->tinta.g, ex->tinta.b);
        chara_est_.prog = true;
        chara_est_.unidade = GL_TEXTURE0;
        draws += chara_no_passo(f.slot, P, f.ossos);
        // Uniforms outlast the draw: without these zeros, which also undo the 1.0 sent in z, the
        // next figure without a record would inherit this one's values.
        if (L.uDisV) gl.Uniform4f(*L.uDisV, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    // This must precede the enable below, which acts on the bound vertex array: it has to reach
    // the default one, not a character's.
    chara_fim();

    // The effect and 2D passes turn the lightmap attribute off.
    gl.EnableVertexAttribArray(3);

    if (!misturados.empty()) {
        gl.Enable(GL_BLEND);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Panes are still hidden by nearer opaque surfaces but leave no depth of their own, so
        // they do not hide one another.
        gl.DepthMask(GL_FALSE);
        // Glass tints the picture, never its alpha: the host shows the drawable as an opaque
        // layer, and a pane must not leave a hole in it.
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        draws += draw_list(misturados, false, P);
        // The masks are restored because later passes and the next frame's clear obey them.
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.DepthMask(GL_TRUE);
        gl.Disable(GL_BLEND);
    }
}

} // namespace qz::gfx
