// Sound files as the sound loader decodes them: Ogg Vorbis or PCM WAVE from the server, into
// mono samples at the output rate.
#include <cmath>

#include "fuzz.h"
#include "media/audio.h"

namespace qz::fuzz {

int som(const uint8_t* data, size_t size) {
    const auto s = audio::decode(ByteView(data, size));
    if (!s) return 0;
    // Every voice shares these samples: never more than the cap, never a value that is not a
    // number (the mixer would spread it over the whole mix).
    if (s->size() > audio::MAX_SAIDA) __builtin_trap();
    for (float v : *s)
        if (!std::isfinite(v)) __builtin_trap();
    return 0;
}

} // namespace qz::fuzz
