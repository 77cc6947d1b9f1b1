// The interface's drawing context: label sizes and fitting, shadows and outlines, regions.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ui/ui.h"

using namespace qz;
using text::TQuad;

namespace {

// A monospaced font, so that widths can be reasoned about in advances.
text::Font& fonte() {
    static text::Font f = [] {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
        auto face = text::Face::de(Bytes(std::istreambuf_iterator<char>(in), {}));
        if (!face) throw std::runtime_error("fonte nao abriu");
        return text::Font::com(std::move(*face));
    }();
    return f;
}

// The quads of `t` laid out alone at `size` from (0, 0).
std::vector<TQuad> sozinho(std::string_view t, float size) {
    std::vector<TQuad> q;
    text::layout(fonte(), t, {1, 1, 1, 1}, q, 0, 0, size);
    return q;
}

// The pixel size at which `quads` (a lay-out of `t`) were laid out, from their first glyph.
float tamanho(const std::vector<TQuad>& quads, std::string_view t) {
    return 40.0f * quads.at(0).w / sozinho(t, 40).at(0).w;
}

// Where the lay-out `quads` of `t` at `size` starts: its pen position.
std::pair<float, float> origem(const std::vector<TQuad>& quads, std::string_view t, float size) {
    const TQuad ref = sozinho(t, size).at(0);
    return {quads.at(0).x - ref.x, quads.at(0).y - ref.y};
}

std::vector<TQuad> fatia(const std::vector<TQuad>& v, size_t de, size_t n) {
    return {v.begin() + static_cast<ptrdiff_t>(de), v.begin() + static_cast<ptrdiff_t>(de + n)};
}

} // namespace

TEST(Ui, ScaleFollowsTheSmallerSide) {
    EXPECT_FLOAT_EQ(ui::Ui::novo(fonte(), 640, 360).k, 1.0f);
    EXPECT_FLOAT_EQ(ui::Ui::novo(fonte(), 2400, 1000).k, 2.5f);
    EXPECT_FLOAT_EQ(ui::Ui::novo(fonte(), 0, 0).k, 1.0f);
}

TEST(Ui, ButtonLabelSizeAndFit) {
    const std::string longa = "UMA LEGENDA BEM LONGA";
    struct Caso {
        const char* nome;
        float fw, fh; // framebuffer
        float w, h;   // button
        std::string label;
        float px; // expected label size in pixels; 0: exactly as wide as the button less 8
    } casos[] = {
        {"40 px at k 1 caps 16.8 at 16", 640, 360, 200, 40, "JOGAR", 16},
        {"80 px at k 2", 1600, 800, 400, 80, "JOGAR", 32},
        {"small button, small label", 640, 360, 200, 20, "OK", 0.42f * 20},
        {"long label shrinks to w - 8", 640, 360, 120, 40, longa, 0},
        {"and stops at 6 units", 640, 360, 30, 40, longa, 6},
        {"6 units at k 2 are 12 px", 1600, 800, 60, 80, longa, 12},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ui::Ui u = ui::Ui::novo(fonte(), c.fw, c.fh);
        const float x = 30, y = 50;
        u.button("b", c.label, false, x, y, c.w, c.h);
        const size_t n = sozinho(c.label, 16).size();
        ASSERT_EQ(u.texts.size(), 2 * n) << "shadow, then label";
        const auto sombra = fatia(u.texts, 0, n), label = fatia(u.texts, n, n);

        const float p = tamanho(label, c.label);
        if (c.px > 0)
            EXPECT_NEAR(p, c.px, 1e-3f);
        else
            EXPECT_NEAR(fonte().width(c.label, p), c.w - 8, 1e-2f);
        // Centred across the button, and vertically by 1.15 of its size.
        const auto [lx, ly] = origem(label, c.label, p);
        EXPECT_NEAR(lx + fonte().width(c.label, p) / 2, x + c.w / 2, 1e-3f);
        EXPECT_NEAR(ly, y + (c.h - 1.15f * p) / 2, 1e-3f);
        EXPECT_NEAR(sombra[0].x, label[0].x + 1, 1e-4f);
        EXPECT_NEAR(sombra[0].y, label[0].y + 1, 1e-4f);
        EXPECT_EQ(sombra[0].a, 0.8f);
        EXPECT_EQ(label[0].a, 1.0f);

        ASSERT_EQ(u.hits.size(), 1u);
        const ui::Regiao& r = u.hits[0];
        EXPECT_EQ(std::tuple(r.x, r.y, r.w, r.h, r.id), std::tuple(x, y, c.w, c.h, "b"))
            << "the whole outer rectangle";
        ASSERT_EQ(u.quads.size(), 2u) << "border, then fill";
        EXPECT_EQ(std::tuple(u.quads[0].x, u.quads[0].y, u.quads[0].w, u.quads[0].h),
                  std::tuple(r.x, r.y, r.w, r.h));
    }
}

