// PNG and JPEG decoding of a 1024 x 1024 texture, in MB/s of RGBA output, against a memcpy of
// the same RGBA bytes in the same run (counter "x_memcpy": memcpys per decode). The images
// are encoded here once, with the same libraries.
#include <chrono>
#include <cstring>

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

double memcpy_ns(size_t bytes) {
    qz::Bytes a(bytes, 1), b(bytes);
    constexpr int n = 50;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
           n;
}

void decode(benchmark::State& state, const qz::Bytes& file) {
    if (file.empty()) {
        state.SkipWithError("encoding failed");
        return;
    }
    const size_t saida = size_t{lado} * lado * 4;
    const double ref = memcpy_ns(saida);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto im = qz::imagem::decode(file);
        total +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        if (!im) state.SkipWithError(im.error().c_str());
        benchmark::DoNotOptimize(im);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(saida));
    state.counters["x_memcpy"] = total / double(state.iterations()) / ref;
    state.counters["arquivo_KB"] = double(file.size()) / 1e3;
}

void BM_Png(benchmark::State& state) {
    decode(state, png());
}
void BM_Jpeg(benchmark::State& state) {
    decode(state, jpeg());
}
BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond);

} // namespace
