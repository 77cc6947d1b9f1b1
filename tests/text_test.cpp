#include <gtest/gtest.h>

#include <utf8proc.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/fontes.h"
#include "ui/i18n.h"
#include "ui/text.h"

using namespace qz;
using text::Face;
using text::Font;
using text::Glyph;
using text::TQuad;

// The fallback fonts are process-wide and set once; CTest runs every test in a process of its
// own, so each test starts with them unloaded.

namespace {

// A monospaced main font, so widths can be reasoned about in advances.
constexpr const char* mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr char32_t thai_ko = U'\u0E01';
constexpr char32_t thai_kho = U'\u0E02';
constexpr char32_t nenhum = U'\U0010FFFD'; // private use: no font has it

Bytes le(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Face fonte(const std::string& path) {
    auto f = Face::de(le(path));
    if (!f) throw std::runtime_error("fonte nao abriu: " + path);
    return std::move(*f);
}

Font font_mono() {
    return Font::com(fonte(mono));
}

bool utf8_valido(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        utf8proc_int32_t c;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                  static_cast<utf8proc_ssize_t>(s.size() - i), &c);
        if (n <= 0) return false;
        i += static_cast<size_t>(n);
    }
    return true;
}

void espera_reserva() {
    auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!text::reserva() && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(text::reserva(), nullptr);
}

