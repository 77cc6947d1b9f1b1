// The path language of the control icons: any text into polylines, and a short drawing
// rasterised.
#include "ui/icone.h"
#include "fuzz.h"

namespace qz::fuzz {

int icone(const uint8_t* data, size_t size) {
    const std::string_view t = texto(data, size);
    const auto linhas = hud::raster_icon(t);
    size_t segmentos = 0;
    for (const auto& l : linhas) {
        // Only polylines of two points or more come out.
        if (l.size() < 2) __builtin_trap();
        segmentos += l.size() - 1;
    }
    if (segmentos <= 64) {
        const std::string_view paths[] = {t};
        const hud::Circulo c[] = {{12, 12, 1, 1}};
        const Bytes px = hud::rasteriza(paths, c, {});
        if (px.size() != size_t{hud::lado_icone} * hud::lado_icone * 4) __builtin_trap();
        for (size_t i = 0; i < px.size(); i += 4)
            if (px[i] != 255 || px[i + 1] != 255 || px[i + 2] != 255) __builtin_trap();
    }
    return 0;
}

} // namespace qz::fuzz
