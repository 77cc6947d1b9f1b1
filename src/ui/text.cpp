/*
 * Turns text into textured quads from one glyph atlas. `Font::load` opens the first usable main
 * font, fills the atlas with the common characters and starts a job that reads the fallback fonts.
 * `layout` and `width` translate their text, then ask `Font::glyph` for each character; one not
 * yet cached is looked up in the fallbacks and added by `put`, so even measuring can change the
 * atlas. The fallback list passes between threads through `FB`, which is null until the job has
 * finished.
 */
#include "ui/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <utf8proc.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "base/arquivo.h"
#include "base/jobs.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/unica.h"
#include "base/utf8.h"
#include "platform/fontes.h"
#include "ui/i18n.h"

namespace qz::text {

// Each font has its own FreeType library so faces made on the loader thread share nothing
// with those used on the main thread.
struct Face::Impl {
    Bytes bytes; // the face reads from these for its whole life
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    // The face goes before the library that owns it, and `bytes` is freed after this body, when
    // nothing reads from it any more.
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

Face::Face(std::unique_ptr<Impl> p) : p_(std::move(p)) {}
Face::Face(Face&&) noexcept = default;
Face& Face::operator=(Face&&) noexcept = default;
Face::~Face() = default;

std::optional<Face> Face::de(Bytes bytes) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(LONG_MAX)) return std::nullopt;
    auto p = std::make_unique<Impl>();
    // Moved in before the face is opened, because FreeType reads from this memory without copying
    // it. From here each early return is cleaned up by the destructor of `Impl`.
    p->bytes = std::move(bytes);
    if (FT_Init_FreeType(&p->lib) != 0) return std::nullopt;
    if (FT_New_Memory_Face(p->lib, p->bytes.data(), static_cast<FT_Long>(p->bytes.size()), 0,
                           &p->face) != 0) {
        p->face = nullptr;
        return std::nullopt;
    }
    // Bitmap-only fonts are refused, and a zero `units_per_EM` too, since `ascent` divides by it.
    if (!FT_IS_SCALABLE(p->face) || p->face->units_per_EM == 0) return std::nullopt;
    if (FT_Set_Pixel_Sizes(p->face, 0, static_cast<FT_UInt>(glyph_px)) != 0) return std::nullopt;
    return Face(std::move(p));
}

// 0 means the font has no glyph for `c`.
uint32_t Face::indice(char32_t c) const {
    return FT_Get_Char_Index(p_->face, static_cast<FT_ULong>(c));
}

// Scales the table's ascender from font units to atlas pixels: 1536 in an em of 2048 gives 30 at
// 40 px. A font without the table gets 32.
float Face::ascent() const {
    auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(p_->face, FT_SFNT_HHEA));
    if (!hhea) return 32.0f;
    return static_cast<float>(hhea->Ascender) * glyph_px /
           static_cast<float>(p_->face->units_per_EM);
}

