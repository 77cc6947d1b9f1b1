// Textures as the map loader's image worker decodes them: PNG, JPEG or WebP, measured from the
// header and refused above the size caps before any pixel buffer exists.
#include "content/imagem.h"
#include "base/settings.h"
#include "fuzz.h"

namespace qz::fuzz {

int imagem(const uint8_t* data, size_t size) {
    auto im = imagem::decode(ByteView(data, size));
    // A decoded image is exactly width x height RGBA pixels, within the caps whoever decodes it;
    // the uploader trusts that.
    if (im && im->px.size() != size_t{im->w} * im->h * 4) __builtin_trap();
    if (im && (im->w > settings::img_max_w || im->h > settings::img_max_h)) __builtin_trap();
    return 0;
}

} // namespace qz::fuzz