bool mesmo(const Glyph& a, const Glyph& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

TEST(Fontes, TableNamesFindInstalledFonts) {
    auto latina = platform::arquivo_fonte("Arial-BoldMT");
    ASSERT_TRUE(latina);
    auto fl = Face::de(le(*latina));
    ASSERT_TRUE(fl);
    EXPECT_NE(fl->indice(U'ç'), 0u);

    auto thai = platform::arquivo_fonte("Thonburi");
    ASSERT_TRUE(thai);
    auto ft = Face::de(le(*thai));
    ASSERT_TRUE(ft);
    EXPECT_NE(ft->indice(thai_ko), 0u);

    EXPECT_FALSE(platform::arquivo_fonte("NaoExiste-Bold"));
    EXPECT_FALSE(platform::arquivo_fonte(""));
    EXPECT_FALSE(text::ler("NaoExiste-Bold"));
    EXPECT_TRUE(text::ler("ArialMT"));
}

TEST(Fontes, GarbageIsNoFont) {
    EXPECT_FALSE(Face::de({}));
    EXPECT_FALSE(Face::de(Bytes(1000, 0x41)));
    Bytes meio = le(mono);
    meio.resize(200);
    EXPECT_FALSE(Face::de(std::move(meio)));
}

TEST(Text, PreloadPacksGlyphsWithoutOverlap) {
    Font f = font_mono();
    Face ref = fonte(mono);
    EXPECT_TRUE(f.dirty);
    for (char32_t c = 32; c <= 126; ++c)
        EXPECT_TRUE(f.cache.contains(c)) << uint32_t(c);
    for (char32_t c : {U'Á', U'ç', U'ñ', U'°', U'•', U'←', U'·'})
        EXPECT_EQ(f.cache.contains(c), ref.indice(c) != 0) << uint32_t(c);
    EXPECT_EQ(f.ascent, ref.ascent());

    // Every glyph rectangle lies inside the usable atlas with a 1-pixel gap to the others, and
    // the atlas is zero outside them.
    std::vector<uint8_t> dono(f.atlas.size(), 0);
    for (const auto& [c, g] : f.cache) {
        uint32_t x = static_cast<uint32_t>(g.left * 1024), y = static_cast<uint32_t>(g.top * 1024);
        EXPECT_EQ((g.right - g.left) * 1024, g.w);
        EXPECT_EQ((g.bottom - g.top) * 1024, g.h);
        EXPECT_GE(x, 1u);
        EXPECT_GE(y, 1u);
        EXPECT_LE(x + g.w, 1022u);
        EXPECT_LE(y + g.h, 1022u);
        for (uint32_t i = 0; i < g.h; ++i)
            for (uint32_t j = 0; j < g.w; ++j) {
                auto& d = dono[(y + i) * 1024 + x + j];
                EXPECT_EQ(d, 0) << "sobreposto em " << uint32_t(c);
                d = 1;
            }
        // The cached metrics are the rasteriser's.
        auto bm = ref.rasteriza(ref.indice(c));
        EXPECT_EQ(g.w, bm.w);
        EXPECT_EQ(g.advance, bm.advance);
        EXPECT_EQ(g.xmin, bm.xmin);
        EXPECT_EQ(g.ymin, bm.ymin);
    }
    for (size_t i = 0; i < f.atlas.size(); ++i) {
        if (!dono[i]) {
            ASSERT_EQ(f.atlas[i], 0) << i;
        }
    }
    EXPECT_EQ(f.cache.at(U' ').w, 0);
    EXPECT_GT(f.cache.at(U' ').advance, 0);
}

TEST(Text, ShelfRowBoundaryAndFullAtlas) {
    Font f = font_mono();
    const float w = f.cache.at(U'M').w;
    const float h = f.cache.at(U'M').h;
    const uint32_t wi = static_cast<uint32_t>(w), hi = static_cast<uint32_t>(h);
    ASSERT_GT(wi, 0u);

    // Ends exactly at 1022: stays on the row.
    f.cursor = {1022 - wi, 100, 30};
    auto g = f.put(f.main, U'M');
    ASSERT_TRUE(g);
    EXPECT_EQ(g->left * 1024, 1022 - wi);
    EXPECT_EQ(g->top * 1024, 100);
    EXPECT_EQ(f.cursor.x, 1023u);
    EXPECT_EQ(f.cursor.h, std::max(30u, hi));

    // One pixel further: a new row at x 1, below the row's height and a gap.
    f.cursor = {1023 - wi, 100, 30};
    g = f.put(f.main, U'M');
    ASSERT_TRUE(g);
    EXPECT_EQ(g->left * 1024, 1);
    EXPECT_EQ(g->top * 1024, 131);
    EXPECT_EQ(f.cursor.x, 2 + wi);
    EXPECT_EQ(f.cursor.y, 131u);
    EXPECT_EQ(f.cursor.h, hi);

    // A glyph that would pass row 1022 finds the atlas full and changes nothing.
    f.cursor = {1, 1023 - hi, 0};
    f.dirty = false;
    auto antes = f.atlas;
    auto cache = f.cache.size();
    EXPECT_FALSE(f.put(f.main, U'M'));
    EXPECT_EQ(f.cursor.x, 1u);
    EXPECT_EQ(f.cursor.y, 1023 - hi);
    EXPECT_FALSE(f.dirty);
    EXPECT_EQ(f.atlas, antes);
    EXPECT_EQ(f.cache.size(), cache);
    // Exactly at the limit still fits.
    f.cursor = {1, 1022 - hi, 0};
    EXPECT_TRUE(f.put(f.main, U'M'));
}

TEST(Text, LayoutInAdvances) {
    i18n::ativar(i18n::Dict{});
    Font f = font_mono();
    const Glyph a = f.cache.at(U'a'), b = f.cache.at(U'b'), c = f.cache.at(U'c'),
                sp = f.cache.at(U' ');
    const float adv = a.advance;
    EXPECT_EQ(b.advance, adv);
    EXPECT_EQ(sp.advance, adv);

    std::vector<TQuad> q;
    text::layout(f, "ab c", {1, 0.5f, 0.25f, 1}, q, 10, 20, 20);
    ASSERT_EQ(q.size(), 3u); // the space moves the pen without a quad
    const float s = 0.5f;
    const Glyph* gs[] = {&a, &b, &c};
    const float pen[] = {10, 10 + s * adv, 10 + 3 * s * adv};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(q[i].x, pen[i] + s * gs[i]->xmin);
        EXPECT_FLOAT_EQ(q[i].y, 20 + s * f.ascent - s * (gs[i]->h + gs[i]->ymin));
        EXPECT_FLOAT_EQ(q[i].w, s * gs[i]->w);
        EXPECT_FLOAT_EQ(q[i].h, s * gs[i]->h);
        EXPECT_EQ(q[i].u0, gs[i]->left);
        EXPECT_EQ(q[i].v1, gs[i]->bottom);
        EXPECT_EQ(q[i].g, 0.5f);
    }
    // Quads are appended to what the list held.
    text::layout(f, "a", {1, 1, 1, 1}, q, 0, 0, 40);
    EXPECT_EQ(q.size(), 4u);

    EXPECT_EQ(f.width("", 40), 0);
    EXPECT_FLOAT_EQ(f.width("ab c", 40), 4 * adv);
    EXPECT_FLOAT_EQ(f.width("ab c", 20), f.width("ab c", 40) / 2);
}

