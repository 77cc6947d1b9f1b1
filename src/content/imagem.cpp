#include "content/imagem.h"

#include <cstring>
#include <memory>

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include "base/settings.h"

namespace qz::imagem {

namespace {

// Every decoder reports the size from its header first; nothing is allocated for the pixels
// until this has passed.
Res<Bytes> buffer(std::string_view formato, uint64_t w, uint64_t h, const Limite& lim) {
    if (w == 0 || h == 0) return err("{}: tamanho invalido ({}x{})", formato, w, h);
    if (w > lim.max_w || h > lim.max_h || w > settings::img_max_w || h > settings::img_max_h)
        return err("imagem grande demais ({}x{})", w, h);
    if (lim.orcamento && !lim.orcamento->reserva(w * h * 4))
        return err("texturas acima do limite ({} bytes)", w * h * 4);
    return Bytes(static_cast<size_t>(w * h * 4));
}

bool comeca(ByteView b, std::string_view sig, size_t at = 0) {
    return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

Res<scene::Img> png(ByteView b, const Limite& lim) {
    // The simplified API gives no handle for png_set_user_limits: libpng's built-in limits
    // (1,000,000 pixels a side, 8 MB per ancillary chunk) apply while the header is read, and
    // our cap before the pixels are.
    png_image im;
    std::memset(&im, 0, sizeof im);
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&im, b.data(), b.size()))
        return err("png: {}", im.message);
    auto px = buffer("png", im.width, im.height, lim);
    if (!px) {
        png_image_free(&im);
        return err(std::move(px.error()));
    }
    im.format = PNG_FORMAT_RGBA;
    if (!png_image_finish_read(&im, nullptr, px->data(), 0, nullptr)) {
        std::string msg = im.message;
        png_image_free(&im);
        return err("png: {}", msg);
    }
    return scene::Img{im.width, im.height, std::move(*px)};
}

Res<scene::Img> jpeg(ByteView b, const Limite& lim) {
    std::unique_ptr<void, int (*)(tjhandle)> h(tjInitDecompress(), tjDestroy);
    if (!h) return err("jpeg: {}", tjGetErrorStr2(nullptr));
    int w = 0, altura = 0, sub = 0, cores = 0;
    if (tjDecompressHeader3(h.get(), b.data(), b.size(), &w, &altura, &sub, &cores) != 0)
        return err("jpeg: {}", tjGetErrorStr2(h.get()));
    if (w < 0 || altura < 0) return err("jpeg: tamanho invalido");
    auto px = buffer("jpeg", static_cast<uint64_t>(w), static_cast<uint64_t>(altura), lim);
    if (!px) return err(std::move(px.error()));
    // LIMITSCANS: a progressive file with absurdly many scans is refused instead of decoded
    // for minutes. STOPONWARNING: a warning (a cut stream, corrupt data) is an error, since the
    // rest of the picture would be grey filler that nobody asked for.
    if (tjDecompress2(h.get(), b.data(), b.size(), px->data(), w, w * 4, altura, TJPF_RGBA,
                      TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) != 0)
        return err("jpeg: {}", tjGetErrorStr2(h.get()));
    return scene::Img{static_cast<uint32_t>(w), static_cast<uint32_t>(altura), std::move(*px)};
}

const char* webp_texto(VP8StatusCode s) {
    switch (s) {
    case VP8_STATUS_OK:
        return "ok";
    case VP8_STATUS_OUT_OF_MEMORY:
        return "sem memoria";
    case VP8_STATUS_INVALID_PARAM:
        return "parametro invalido";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "dados invalidos";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "recurso nao suportado";
    case VP8_STATUS_SUSPENDED:
        return "suspenso";
    case VP8_STATUS_USER_ABORT:
        return "interrompido";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "dados insuficientes";
    }
    return "erro desconhecido";
}

Res<scene::Img> webp(ByteView b, const Limite& lim) {
    WebPDecoderConfig cfg;
    if (!WebPInitDecoderConfig(&cfg)) return err("webp: versao da biblioteca");
    if (const auto s = WebPGetFeatures(b.data(), b.size(), &cfg.input); s != VP8_STATUS_OK)
        return err("webp: {}", webp_texto(s));
    if (cfg.input.width < 0 || cfg.input.height < 0) return err("webp: tamanho invalido");
    const auto w = static_cast<uint32_t>(cfg.input.width),
               h = static_cast<uint32_t>(cfg.input.height);
    auto px = buffer("webp", w, h, lim);
    if (!px) return err(std::move(px.error()));
    cfg.output.colorspace = MODE_RGBA;
    cfg.output.is_external_memory = 1;
    cfg.output.u.RGBA.rgba = px->data();
    cfg.output.u.RGBA.stride = static_cast<int>(w * 4);
    cfg.output.u.RGBA.size = px->size();
    const auto s = WebPDecode(b.data(), b.size(), &cfg);
    WebPFreeDecBuffer(&cfg.output);
    if (s != VP8_STATUS_OK) return err("webp: {}", webp_texto(s));
    return scene::Img{w, h, std::move(*px)};
}

} // namespace

bool Orcamento::reserva(uint64_t n) {
    uint64_t u = usado_.load();
    do {
        if (n > max_ || u > max_ - n) {
            estourou_.store(true);
            return false;
        }
    } while (!usado_.compare_exchange_weak(u, u + n));
    return true;
}

Res<scene::Img> decode(ByteView b, const Limite& lim) {
    if (comeca(b, "\x89PNG\r\n\x1a\n")) return png(b, lim);
    if (comeca(b, "\xff\xd8\xff")) return jpeg(b, lim);
    if (comeca(b, "RIFF") && comeca(b, "WEBP", 8)) return webp(b, lim);
    return err("formato de imagem desconhecido");
}

} // namespace qz::imagem