Face::Bitmap Face::rasteriza(uint32_t indice) const {
    Bitmap b;
    FT_Face f = p_->face;
    // Unhinted outlines: the glyphs are scaled when drawn, so exact shapes and advances matter
    // more than pixel-grid fitting at 40 px.
    if (FT_Load_Glyph(f, indice, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return b;
    // The linear advance is 16.16 fixed point, so 1441792 is 22 pixels. It is stored before
    // rendering so that glyphs without pixels keep it.
    b.advance = static_cast<float>(f->glyph->linearHoriAdvance) / 65536.0f;
    if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return b;
    const FT_Bitmap& bm = f->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.pixel_mode != FT_PIXEL_MODE_MONO) return b;
    b.xmin = static_cast<float>(f->glyph->bitmap_left);
    // Bottom edge relative to the baseline, upwards positive: a top of 20 with 29 rows gives -9, a
    // descender.
    b.ymin = static_cast<float>(f->glyph->bitmap_top) - static_cast<float>(bm.rows);
    // A space ends here with only its advance; `put` stores it as a zero-size glyph.
    if (bm.width == 0 || bm.rows == 0) return b;
    b.w = bm.width;
    b.h = bm.rows;
    // Larger than the atlas: the size alone tells Font::put there is no room for it.
    if (b.w > atlas_lado || b.h > atlas_lado) return b;
    b.px.resize(size_t{b.w} * b.h);
    const unsigned stride = static_cast<unsigned>(std::abs(bm.pitch));
    for (uint32_t i = 0; i < b.h; ++i) {
        // A negative pitch stores the bottom row first.
        const uint8_t* row = bm.buffer + size_t{bm.pitch >= 0 ? i : b.h - 1 - i} * stride;
        for (uint32_t j = 0; j < b.w; ++j) {
            // Mono rows pack eight pixels to a byte, leftmost in the highest bit: pixel 10 is bit
            // 5 of byte 1.
            uint8_t v = bm.pixel_mode == FT_PIXEL_MODE_GRAY ? row[j]
                        : ((row[j / 8] >> (7 - j % 8)) & 1) ? 255
                                                            : 0;
            b.px[size_t{i} * b.w + j] = v;
        }
    }
    return b;
}

namespace {

// In order of preference: `load` stops at the first one that opens.
constexpr std::array<std::string_view, 3> principais = {"Arial-BoldMT", "Helvetica-Bold",
                                                        "ArialMT"};
// The order matters: `glyph` takes the first font that has the character.
constexpr std::array<std::string_view, 4> reservas = {"Thonburi", "ArialMT", "HelveticaNeue",
                                                      "AppleSymbols"};
constexpr std::string_view extras = "ÁÀÂÃÉÊÍÓÔÕÚÇáàâãéêíóôõúçÑñ°•★♥✓×←→↑↓·";

// Placement limit: a glyph's right and bottom edges stay within this, leaving a border.
constexpr uint32_t limite = atlas_lado - 2;

Unica<std::vector<Face>> FB; // the fallback fonts, set once by their loader

std::mutex ler_mu;
std::function<std::optional<Bytes>(std::string_view)> ler_teste;

// The loop has no step of its own; it ends because `utf8_passo` moves `i` forward.
template <class F> void cada(std::string_view s, F f) {
    for (size_t i = 0; i < s.size();) {
        f(utf8_passo(s, i));
    }
}

std::optional<Bytes> ler_arquivo(const std::string& path) {
    auto b = arquivo::le(path, settings::fonte_max_bytes);
    if (!b || b->empty()) return std::nullopt;
    return std::move(*b);
}

void carrega_reservas() {
    auto t0 = std::chrono::steady_clock::now();
    auto lista = std::make_unique<std::vector<Face>>(); // off the loader's stack
    for (auto nome : reservas)
        if (auto b = ler(nome))
            if (auto f = Face::de(std::move(*b))) lista->push_back(std::move(*f));
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    log("fontes reserva: {} em {} ms", lista->size(), ms);
    // Defined even when empty: that tells `glyph` loading is over, so it can record characters as
    // missing.
    FB.define(std::move(*lista)); // a later list is dropped
}

// Looks only in the cache, so a missing "?" gives nothing instead of sending `glyph` round again.
std::optional<Glyph> interrogacao(const Font& f) {
    if (auto it = f.cache.find(U'?'); it != f.cache.end()) return it->second;
    return std::nullopt;
}

} // namespace

std::optional<Bytes> ler(std::string_view nome) {
    std::function<std::optional<Bytes>(std::string_view)> teste;
    {
        // The reader is copied out under the lock and called after it is released, so a slow read
        // does not block `set_ler`.
        std::lock_guard lk(ler_mu);
        teste = ler_teste;
    }
    if (teste) return teste(nome);
    auto path = platform::arquivo_fonte(nome);
    if (!path || path->empty() || path->size() > settings::fonte_max_caminho) return std::nullopt;
    return ler_arquivo(*path);
}

void set_ler(std::function<std::optional<Bytes>(std::string_view)> f) {
    std::lock_guard lk(ler_mu);
    ler_teste = std::move(f);
}

const std::vector<Face>* reserva() {
    return FB.get();
}

Font Font::com(Face main) {
    Font f{std::move(main)};
    f.ascent = f.main.ascent();
    f.atlas.assign(size_t{atlas_lado} * atlas_lado, 0);
    // ASCII goes in without asking whether the font has it, so a lacking character gets the font's
    // glyph 0. The extras are tested first, which leaves the lacking ones to the fallbacks.
    for (char32_t c = 32; c <= 126; ++c)
        f.put(f.main, c);
    cada(extras, [&](char32_t c) {
        if (f.main.indice(c) != 0) f.put(f.main, c);
    });
    return f;
}

std::optional<Font> Font::load() {
    std::optional<Font> out;
    for (auto nome : principais) {
        auto b = ler(nome);
        if (!b) continue;
        if (auto f = Face::de(std::move(*b))) {
            out = com(std::move(*f));
            break;
        }
    }
    if (!out) return std::nullopt;
    if (!FB.get()) jobs::inicia("fontes", carrega_reservas);
    return out;
}

// Tries the cache, then the known missing characters, then the fallbacks. The main font is not
// asked here; its characters are those `com` put in.
std::optional<Glyph> Font::glyph(char32_t c) {
    if (auto it = cache.find(c); it != cache.end()) return it->second;
    if (faltando.contains(c)) return interrogacao(*this);
    const auto* fb = FB.get();
    // Still loading: "?" for now, and c is tried again on a later frame.
    if (!fb) return interrogacao(*this);
    for (const auto& f : *fb) {
        if (f.indice(c) == 0) continue;
        if (auto g = put(f, c)) return g;
        // The font has the character but the atlas refused it. It is recorded as missing below, so
        // it is not rasterised again every frame.
        break;
    }
    faltando.insert(c);
    return interrogacao(*this);
}

// Fills the atlas in rows, left to right, with one empty pixel between neighbours: a glyph 20 wide
// at x 1 moves the cursor to 22, and a row at y 1 whose tallest glyph is 30 puts the next at 32.
// The cursor changes only after the fit tests, so a refused glyph leaves room for smaller ones.
std::optional<Glyph> Font::put(const Face& src, char32_t c) {
    auto bm = src.rasteriza(src.indice(c));
    // An oversized glyph arrives with its size but no pixels, and is refused here before anything
    // is copied.
    if (bm.px.size() != size_t{bm.w} * bm.h) return std::nullopt;
    uint32_t x = cursor.x, y = cursor.y;
    bool nova = false;
    if (uint64_t{cursor.x} + bm.w > limite) {
        x = 1;
        y = cursor.y + cursor.h + 1;
        nova = true;
    }
    // No room below, or wider than a whole row: the atlas cannot take this glyph.
    if (uint64_t{y} + bm.h > limite || uint64_t{x} + bm.w > limite) return std::nullopt;
    for (uint32_t i = 0; i < bm.h; ++i)
        std::copy_n(bm.px.data() + size_t{i} * bm.w, bm.w,
                    atlas.data() + size_t{y + i} * atlas_lado + x);
    cursor.x = x + bm.w + 1;
    cursor.y = y;
    // A new row starts from its first glyph's height; otherwise the tallest one so far counts.
    cursor.h = nova ? bm.h : std::max(cursor.h, bm.h);
    constexpr float l = static_cast<float>(atlas_lado);
    Glyph g{static_cast<float>(x) / l,
            static_cast<float>(y) / l,
            static_cast<float>(x + bm.w) / l,
            static_cast<float>(y + bm.h) / l,
            static_cast<float>(bm.w),
            static_cast<float>(bm.h),
            bm.xmin,
            bm.ymin,
            bm.advance};
    cache[c] = g;
    dirty = true;
    return g;
}

// Uses the same translation and glyphs as `layout`, so the result is how far its pen moves:
// advances adding to 100 at 40 px give 50 at size 20. It can change once the fallbacks replace a
// "?".
float Font::width(std::string_view texto, float size) {
    auto t = i18n::tr(texto);
    float soma = 0;
    cada(t.str(), [&](char32_t c) {
        if (auto g = glyph(c)) soma += g->advance;
    });
    return soma * size / glyph_px;
}

void layout(Font& font, std::string_view texto, std::array<float, 4> cor, std::vector<TQuad>& out,
            float x, float y, float size) {
    auto t = i18n::tr(texto);
    const float s = size / glyph_px;
    float pen = x;
    cada(t.str(), [&](char32_t c) {
        auto g = font.glyph(c);
        if (!g) return;
        if (g->w > 0) {
            // `y` is the top of the line and the baseline lies `s * ascent` below it. At scale
            // 0.5, with ascent 36, height 30 and `ymin` -8, the quad starts at y + 18 - 11 = y +
            // 7.
            out.push_back(TQuad{g->left, g->top, g->right, g->bottom, cor[0], cor[1], cor[2],
                                cor[3], pen + s * g->xmin,
                                y + s * font.ascent - s * (g->h + g->ymin), s * g->w, s * g->h});
        }
        pen += s * g->advance;
    });
}

// Drops the last code point, not the last byte: "ação" gives "açã". Empty text stays empty, and
// the result points into the caller's text.
std::string_view sem_ultimo(std::string_view texto) {
    size_t ultimo = 0;
    for (size_t i = 0; i < texto.size();) {
        ultimo = i;
        utf8_passo(texto, i);
    }
    return texto.substr(0, ultimo);
}

// Counts decoding steps, so "ação" is 4 although it takes 6 bytes.
size_t caracteres(std::string_view texto) {
    size_t n = 0;
    for (size_t i = 0; i < texto.size(); utf8_passo(texto, i))
        ++n;
    return n;
}

} // namespace qz::text
