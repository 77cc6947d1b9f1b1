// The 2D, text and effect passes on the headless context: what they cover, what they leave,
// and the draw calls they count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "gfx/gpu.h"
#include "media/fx.h"
#include "support/fonte.h"
#include "support/gl.h"
#include "support/sonda.h"
#include "ui/text.h"

using namespace qz;

namespace {

using Cor = std::array<int, 4>;

// Opens the depth mask before clearing because glClear obeys it: with depth writes off, the depth
// values of an earlier draw would survive. The clear colour stays set in the context afterwards.
void limpa(const gl::Gl& gl, float r, float g, float b) {
    gl.ClearColor(r, g, b, 1.0f);
    gl.DepthMask(GL_TRUE);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Clamps, then rounds to the nearest byte, so 0.2 gives 51 and a value above 1 gives 255 instead
// of wrapping.
int n8(float v) {
    return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Source over destination as the passes blend (SRC_ALPHA, ONE_MINUS_SRC_ALPHA on the colour)
// over an opaque background, which stays opaque: the passes leave alpha alone.
Cor sobre(glm::vec3 fundo, glm::vec4 c) {
    // mix weighs the colour by its alpha and the background by the rest: green at alpha 0.5 over
    // 0.2 gives 0.5 + 0.1 = 0.6, or 153. Alpha 0 returns the background itself, which the tests
    // use as their empty colour.
    const glm::vec3 rgb = glm::mix(fundo, glm::vec3(c), c.a);
    return {n8(rgb.r), n8(rgb.g), n8(rgb.b), 255};
}

// Cubic ramp from 0 at e0 to 1 at e1, flat outside them. Needs e0 and e1 to differ, since their
// difference is the divisor. With 0.92 and 1.0, x = 0.96 gives t = 0.5 and a result of 0.5.
float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

GLboolean ligado(const gl::Gl& gl, GLenum cap) {
    return gl.IsEnabled(cap);
}

// For queries that return one value; a name that returns several would write past v. A query that
// fails leaves the 0 set here.
GLint inteiro(const gl::Gl& gl, GLenum nome) {
    GLint v = 0;
    gl.GetIntegerv(nome, &v);
    return v;
}

// An entry point the core's table does not carry, for looking at what the passes left.
template <class F> F funcao(const char* nome) {
    // The cast is unchecked, so F must match the real signature, GL_APIENTRY included. A name that
    // cannot be resolved throws here instead of crashing at the call.
    auto f = reinterpret_cast<F>(gl::busca_padrao(nome));
    if (!f) throw std::runtime_error(std::string("sem ") + nome);
    return f;
}

// Two triangles of effect vertices covering the clip-space rectangle (x0, y0)-(x1, y1) at z.
std::vector<float> quad_fx(float x0, float y0, float x1, float y1, float z, glm::vec4 c) {
    // Each row is x, y, u, v. The two corners on the diagonal are repeated because the list is
    // drawn without indices; with z and the colour added, a vertex takes 9 floats and the quad 54.
    const float cantos[6][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1},
                                {x0, y0, 0, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
    std::vector<float> v;
    for (const auto& k : cantos)
        v.insert(v.end(), {k[0], k[1], z, k[2], k[3], c.r, c.g, c.b, c.a});
    return v;
}

scene::Img solida(uint32_t w, uint32_t h, std::array<uint8_t, 4> c) {
    // Widening w to size_t first keeps the byte count from overflowing in 32 bits. The fill below
    // cycles through the four channels by i % 4.
    scene::Img im{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
    for (size_t i = 0; i < im.px.size(); ++i)
        im.px[i] = c[i % 4];
    return im;
}

} // namespace

TEST(Hud, RectangleIsSolidToItsEdgesAndTheDotFadesAtItsRim) {
    const gl::Gl& gl = test::gl_headless();
    auto g = gfx::Gpu::novo(gl);
    ASSERT_TRUE(g) << g.error();
    gfx::Sonda sonda{*g};
    constexpr int W = 64, H = 32;
    test::Fbo fb(gl, W, H);
    const glm::vec3 fundo(0.2f, 0.2f, 0.2f);
    limpa(gl, fundo.r, fundo.g, fundo.b);

    // Spans pixels 4 to 23 across and 6 to 15 down, far edges excluded, which are the bounds the
    // loops below walk. The last field chooses between a full rectangle and a round dot.
    const gfx::Quad ret{4, 6, 20, 10, {1, 0, 0, 1}, false};
    const gfx::Quad dot{36, 6, 20, 20, {0, 1, 0, 1}, true};
    const gfx::Quad quads[] = {ret, dot};
    g->hud(W, H, quads);
    // Both shapes must go out in a single draw, the round one included.
    EXPECT_EQ(sonda.draws(), 1u);
    const test::Rgba img = fb.read();

    const Cor vermelho = {255, 0, 0, 255}, vazio = sobre(fundo, glm::vec4(0));
    for (uint32_t y = 6; y < 16; ++y)
        for (uint32_t x = 4; x < 24; ++x)
            ASSERT_TRUE(test::cor_perto(img.at(x, y), vermelho)) << x << "," << y;
    // One pixel beyond each side: left, right, above, then below at both ends. A rectangle that is
    // shifted or one pixel too large shows up here.
    for (auto [x, y] : {std::pair{3u, 6u}, {24u, 6u}, {4u, 5u}, {4u, 16u}, {23u, 16u}})
        EXPECT_TRUE(test::cor_perto(img.at(x, y), vazio)) << x << "," << y;

    // Every pixel of the dot's box against the fragment maths at the pixel centre.
    int suaves = 0;
    for (uint32_t y = 6; y < 26; ++y)
        for (uint32_t x = 36; x < 56; ++x) {
            // Maps the pixel centre to -1..1 across the dot's box: x = 36 gives -1 + 2 * 0.5 / 20
            // = -0.95, and x = 45 gives -0.05.
            const glm::vec2 uv(-1.0f + 2.0f * (float(x) + 0.5f - dot.x) / dot.w,
                               -1.0f + 2.0f * (float(y) + 0.5f - dot.y) / dot.h);
            const float d = glm::length(uv);
            const float a = d > 1.0f ? 0.0f : 1.0f - smoothstep(0.92f, 1.0f, d);
            // Counts the pixels on the ramp, so that the check after the loops fails if the
            // sampled grid misses the soft rim and compares just solid and empty pixels.
            if (a > 0.05f && a < 0.95f) ++suaves;
            ASSERT_TRUE(test::cor_perto(img.at(x, y), sobre(fundo, glm::vec4(0, 1, 0, a)), 4))
                << x << "," << y << " d " << d;
        }
    EXPECT_GT(suaves, 8) << "the rim must hold partly covered pixels";
    EXPECT_TRUE(test::cor_perto(img.at(45, 15), {0, 255, 0, 255}));
    // At the box corner both coordinates are -0.95, a distance of about 1.34, well outside the
    // circle.
    EXPECT_TRUE(test::cor_perto(img.at(36, 6), vazio)) << "a dot, not its box";
    EXPECT_TRUE(test::cor_perto(img.at(56, 15), vazio));
    EXPECT_FALSE(ligado(gl, GL_BLEND));
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Text, GlyphsCoverWhatTheAtlasCovers) {
    const gl::Gl& gl = test::gl_headless();
    auto g = gfx::Gpu::novo(gl);
    ASSERT_TRUE(g) << g.error();
    gfx::Sonda sonda{*g};
    constexpr int W = 128, H = 64;
    test::Fbo fb(gl, W, H);
    limpa(gl, 0, 0, 0);

    text::Font font = test::font_principal();
    std::vector<text::TQuad> quads;
    const std::array<float, 4> cor = {1.0f, 0.8f, 0.2f, 1.0f};
    // At 40 px glyphs are drawn one texel to a pixel.
    text::layout(font, "HIx", cor, quads, 8, 4, text::glyph_px);
    // One quad per character of "HIx".
    ASSERT_EQ(quads.size(), 3u);

    // Nothing to draw with before the first font upload.
    g->text(W, H, quads);
    // The quads are ready, but without an atlas texture the call must skip the draw and leave the
    // counter alone.
    EXPECT_EQ(sonda.draws(), 0u);
    EXPECT_EQ(sonda.fonte(), 0u);

    ASSERT_TRUE(font.dirty) << "preloading marks the atlas changed";
    // The return value tells whether an upload took place. The upload clears the dirty flag, which
    // is why the second call has nothing to do.
    EXPECT_TRUE(g->atualiza_fonte(font));
    EXPECT_FALSE(font.dirty);
    EXPECT_FALSE(g->atualiza_fonte(font)) << "unchanged atlas, no upload";
    ASSERT_NE(sonda.fonte(), 0u);

    g->text(W, H, {});
    EXPECT_EQ(sonda.draws(), 0u) << "no quads, no draw";
    g->text(W, H, quads);
    EXPECT_EQ(sonda.draws(), 1u);
    const test::Rgba img = fb.read();

    // The text colour in bytes: 0.8 * 255 = 204 and 0.2 * 255 = 51. Full coverage must give
    // exactly this tint.
    const Cor cheio = {255, 204, 51, 255}, vazio = {0, 0, 0, 255};
    constexpr int lado = text::atlas_lado;
    auto atlas = [&](int x, int y) {
        // Coordinates outside the atlas count as uncovered, so a full texel on its border does not
        // pass as uniform and is left out of the comparison.
        return x < 0 || y < 0 || x >= lado || y >= lado ? 0 : font.atlas[size_t(y) * lado + x];
    };
    // A texel whose neighbours share its coverage samples to that coverage wherever the pixel
    // centre falls within it.
    auto uniforme = [&](int x, int y, uint8_t v) {
        // Linear filtering blends up to four neighbouring texels, and the 3x3 block holds
        // whichever four a sample inside the centre texel can reach.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (atlas(x + dx, y + dy) != v) return false;
        return true;
    };
    int cheios = 0, vazios = 0;
    for (const text::TQuad& q : quads) {
        // Turns normalised texture coordinates back into whole texels; rounding absorbs the float
        // error of the division.
        const int gx = int(std::lround(q.u0 * lado)), gy = int(std::lround(q.v0 * lado));
        const int gw = int(std::lround((q.u1 - q.u0) * lado)),
                  gh = int(std::lround((q.v1 - q.v0) * lado));
        // The texel-to-pixel mapping below relies on a one-to-one scale, so a quad of another size
        // stops the test here.
        ASSERT_FLOAT_EQ(q.w, float(gw));
        ASSERT_FLOAT_EQ(q.h, float(gh));
        for (int ty = 0; ty < gh; ++ty)
            for (int tx = 0; tx < gw; ++tx) {
                // The quad may start at a fractional position, so this finds the pixel that holds
                // the texel's centre. With q.x = 8.25 and tx = 3 it is floor(11.75) = 11, whose
                // centre at 11.5 lies 3.25 texels into the quad, still within texel 3.
                const int px = int(std::floor(q.x + float(tx) + 0.5f));
                const int py = int(std::floor(q.y + float(ty) + 0.5f));
                ASSERT_TRUE(px >= 0 && py >= 0 && px < W && py < H) << "the text fits the frame";
                // Texels on a glyph's edge fit neither branch and are skipped, because their
                // filtered value depends on the subpixel position.
                if (uniforme(gx + tx, gy + ty, 255)) {
                    ++cheios;
                    ASSERT_TRUE(test::cor_perto(img.at(uint32_t(px), uint32_t(py)), cheio))
                        << px << "," << py;
                } else if (uniforme(gx + tx, gy + ty, 0)) {
                    ++vazios;
                    ASSERT_TRUE(test::cor_perto(img.at(uint32_t(px), uint32_t(py)), vazio))
                        << px << "," << py;
                }
            }
    }
    // Guards against a loop that compared almost nothing, as it would with a blank atlas.
    EXPECT_GT(cheios, 30);
    EXPECT_GT(vazios, 30);

    // Outside every quad (with a pixel of margin for filtering) the frame is untouched.
    auto perto_de_quad = [&](uint32_t x, uint32_t y) {
        // Treats the pixel as the square from x to x + 1 and tests it against the quad grown by
        // one pixel on each side.
        return std::ranges::any_of(quads, [&](const text::TQuad& q) {
            return float(x) + 1 >= q.x - 1 && float(x) <= q.x + q.w + 1 &&
                   float(y) + 1 >= q.y - 1 && float(y) <= q.y + q.h + 1;
        });
    };
    for (uint32_t y = 0; y < uint32_t(H); ++y)
        for (uint32_t x = 0; x < uint32_t(W); ++x)
            if (!perto_de_quad(x, y)) {
                ASSERT_TRUE(test::cor_perto(img.at(x, y), vazio, 0)) << x << "," << y;
            }

    // A new upload replaces the old texture.
    using IsTexture = GLboolean(GL_APIENTRY*)(GLuint);
    auto is_texture = funcao<IsTexture>("glIsTexture");
    // The old name has to be read before set_font replaces it. The font is no longer dirty at this
    // point, so this also shows that set_font uploads regardless of the flag.
    const GLuint antes = sonda.fonte();
    g->set_font(font);
    EXPECT_NE(sonda.fonte(), 0u);
    EXPECT_FALSE(is_texture(antes));
    EXPECT_TRUE(is_texture(sonda.fonte()));

    GLint wrap = 0, min = 0;
    // GetTexParameteriv reads the texture bound at the moment, hence the bind first.
    gl.BindTexture(GL_TEXTURE_2D, sonda.fonte());
    gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(min, GL_LINEAR);
    // 4 is GL's default; a different value left behind would skew the row layout of later uploads.
    EXPECT_EQ(inteiro(gl, GL_UNPACK_ALIGNMENT), 4);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Sprites, TexturedQuadsAndTheIndexBeyondTheList) {
    const gl::Gl& gl = test::gl_headless();
    auto g = gfx::Gpu::novo(gl);
    ASSERT_TRUE(g) << g.error();
    gfx::Sonda sonda{*g};
    constexpr int W = 48, H = 16;
    test::Fbo fb(gl, W, H);
    limpa(gl, 0, 0, 0);

    // Four equal texels, so the sampled colour does not depend on where or how the texture is
    // filtered.
    const std::vector<uint8_t> px = {200, 100, 50, 255, 200, 100, 50, 255,
                                     200, 100, 50, 255, 200, 100, 50, 255};
    const GLuint t = gfx::upload_tex(gl, 2, 2, px);
    // Puts the texture at index 0 of the sprite list, which makes index 1 the first one beyond it.
    sonda.spr_tex().push_back(t);

    text::TQuad q;
    // The tint multiplies the texel and alpha blends the result over black: red 200 * 1 * 0.5 =
    // 100, green 100 * 0.5 * 0.5 = 25, blue 50 * 1 * 0.5 = 25.
    q.r = 1, q.g = 0.5f, q.b = 1, q.a = 0.5f;
    q.x = 2, q.y = 2, q.w = 10, q.h = 10;
    g->sprites(W, H, 0, std::span(&q, 1));
    EXPECT_EQ(sonda.draws(), 1u);

    // A prepared list drawn as it is: one opaque quad further right.
    const float x0 = 20, y0 = 2, x1 = 30, y1 = 12;
    const float cantos[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    // Eight floats per vertex: position in pixels, texture coordinates, colour.
    std::vector<float> v;
    for (const auto& c : cantos)
        v.insert(v.end(), {c[0], c[1], 0.5f, 0.5f, 1, 1, 1, 1});
    g->draw_spr(W, H, 0, v);
    EXPECT_EQ(sonda.draws(), 2u);

    // Beyond the list: nothing drawn, nothing counted.
    text::TQuad longe = q;
    // Moved to clear ground at x = 34 to 43, so a wrongly drawn quad would show at the pixel (36,
    // 6) read below. The call with index 7 reuses the opaque quad already on screen, so the draw
    // count is what would reveal it.
    longe.x = 34;
    g->sprites(W, H, 1, std::span(&longe, 1));
    g->draw_spr(W, H, 7, v);
    EXPECT_EQ(sonda.draws(), 2u);

    const test::Rgba img = fb.read();
    EXPECT_TRUE(test::cor_perto(img.at(6, 6), {100, 25, 25, 255})) << "half over, still opaque";
    EXPECT_TRUE(test::cor_perto(img.at(25, 6), {200, 100, 50, 255}));
    for (auto [x, y] : {std::pair{1u, 6u}, {12u, 6u}, {36u, 6u}, {25u, 13u}})
        EXPECT_TRUE(test::cor_perto(img.at(x, y), {0, 0, 0, 255}, 0)) << x << "," << y;
    gl.DeleteTextures(1, &t);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Efeitos, BatchesDrawTexturedAndSkipWhatHasNoImage) {
    const gl::Gl& gl = test::gl_headless();
    auto g = gfx::Gpu::novo(gl);
    ASSERT_TRUE(g) << g.error();
    gfx::Sonda sonda{*g};
    constexpr int W = 40, H = 20;
    test::Fbo fb(gl, W, H);
    limpa(gl, 0.2f, 0.2f, 0.2f);

    // Entry 2 stays empty, standing for an image that has not arrived; its batch must be skipped
    // without an error.
    std::vector<std::optional<scene::Img>> imgs(3);
    imgs[0] = solida(4, 4, {255, 255, 255, 255});
    imgs[1] = solida(4, 4, {200, 100, 50, 255});
    // Columns of the frame, in clip space: [-1, -0.5) blended, [-0.5, 0) number beyond the
    // images, [0, 0.5) image not arrived, [0.5, 1) additive.
    const std::vector<gfx::LoteFx> lotes = {
        {quad_fx(-1.0f, -1, -0.5f, 1, 0, {1, 0.5f, 1, 1}), 1, false, false},
        {quad_fx(-0.5f, -1, 0.0f, 1, 0, {1, 1, 1, 1}), 9, false, false},
        {quad_fx(0.0f, -1, 0.5f, 1, 0, {0, 0, 1, 1}), 2, false, false},
        {quad_fx(0.5f, -1, 1.0f, 1, 0, {0.25f, 0.25f, 0.25f, 1}), 0, true, false},
    };
    // With the identity matrix the vertices are already in clip space, so each batch fills a
    // column 10 pixels wide, sampled below at its middle.
    g->fx(glm::mat4(1.0f), lotes, imgs);
    EXPECT_EQ(sonda.draws(), 2u);
    ASSERT_EQ(sonda.fx_tex().size(), 3u) << "grown to the images, not to the batch's number";
    EXPECT_NE(sonda.fx_tex()[0], 0u);
    EXPECT_NE(sonda.fx_tex()[1], 0u);
    // A zero name marks an image not uploaded yet, which lets a later frame pick it up.
    EXPECT_EQ(sonda.fx_tex()[2], 0u);

    test::Rgba img = fb.read();
    const Cor fundo = {51, 51, 51, 255};
    EXPECT_TRUE(test::cor_perto(img.at(5, 10), {200, 50, 50, 255}));
    EXPECT_TRUE(test::cor_perto(img.at(15, 10), fundo));
    EXPECT_TRUE(test::cor_perto(img.at(25, 10), fundo));
    // The additive batch adds 0.25 * 255 = 63.75 to the background's 51, giving 114.75, rounded to
    // 115. Ordinary blending at alpha 1 would have replaced the background and left 64.
    EXPECT_TRUE(test::cor_perto(img.at(35, 10), {115, 115, 115, 255}));

    // Texture 0 scrolls along u; the others clamp.
    struct Caso {
        size_t n;
        GLint wrap_s;
    };
    for (const Caso c : {Caso{0, GL_REPEAT}, Caso{1, GL_CLAMP_TO_EDGE}}) {
        GLint ws = 0, wt = 0, min = 0;
        gl.BindTexture(GL_TEXTURE_2D, sonda.fx_tex()[c.n]);
        gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &ws);
        gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wt);
        gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        EXPECT_EQ(ws, c.wrap_s) << c.n;
        EXPECT_EQ(wt, GL_CLAMP_TO_EDGE) << c.n;
        EXPECT_EQ(min, GL_LINEAR) << c.n;
    }

    // What the pass leaves behind.
    EXPECT_FALSE(ligado(gl, GL_POLYGON_OFFSET_FILL));
    EXPECT_FALSE(ligado(gl, GL_BLEND));
    EXPECT_TRUE(ligado(gl, GL_DEPTH_TEST));
    EXPECT_EQ(inteiro(gl, GL_DEPTH_WRITEMASK), GL_TRUE);

    // The image arrives: the batch is drawn from this frame on.
    imgs[2] = solida(2, 2, {255, 255, 255, 255});
    limpa(gl, 0.2f, 0.2f, 0.2f);
    // Restarts the count so that the 3 below belongs to the second frame alone.
    sonda.draws() = 0;
    g->fx(glm::mat4(1.0f), lotes, imgs);
    EXPECT_EQ(sonda.draws(), 3u);
    EXPECT_NE(sonda.fx_tex()[2], 0u);
    img = fb.read();
    EXPECT_TRUE(test::cor_perto(img.at(25, 10), {0, 0, 255, 255}));
    EXPECT_TRUE(test::cor_perto(img.at(15, 10), fundo));
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Efeitos, NoDepthBatchesShowBehindTheDepthBuffer) {
    const gl::Gl& gl = test::gl_headless();
    auto g = gfx::Gpu::novo(gl);
    ASSERT_TRUE(g) << g.error();
    gfx::Sonda sonda{*g};
    constexpr int W = 20, H = 10;
    test::Fbo fb(gl, W, H);
    // Depth cleared to the nearest value: everything depth-tested is hidden.
    using ClearDepthf = void(GL_APIENTRY*)(GLfloat);
    // The quads lie at clip z = 0, which becomes depth 0.5 and so falls behind a buffer filled
    // with 0. The clear value persists in the context, so 1.0 goes back as soon as limpa has used
    // this one.
    funcao<ClearDepthf>("glClearDepthf")(0.0f);
    limpa(gl, 0, 0, 0);
    funcao<ClearDepthf>("glClearDepthf")(1.0f);

    std::vector<std::optional<scene::Img>> imgs(2);
    imgs[1] = solida(1, 1, {255, 255, 255, 255});
    const std::vector<gfx::LoteFx> lotes = {
        {quad_fx(-1, -1, 0, 1, 0, {1, 0, 0, 1}), 1, false, false},
        {quad_fx(0, -1, 1, 1, 0, {0, 1, 0, 1}), 1, false, true},
    };
    g->fx(glm::mat4(1.0f), lotes, imgs);
    // The hidden batch is still submitted and counted; the depth test rejects its pixels
    // afterwards. Just the second batch, with its last flag set, reaches the picture.
    EXPECT_EQ(sonda.draws(), 2u);
    const test::Rgba img = fb.read();
    EXPECT_TRUE(test::cor_perto(img.at(5, 5), {0, 0, 0, 255}));
    EXPECT_TRUE(test::cor_perto(img.at(15, 5), {0, 255, 0, 255}));
}

TEST(Efeitos, EmptyListTouchesNoState) {
    const gl::Gl& gl = test::gl_headless();
    auto g = gfx::Gpu::novo(gl);
    ASSERT_TRUE(g) << g.error();
    gfx::Sonda sonda{*g};
    gl.UseProgram(sonda.prog_cor());
    // Blending on, depth test off and depth writes off are the opposite of what the pass leaves
    // after drawing, so a call that ran its usual setup or cleanup would be noticed.
    gl.Enable(GL_BLEND);
    gl.Disable(GL_DEPTH_TEST);
    gl.DepthMask(GL_FALSE);
    const std::vector<std::optional<scene::Img>> imgs(3);
    g->fx(glm::mat4(1.0f), {}, imgs);
    EXPECT_EQ(inteiro(gl, GL_CURRENT_PROGRAM), GLint(sonda.prog_cor()));
    EXPECT_TRUE(ligado(gl, GL_BLEND));
    EXPECT_FALSE(ligado(gl, GL_DEPTH_TEST));
    EXPECT_EQ(inteiro(gl, GL_DEPTH_WRITEMASK), GL_FALSE);
    EXPECT_EQ(sonda.draws(), 0u);
    // Three image slots are passed, yet the texture list must not grow: the early exit comes
    // before that step too.
    EXPECT_TRUE(sonda.fx_tex().empty());
    gl.Disable(GL_BLEND);
    gl.DepthMask(GL_TRUE);
}
