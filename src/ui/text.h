// Fonts and text layout: the 1024 x 1024 glyph atlas filled lazily from the main system font
// and the fallback fonts, measuring and laying out texts as textured quads. Main thread only,
// except the fallback-font loader thread. Does not draw: the renderer uploads `Font::atlas`.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/bytes.h"

namespace qz::text {

// Glyphs are rasterised once at this size and scaled when drawn.
inline constexpr float glyph_px = 40.0f;
inline constexpr uint32_t atlas_lado = 1024;

// One glyph at 40 px: its atlas rectangle (texture coordinates), bitmap size, the offset of the
// bitmap's lower-left corner from the pen on the baseline (y upward) and the pen advance.
struct Glyph {
    float left = 0, top = 0, right = 0, bottom = 0;
    float w = 0, h = 0;
    float xmin = 0, ymin = 0;
    float advance = 0;
};

// One textured quad ready for batching: atlas rectangle, colour, screen rectangle (pixels,
// y downward).
struct TQuad {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0; // left, top, right, bottom
    float r = 1, g = 1, b = 1, a = 1;
    float x = 0, y = 0, w = 0, h = 0;
};

// One face of a TrueType font file, parsed and set to the 40 px glyph size; a `Font` draws its
// glyphs from one main face and the fallback faces. Move-only. Used by one thread at a time.
class Face {
  public:
    struct Bitmap {
        uint32_t w = 0, h = 0;
        float xmin = 0, ymin = 0, advance = 0;
        std::vector<uint8_t> px; // w x h coverage, top row first
    };

    // None when the bytes are not a scalable font that can be set to 40 px.
    static std::optional<Face> de(Bytes bytes);

    // The font's glyph index for `c`; 0 when it maps none.
    uint32_t indice(char32_t c) const;
    // Ascender x 40 / units per em when the font has horizontal line metrics, else 32.
    float ascent() const;
    // The glyph with index `indice` at 40 px (an empty bitmap when it cannot be rendered).
    Bitmap rasteriza(uint32_t indice) const;

    Face(Face&&) noexcept;
    Face& operator=(Face&&) noexcept;
    ~Face();

  private:
    struct Impl;
    explicit Face(std::unique_ptr<Impl> p);
    std::unique_ptr<Impl> p_;
};

// Shelf-packing position of the next glyph in the atlas.
struct Cursor {
    uint32_t x = 1, y = 1, h = 0;
};

struct Font {
    Face main;
    std::unordered_map<char32_t, Glyph> cache;
    std::unordered_set<char32_t> faltando; // characters no font has (drawn as "?")
    std::vector<uint8_t> atlas;            // atlas_lado rows of atlas_lado coverage bytes
    float ascent = 32;                     // top of a line to the baseline, at 40 px
    Cursor cursor;
    bool dirty = false; // set when a glyph was added; the interface pass clears it on upload

    // The first main font that can be read and parsed, with the usual alphabet preloaded;
    // none without one. Starts the fallback-font loader when the fallbacks are not loaded.
    static std::optional<Font> load();
    // An empty atlas over `main` with the usual alphabet preloaded (no loader started).
    static Font com(Face main);

    // The glyph of `c`, rasterised from the fallback fonts on first use; "?" (when cached)
    // for a character no font has, for one that finds the atlas full, and while the fallbacks
    // are loading.
    std::optional<Glyph> glyph(char32_t c);
    // Rasterises `c` from `src` into the atlas; none when the atlas has no room for it.
    std::optional<Glyph> put(const Face& src, char32_t c);
    // Width in pixels of the translated `texto` at `size` pixels.
    float width(std::string_view texto, float size);
};

// Appends one quad per visible glyph of the translated `texto`, one line from (x, top y) at
// `size` pixels. No kerning, line breaks or clipping.
void layout(Font& font, std::string_view texto, std::array<float, 4> cor, std::vector<TQuad>& out,
            float x, float y, float size);

// Bytes of the system font named `nome`, or none.
std::optional<Bytes> ler(std::string_view nome);
// Test seam: replaces the font reader (an empty function restores the system one).
void set_ler(std::function<std::optional<Bytes>(std::string_view)> f);

// `FB`: the fallback fonts in order of preference, set once per process by the loader
// thread; null while they are loading.
const std::vector<Face>* reserva();

// Texts are shortened to fit by whole characters (code points), never by bytes: `texto`
// without its last character, and the number of characters of `texto`. An invalid byte counts
// as one character.
std::string_view sem_ultimo(std::string_view texto);
size_t caracteres(std::string_view texto);

} // namespace qz::text