TEST(Ui, EmptyLabelAndRepeatedIds) {
    ui::Ui u = ui::Ui::novo(fonte(), 640, 360);
    u.button("a", "", true, 0, 0, 100, 40);
    EXPECT_TRUE(u.texts.empty());
    ASSERT_EQ(u.hits.size(), 1u) << "an empty label still registers";
    u.button("a", "DE NOVO", false, 10, 10, 100, 40);
    ASSERT_EQ(u.hits.size(), 2u);
    EXPECT_EQ(u.hits[1].x, 10.0f) << "registration order: the later one last";
    // Active and inactive fills differ; both borders are the same.
    EXPECT_NE(u.quads[1].cor, u.quads[3].cor);
    EXPECT_EQ(u.quads[0].cor, u.quads[2].cor);
}

TEST(Ui, ShadowAndOutlineAlpha) {
    const std::string t = "Oi";
    const size_t n = sozinho(t, 14).size();
    {
        ui::Ui u = ui::Ui::novo(fonte(), 640, 360);
        u.text(t, {1, 0.5f, 0.25f, 0.5f}, 10, 20);
        ASSERT_EQ(u.texts.size(), 2 * n);
        const auto sombra = fatia(u.texts, 0, n), texto = fatia(u.texts, n, n);
        EXPECT_NEAR(tamanho(texto, t), 14, 1e-3f);
        EXPECT_EQ(std::tuple(sombra[0].r, sombra[0].g, sombra[0].b, sombra[0].a),
                  std::tuple(0.0f, 0.0f, 0.0f, 0.8f * 0.5f));
        EXPECT_EQ(std::tuple(texto[0].r, texto[0].g, texto[0].b, texto[0].a),
                  std::tuple(1.0f, 0.5f, 0.25f, 0.5f));
        EXPECT_EQ(origem(texto, t, 14), std::pair(10.0f, 20.0f));
        EXPECT_EQ(origem(sombra, t, 14), std::pair(11.0f, 21.0f));
    }
    {
        // At k 2 (800 x 800) size 10 is 20 pixels.
        ui::Ui u = ui::Ui::novo(fonte(), 800, 800);
        u.text_o(t, {1, 1, 1, 0.5f}, 10, 20, 10);
        ASSERT_EQ(u.texts.size(), 6 * n) << "five outline copies, then the text";
        const std::pair<float, float> desvios[] = {{1, 1}, {-1, 0}, {0, -1}, {1, 0}, {0, 1}};
        for (size_t i = 0; i < 5; ++i) {
            const auto copia = fatia(u.texts, i * n, n);
            EXPECT_EQ(copia[0].a, 0.5f) << "the outline keeps the text's alpha";
            EXPECT_EQ(copia[0].r + copia[0].g + copia[0].b, 0.0f);
            const auto [ox, oy] = origem(copia, t, 20);
            EXPECT_NEAR(ox, 10 + desvios[i].first, 1e-4f) << i;
            EXPECT_NEAR(oy, 20 + desvios[i].second, 1e-4f) << i;
        }
        EXPECT_NEAR(tamanho(fatia(u.texts, 5 * n, n), t), 20, 1e-3f);
    }
    {
        ui::Ui u = ui::Ui::novo(fonte(), 640, 360);
        u.text_c(t, {1, 1, 1, 1}, 300, 20, 16);
        const auto texto = fatia(u.texts, n, n);
        const auto [ox, oy] = origem(texto, t, 16);
        EXPECT_NEAR(ox + fonte().width(t, 16) / 2, 300, 1e-3f) << "centred on x";
        EXPECT_EQ(oy, 20.0f);
        EXPECT_EQ(u.texts[0].a, 0.8f);
    }
}
