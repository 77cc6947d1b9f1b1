// A decoded image shared by the loaders and the renderer: RGBA with 8 bits per channel,
// rows top first, as the decoders deliver them. Plain data; any thread.
#pragma once
#include <cstdint>

#include "base/bytes.h"

namespace qz::scene {

struct Img {
    uint32_t w = 0;
    uint32_t h = 0;
    Bytes px; // w * h * 4 bytes
};

} // namespace qz::scene
