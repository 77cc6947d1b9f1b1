// Image decoding: PNG, JPEG and WebP bytes (recognised from the content) to RGBA8 `scene::Img`.
// Pure functions; any thread. Measures every image from its header and refuses one above the
// size caps before any pixel buffer is allocated. Does not fetch, resize or upload.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "base/res.h"
#include "base/settings.h"
#include "content/img.h"

namespace qz::imagem {

// The pixel bytes that the images of one map may take together, shared by the loader's
// workers: each decode reserves its image's bytes before allocating them. Any thread.
class Orcamento {
  public:
    explicit Orcamento(uint64_t max) : max_(max) {}
    // Takes `n` bytes; false (and the budget marked as overrun) when they do not fit.
    bool reserva(uint64_t n);
    bool estourou() const { return estourou_.load(); }

  private:
    const uint64_t max_;
    std::atomic<uint64_t> usado_{0};
    std::atomic<bool> estourou_{false};
};

// What one decode may take: the largest width and height (the settings' caps by default; a
// loader that asked for a size passes twice that) and the budget it draws from, if any; `nome`
// names the file in a decoder's warning line.
struct Limite {
    uint32_t max_w = settings::img_max_w;
    uint32_t max_h = settings::img_max_h;
    Orcamento* orcamento = nullptr;
    std::string_view nome;
};

// The decoded image, or the decoder's message ("png: ...", "jpeg: ...", "webp: ..."; a cut
// stream is an error too), "imagem grande demais (WxH)", "texturas acima do limite (<n> bytes)"
// or "formato de imagem desconhecido". 16-bit PNG samples without colour information are taken
// as sRGB, like 8-bit ones. A JPEG decoder's other warnings (stray bytes before a marker, say)
// leave the picture decoded and log one line "jpeg <nome>: aviso: <message>".
Res<scene::Img> decode(ByteView bytes, const Limite& lim = {});

// `im` resampled to exactly `w` x `h` (each at least 1) with a triangle filter, edges clamped,
// channels filtered as they are stored; nothing when the resizer refuses.
std::optional<scene::Img> redimensiona(const scene::Img& im, uint32_t w, uint32_t h);

// `im` shrunk to fit inside `lado` x `lado` keeping its proportions: the factor is the smaller of
// min(W, lado) / W and min(H, lado) / H, each side W x factor rounded (halves away from zero) and
// at least 1. An image that already fits comes back as it is; nothing is enlarged.
std::optional<scene::Img> cabe(scene::Img im, uint32_t lado);

} // namespace qz::imagem
