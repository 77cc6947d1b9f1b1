#include "content/imagem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>
#include <stb/stb_image_resize.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include "base/log.h"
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

// A 16-bit interlaced PNG through libpng's own reader: the simplified reader of libpng 1.6.39
// mixes up the rows of such a file. The same sample handling as the simplified reader's: 16-bit
// samples without colour information taken as sRGB and brought to 8 bits, grey widened to RGB,
// an opaque alpha added where the file has none.
struct Leitura {
    ByteView b;
    size_t em = 0;
    char msg[200] = {};
};

void png_erro(png_structp p, png_const_charp m) {
    auto* l = static_cast<Leitura*>(png_get_error_ptr(p));
    std::snprintf(l->msg, sizeof l->msg, "%s", m);
    png_longjmp(p, 1);
}

void png_aviso(png_structp, png_const_charp) {}

void png_le(png_structp p, png_bytep out, size_t n) {
    auto* l = static_cast<Leitura*>(png_get_io_ptr(p));
    if (n > l->b.size() - l->em) png_error(p, "dados insuficientes");
    std::memcpy(out, l->b.data() + l->em, n);
    l->em += n;
}

// Only plain pointers live across the jump: nothing here owns memory that a longjmp would leak.
bool png_entrelacado(Leitura& l, uint32_t w, png_bytep* linhas) {
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, &l, png_erro, png_aviso);
    if (!p) return false;
    png_infop info = png_create_info_struct(p);
    if (!info || setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(p, &l, png_le);
    png_read_info(p, info);
    png_set_expand(p);
    png_set_scale_16(p);
    png_set_gray_to_rgb(p);
    png_set_add_alpha(p, 0xffff, PNG_FILLER_AFTER);
    png_set_alpha_mode(p, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    (void)png_set_interlace_handling(p);
    png_read_update_info(p, info);
    if (png_get_rowbytes(p, info) != size_t{w} * 4) png_error(p, "formato inesperado");
    png_read_image(p, linhas);
    png_destroy_read_struct(&p, &info, nullptr);
    return true;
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
    // The header that the simplified reader has just accepted: bit depth at byte 24, interlace
    // method at byte 28.
    if (b.size() > 28 && b[24] == 16 && b[28] != 0) {
        png_image_free(&im);
        std::vector<png_bytep> linhas(im.height);
        for (uint32_t y = 0; y < im.height; ++y)
            linhas[y] = px->data() + size_t{y} * im.width * 4;
        Leitura l{.b = b};
        if (!png_entrelacado(l, im.width, linhas.data())) return err("png: {}", l.msg);
        return scene::Img{im.width, im.height, std::move(*px)};
    }
    im.format = PNG_FORMAT_RGBA;
    // Without this flag a 16-bit file that carries no gamma is taken as linear light and comes
    // out far brighter than the same picture saved in 8 bits.
    im.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    if (!png_image_finish_read(&im, nullptr, px->data(), 0, nullptr)) {
        std::string msg = im.message;
        png_image_free(&im);
        return err("png: {}", msg);
    }
    return scene::Img{im.width, im.height, std::move(*px)};
}

// A decoder warning that the picture's data ran out: the decoder would fill the rest with grey.
// The decoder reports only its first warning, so a stream without its end marker counts as cut
// whatever that warning said.
bool cortado(ByteView b, std::string_view msg) {
    std::string m(msg);
    for (char& c : m)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool fim = b.size() >= 2 && b[b.size() - 2] == 0xff && b.back() == 0xd9;
    return !fim || m.find("premature end") != std::string::npos;
}

Res<scene::Img> jpeg(ByteView b, const Limite& lim) {
    std::unique_ptr<void, int (*)(tjhandle)> h(tjInitDecompress(), tjDestroy);
    if (!h) return err("jpeg: {}", tjGetErrorStr2(nullptr));
    // A warning is kept (its first text) and judged once the pixels are read: stray bytes
    // before a marker, say, leave a picture worth showing, with one line in the log; errors,
    // and a stream cut short, refuse it.
    std::string aviso;
    int w = 0, altura = 0, sub = 0, cores = 0;
    if (tjDecompressHeader3(h.get(), b.data(), b.size(), &w, &altura, &sub, &cores) != 0) {
        if (tjGetErrorCode(h.get()) != TJERR_WARNING || w <= 0 || altura <= 0)
            return err("jpeg: {}", tjGetErrorStr2(h.get()));
        aviso = tjGetErrorStr2(h.get());
    }
    if (w < 0 || altura < 0) return err("jpeg: tamanho invalido");
    auto px = buffer("jpeg", static_cast<uint64_t>(w), static_cast<uint64_t>(altura), lim);
    if (!px) return err(std::move(px.error()));
    // LIMITSCANS: a progressive file with absurdly many scans is refused instead of decoded
    // for minutes.
    if (tjDecompress2(h.get(), b.data(), b.size(), px->data(), w, w * 4, altura, TJPF_RGBA,
                      TJFLAG_LIMITSCANS) != 0) {
        if (tjGetErrorCode(h.get()) != TJERR_WARNING)
            return err("jpeg: {}", tjGetErrorStr2(h.get()));
        if (aviso.empty()) aviso = tjGetErrorStr2(h.get());
    }
    if (!aviso.empty()) {
        if (cortado(b, aviso)) return err("jpeg: {}", aviso);
        if (lim.nome.empty())
            log("jpeg: aviso: {}", visivel(aviso));
        else
            log("jpeg {}: aviso: {}", visivel(lim.nome), visivel(aviso));
    }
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

std::optional<scene::Img> redimensiona(const scene::Img& im, uint32_t w, uint32_t h) {
    if (im.w == 0 || im.h == 0 || w == 0 || h == 0 || im.px.size() != size_t{im.w} * im.h * 4)
        return std::nullopt;
    scene::Img o{w, h, Bytes(size_t{w} * h * 4)};
    if (!stbir_resize_uint8_generic(im.px.data(), static_cast<int>(im.w), static_cast<int>(im.h),
                                    static_cast<int>(im.w * 4), o.px.data(), static_cast<int>(w),
                                    static_cast<int>(h), static_cast<int>(w * 4), 4,
                                    STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                    STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr))
        return std::nullopt;
    return o;
}

std::optional<scene::Img> cabe(scene::Img im, uint32_t lado) {
    if (im.w <= lado && im.h <= lado) return im;
    const double r = std::min(static_cast<double>(std::min(im.w, lado)) / im.w,
                              static_cast<double>(std::min(im.h, lado)) / im.h);
    const auto eixo = [r](uint32_t n) {
        return std::max<uint32_t>(static_cast<uint32_t>(std::round(n * r)), 1);
    };
    return redimensiona(im, eixo(im.w), eixo(im.h));
}

} // namespace qz::imagem
