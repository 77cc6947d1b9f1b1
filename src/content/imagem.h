// Image decoding: PNG, JPEG and WebP bytes (recognised from the content) to RGBA8 `scene::Img`.
// Pure functions; any thread. Measures every image from its header and refuses one above the
// size caps before any pixel buffer is allocated. Does not fetch, resize or upload.
#pragma once
#include "base/bytes.h"
#include "base/res.h"
#include "content/img.h"

namespace qz::imagem {

// The decoded image, or the decoder's message ("png: ...", "jpeg: ...", "webp: ..."),
// "imagem grande demais (WxH)" or "formato de imagem desconhecido".
Res<scene::Img> decode(ByteView bytes);

} // namespace qz::imagem