TEST(Text, BaselineAtAscent) {
    Font f = font_mono();
    std::vector<TQuad> q;
    text::layout(f, "H", {1, 1, 1, 1}, q, 0, 0, 40);
    ASSERT_EQ(q.size(), 1u);
    const Glyph& h = f.cache.at(U'H');
    // The bitmap's lower-left corner sits ymin above the baseline.
    EXPECT_FLOAT_EQ(q[0].y + q[0].h + h.ymin, f.ascent);
}

TEST(Text, MeasuresAndLaysOutTheTranslation) {
    i18n::ativar(i18n::Dict::from_map("en", std::vector<std::pair<std::string, std::string>>{
                                                {"Jogar", "Play"}, {"{} pontos", "{} pts"}}));
    Font f = font_mono();
    const float adv = f.cache.at(U'a').advance;
    EXPECT_FLOAT_EQ(f.width("Jogar", 40), 4 * adv);
    EXPECT_FLOAT_EQ(f.width("12 pontos", 40), 6 * adv);
    std::vector<TQuad> q;
    text::layout(f, "Jogar", {1, 1, 1, 1}, q, 0, 0, 40);
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0].u0, f.cache.at(U'P').left);
    i18n::ativar(i18n::Dict{});
}

TEST(Text, LineFeedIsAnOrdinaryCharacter) {
    Font f = font_mono();
    // No line break: everything stays on one line, the line feed draws as "?" while no
    // fallback font is loaded.
    std::vector<TQuad> q;
    text::layout(f, "a\nb", {1, 1, 1, 1}, q, 0, 0, 40);
    ASSERT_EQ(q.size(), 3u);
    const Glyph &a = f.cache.at(U'a'), &b = f.cache.at(U'b');
    EXPECT_FLOAT_EQ(q[0].y + q[0].h + a.ymin, q[2].y + q[2].h + b.ymin); // one baseline
    EXPECT_FLOAT_EQ(q[2].x - b.xmin, 2 * a.advance);
    EXPECT_EQ(q[1].u0, f.cache.at(U'?').left);
}

TEST(Text, InvalidUtf8IsDrawnAsReplacement) {
    Font f = font_mono();
    std::vector<TQuad> q;
    text::layout(f, "a\xff\xe2\x98", {1, 1, 1, 1}, q, 0, 0, 40);
    // "a" and one "?" per stray byte (fallbacks not loaded).
    EXPECT_EQ(q.size(), 4u);
    const float adv = f.cache.at(U'a').advance;
    EXPECT_FLOAT_EQ(f.width("\xff", 40), f.cache.at(U'?').advance);
    EXPECT_FLOAT_EQ(f.width("a\xe2\x98", 40), adv + 2 * f.cache.at(U'?').advance);
}

