#include "media/fx.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/jobs.h"

namespace qz::fx {
namespace {

Imagem branca(uint32_t w, uint32_t h) {
    Imagem im{w, h, Bytes(size_t{w} * h * 4, 255), true};
    return im;
}

void alfa(Imagem& im, uint32_t x, uint32_t y, double a) {
    im.px[(size_t{y} * im.w + x) * 4 + 3] = static_cast<uint8_t>(std::clamp(a, 0.0, 1.0) * 255.0);
}

} // namespace

Imagem faixa() {
    constexpr double pi = std::numbers::pi;
    Imagem im = branca(64, 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            double a =
                (std::sin(2 * pi * 5 * x / 64.0) * 0.35 * std::sin(2 * pi * 3 * x / 64.0 + 1.3) +
                 0.65) *
                (1 - std::fabs((y + 0.5) / 8.0 - 1));
            alfa(im, x, y, a);
        }
    return im;
}

Imagem gradiente() {
    Imagem im = branca(4, 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            alfa(im, x, y, 1 - std::fabs((y + 0.5) / 16.0 - 1));
    return im;
}

Imagem branco() {
    return branca(1, 1);
}

// The effect database is not read yet: the loader ends at once and the runtime stays empty.
Fx Fx::novo(const std::string& cache_dir, bool leve) {
    Fx f;
    auto [btx, brx] = chan<Banco>();
    auto [wtx, wrx] = chan<WBanco>();
    auto [ttx, trx] = chan<Textura>();
    f.banco_rx = std::move(brx);
    f.wbanco_rx = std::move(wrx);
    f.tex_rx = std::move(trx);
    jobs::inicia("fx", [dir = cache_dir, b = std::move(btx), w = std::move(wtx),
                        t = std::move(ttx)] { (void)dir; });
    f.imagens.push_back(faixa());
    f.imagens.push_back(gradiente());
    f.imagens.push_back(branco());
    f.leve = leve;
    return f;
}

} // namespace qz::fx
