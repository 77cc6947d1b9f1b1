/*
 * Moves pixels from GL to a PNG file as tightly packed rows of four bytes per pixel.
 */
#include "imagem.h"

#include <GLES3/gl3.h>
#include <png.h>

#include <cstring>

namespace qz::host {

Imagem le_framebuffer(int32_t w, int32_t h) {
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    Imagem r{w, h, {}};
    const size_t linha = size_t(w) * 4;
    std::vector<uint8_t> baixo(linha * size_t(h));
    // Rows must have no padding: with an alignment of 8, a width of 3 would take 16 bytes a row
    // instead of 12 and overrun baixo.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, baixo.data());
    r.px.resize(baixo.size());
    // With h = 3, output row 0 comes from GL row 2.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(r.px.data() + size_t(y) * linha, baixo.data() + size_t(h - 1 - y) * linha,
                    linha);
    return r;
}

bool grava_png(const std::filesystem::path& p, const Imagem& img) {
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    im.width = static_cast<png_uint_32>(img.w);
    im.height = static_cast<png_uint_32>(img.h);
    im.format = PNG_FORMAT_RGBA;
    const bool ok = png_image_write_to_file(&im, p.c_str(), 0, img.px.data(), 0, nullptr) != 0;
    png_image_free(&im);
    return ok;
}

} // namespace qz::host