// The main font has no Thai; the fallback fonts come from a loader thread that the test
// holds back until it has seen the "not ready yet" answer.
TEST(Text, ThaiFromFallbackFontOnceLoaded) {
    std::mutex mu;
    std::condition_variable cv;
    bool solta = false;
    text::set_ler([&](std::string_view nome) -> std::optional<Bytes> {
        if (nome == "Arial-BoldMT") return le(mono);
        if (nome == "Thonburi") {
            std::unique_lock lk(mu);
            cv.wait(lk, [&] { return solta; });
        }
        auto p = platform::arquivo_fonte(nome);
        return p ? std::optional<Bytes>(le(*p)) : std::nullopt;
    });
    testing::internal::CaptureStderr();
    auto f = Font::load();
    ASSERT_TRUE(f);
    EXPECT_EQ(text::reserva(), nullptr);
    const Glyph interrog = f->cache.at(U'?');
    auto g = f->glyph(thai_ko);
    ASSERT_TRUE(g);
    EXPECT_TRUE(mesmo(*g, interrog));
    EXPECT_FALSE(f->faltando.contains(thai_ko)); // tried again later
    {
        std::lock_guard lk(mu);
        solta = true;
    }
    cv.notify_all();
    espera_reserva();
    std::string err = testing::internal::GetCapturedStderr();
    auto at = err.find("fontes reserva: 4 em ");
    ASSERT_NE(at, std::string::npos) << err;
    auto ms = err.substr(at + 21);
    size_t dig = ms.find_first_not_of("0123456789");
    EXPECT_GT(dig, 0u) << err;
    EXPECT_EQ(ms.substr(dig, 4), " ms\n") << err;

    f->dirty = false;
    g = f->glyph(thai_ko);
    ASSERT_TRUE(g);
    EXPECT_FALSE(mesmo(*g, interrog));
    EXPECT_TRUE(f->dirty);
    Face thai = fonte(*platform::arquivo_fonte("Thonburi"));
    EXPECT_EQ(g->advance, thai.rasteriza(thai.indice(thai_ko)).advance);
    EXPECT_GT(f->width("\u0E01\u0E01", 40), 0);

    // A character no font has: "?" from then on, without rasterising again.
    f->dirty = false;
    g = f->glyph(nenhum);
    ASSERT_TRUE(g);
    EXPECT_TRUE(mesmo(*g, interrog));
    EXPECT_TRUE(f->faltando.contains(nenhum));
    auto cursor = f->cursor;
    EXPECT_TRUE(mesmo(*f->glyph(nenhum), interrog));
    EXPECT_EQ(f->cursor.x, cursor.x);
    EXPECT_EQ(f->cursor.y, cursor.y);
    EXPECT_FALSE(f->dirty);

    // With the atlas full, a new Thai character becomes "?" for good.
    f->cursor.y = 1022;
    g = f->glyph(thai_kho);
    ASSERT_TRUE(g);
    EXPECT_TRUE(mesmo(*g, interrog));
    EXPECT_TRUE(f->faltando.contains(thai_kho));
    text::set_ler({});
}

TEST(Text, NoMainFontNoFont) {
    text::set_ler([](std::string_view) -> std::optional<Bytes> { return Bytes{1, 2, 3}; });
    EXPECT_FALSE(Font::load());
    text::set_ler({});
}

// Shortening to fit drops whole characters; every step is valid UTF-8.
TEST(Text, CutToFitByWholeCharacters) {
    struct Caso {
        std::string_view in, out;
    } casos[] = {
        {"", ""},    {"a", ""},     {"aé", "a"}, {"é", ""},
        {"a★", "a"}, {"ไทย", "ไท"}, {"😀😀", "😀"}, {"a\xff", "a"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(text::sem_ultimo(c.in), c.out) << c.in;
    EXPECT_EQ(text::caracteres("Conceição★"), 10u);
    EXPECT_EQ(text::caracteres("a\xff"), 2u);

    Font f = font_mono();
    const float adv = f.cache.at(U'a').advance;
    std::string nome = "Conceição★✓";
    std::string_view v = nome;
    while (f.width(v, 40) > 5.5f * adv && text::caracteres(v) > 1) {
        v = text::sem_ultimo(v);
        ASSERT_TRUE(utf8_valido(v)) << v;
    }
    EXPECT_EQ(v, "Conce");
}
