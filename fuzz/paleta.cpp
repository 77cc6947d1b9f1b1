// The nick palette document: a JSON array of colour texts, or a refusal; every colour read is
// within 0..1 and opaque.
#include "fuzz.h"
#include "ui/recursos.h"

namespace qz::fuzz {

int paleta(const uint8_t* data, size_t size) {
    const auto r = hud::paleta(ByteView(data, size));
    if (!r) {
        if (r.error().empty()) __builtin_trap();
        return 0;
    }
    for (const hud::Cor& c : *r) {
        for (float v : c)
            if (!(v >= 0 && v <= 1)) __builtin_trap();
        if (c[3] != 1) __builtin_trap();
    }
    return 0;
}

} // namespace qz::fuzz
