// PNG and JPEG decoding of a 1024 x 1024 texture, in MB/s of RGBA output, against the raw
// libraries decoding the same bytes in the same iterations (counter "razao": library time over
// reader time), and the decode with the fit of an effect texture against the decode alone. The
// images are encoded here once, with the same libraries.
#include <chrono>
#include <cstring>
#include <memory>

#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>

#include "content/imagem.h"

namespace {

constexpr uint32_t lado = 1024;

// A smooth gradient with some texture-like noise, opaque.
qz::Bytes rgba() {
    qz::Bytes px(size_t{lado} * lado * 4);
    uint32_t s = 12345;
    for (uint32_t y = 0; y < lado; ++y)
        for (uint32_t x = 0; x < lado; ++x) {
            s = s * 1664525u + 1013904223u;
            const size_t i = (size_t{y} * lado + x) * 4;
            px[i] = uint8_t((x / 4 + (s >> 28)) & 0xff);
            px[i + 1] = uint8_t((y / 4 + (s >> 29)) & 0xff);
            px[i + 2] = uint8_t(((x + y) / 8) & 0xff);
            px[i + 3] = 255;
        }
    return px;
}

qz::Bytes png() {
    const qz::Bytes px = rgba();
    png_image im;
    std::memset(&im, 0, sizeof im);
    im.version = PNG_IMAGE_VERSION;
    im.width = lado;
    im.height = lado;
    im.format = PNG_FORMAT_RGBA;
    png_alloc_size_t n = 0;
    png_image_write_to_memory(&im, nullptr, &n, 0, px.data(), 0, nullptr);
    qz::Bytes out(n);
    if (!png_image_write_to_memory(&im, out.data(), &n, 0, px.data(), 0, nullptr)) return {};
    out.resize(n);
    return out;
}

qz::Bytes jpeg() {
    const qz::Bytes px = rgba();
    tjhandle h = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long n = 0;
    qz::Bytes out;
    if (tjCompress2(h, px.data(), lado, lado * 4, lado, TJPF_RGBA, &buf, &n, TJSAMP_420, 90, 0) ==
        0)
        out.assign(buf, buf + n);
    tjFree(buf);
    tjDestroy(h);
    return out;
}

// The raw libraries' own decode of the same bytes to RGBA, into a fresh buffer: the work the
// reader cannot avoid, without its checks and its conversion to `Img`.
bool png_cru(const qz::Bytes& f) {
    png_image im;
    std::memset(&im, 0, sizeof im);
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&im, f.data(), f.size())) return false;
    im.format = PNG_FORMAT_RGBA;
    std::unique_ptr<uint8_t[]> px(new uint8_t[PNG_IMAGE_SIZE(im)]);
    const bool ok = png_image_finish_read(&im, nullptr, px.get(), 0, nullptr) != 0;
    benchmark::DoNotOptimize(px.get());
    return ok;
}

bool jpeg_cru(const qz::Bytes& f) {
    tjhandle h = tjInitDecompress();
    int w = 0, a = 0, sub = 0, cor = 0;
    bool ok = tjDecompressHeader3(h, f.data(), f.size(), &w, &a, &sub, &cor) == 0;
    if (ok) {
        std::unique_ptr<uint8_t[]> px(new uint8_t[size_t(w) * size_t(a) * 4]);
        ok = tjDecompress2(h, f.data(), f.size(), px.get(), w, w * 4, a, TJPF_RGBA, 0) == 0;
        benchmark::DoNotOptimize(px.get());
    }
    tjDestroy(h);
    return ok;
}

// Each iteration runs `nosso` and `ref` on the same file, in alternating order so neither
// always finds it warm; "razao" is ref time over our time.
template <class Nosso>
void compara(benchmark::State& state, const qz::Bytes& file, Nosso nosso_fn,
             bool (*ref_fn)(const qz::Bytes&)) {
    if (file.empty()) {
        state.SkipWithError("encoding failed");
        return;
    }
    using Relogio = std::chrono::steady_clock;
    const size_t saida = size_t{lado} * lado * 4;
    double nosso = 0, ref = 0;
    bool antes = false;
    const auto mede_ref = [&] {
        const auto t0 = Relogio::now();
        if (!ref_fn(file)) state.SkipWithError("reference failed");
        ref += std::chrono::duration<double, std::nano>(Relogio::now() - t0).count();
    };
    for (auto _ : state) {
        antes = !antes;
        if (antes) mede_ref();
        const auto t0 = Relogio::now();
        if (!nosso_fn(file)) state.SkipWithError("decode failed");
        nosso += std::chrono::duration<double, std::nano>(Relogio::now() - t0).count();
        if (!antes) mede_ref();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(saida));
    state.counters["razao"] = ref / nosso;
    state.counters["arquivo_KB"] = double(file.size()) / 1e3;
}

bool nosso_decode(const qz::Bytes& f) {
    auto im = qz::imagem::decode(f);
    benchmark::DoNotOptimize(im);
    return im.has_value();
}

// The reader against the raw library ("razao" 1: the reader costs nothing beyond the library).
void decode(benchmark::State& state, const qz::Bytes& file, bool (*cru)(const qz::Bytes&)) {
    compara(state, file, nosso_decode, cru);
}

void BM_Png(benchmark::State& state) {
    decode(state, png(), png_cru);
}
void BM_Jpeg(benchmark::State& state) {
    decode(state, jpeg(), jpeg_cru);
}
// An effect texture's way to the main thread: decoded, then fitted inside 256 x 256, against
// decoding alone ("razao": the share of the time that is decoding).
void BM_PngCabe256(benchmark::State& state) {
    compara(
        state, png(),
        [](const qz::Bytes& f) {
            auto im = qz::imagem::decode(f);
            if (!im) return false;
            auto c = qz::imagem::cabe(std::move(*im), 256);
            benchmark::DoNotOptimize(c);
            return c && c->w == 256;
        },
        nosso_decode);
}
BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngCabe256)->Unit(benchmark::kMillisecond);

} // namespace
