#include "content/imagem.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/content.h"
#include "support/tmpdir.h"

// The largest single allocation made through operator new, so a test can show that an image
// was refused before its pixel buffer existed. The replacement pair is malloc/free, which GCC
// cannot see through once inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<size_t> maior_pedido{0};
}
void* operator new(size_t n) {
    size_t m = maior_pedido.load(std::memory_order_relaxed);
    while (n > m && !maior_pedido.compare_exchange_weak(m, n, std::memory_order_relaxed)) {
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace qz {
namespace {

// The generator's pattern (tests/fixtures/content/texturas.py, `padrao`).
std::array<uint8_t, 4> padrao(uint32_t x, uint32_t y) {
    const uint32_t a = x % 4, b = y % 4;
    return {uint8_t(a * 64), uint8_t(b * 64), uint8_t((a + b) * 32), uint8_t(255 - a * 16)};
}

std::array<uint8_t, 4> pixel(const scene::Img& im, uint32_t x, uint32_t y) {
    const size_t i = (size_t{y} * im.w + x) * 4;
    return {im.px[i], im.px[i + 1], im.px[i + 2], im.px[i + 3]};
}

TEST(Imagem, DecodesPngAndLosslessWebpExactly) {
    for (const char* nome : {"tex/xadrez.png", "tex/folha.webp"}) {
        SCOPED_TRACE(nome);
        const Bytes b = test::conteudo(nome);
        ASSERT_FALSE(b.empty()) << "fixture content missing";
        auto im = imagem::decode(b);
        ASSERT_TRUE(im) << im.error();
        ASSERT_EQ(im->w, 4u);
        ASSERT_EQ(im->h, 4u);
        ASSERT_EQ(im->px.size(), 64u);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(pixel(*im, x, y), padrao(x, y)) << x << "," << y;
    }
}

TEST(Imagem, DecodesJpegWithinATolerance) {
    const Bytes b = test::conteudo("tex/tijolo.jpg");
    ASSERT_FALSE(b.empty());
    auto im = imagem::decode(b);
    ASSERT_TRUE(im) << im.error();
    ASSERT_EQ(im->w, 16u);
    ASSERT_EQ(im->h, 16u);
    // texturas.py QUADRANTES: top-left, top-right, bottom-left, bottom-right.
    const std::array<std::array<int, 3>, 4> quad = {
        {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 220}}};
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const auto& q = quad[(y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0)];
            const auto p = pixel(*im, x, y);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(p[c], q[c], 4) << x << "," << y << " c" << c;
            EXPECT_EQ(p[3], 255);
        }
}

TEST(Imagem, ReadsTheLightmapPng) {
    auto im = imagem::decode(test::conteudo("lux/mapa.png"));
    ASSERT_TRUE(im) << im.error();
    ASSERT_EQ(im->w, 8u);
    EXPECT_EQ(pixel(*im, 7, 7), (std::array<uint8_t, 4>{112, 112, 112, 255}));
}

// Rewrites the frame size of a baseline or progressive JPEG.
Bytes jpeg_de_tamanho(Bytes b, uint16_t w, uint16_t h) {
    for (size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xff && (b[i + 1] == 0xc0 || b[i + 1] == 0xc1 || b[i + 1] == 0xc2)) {
            b[i + 5] = uint8_t(h >> 8), b[i + 6] = uint8_t(h);
            b[i + 7] = uint8_t(w >> 8), b[i + 8] = uint8_t(w);
            return b;
        }
    ADD_FAILURE() << "no frame header";
    return b;
}

// An animated extended WebP header whose canvas claims w x h.
Bytes webp_vp8x(uint32_t w, uint32_t h) {
    Bytes b = {'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W',  'E', 'B', 'P',
               'V', 'P', '8', 'X', 10, 0, 0, 0, 0x02, 0,   0,   0};
    for (uint32_t v : {w - 1, h - 1})
        for (int i = 0; i < 3; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

// The JPEG of a hostile map's texture: the fixture's 16 x 16 brick with a frame header claiming
// w x h and its end marker cut off.
Bytes jpeg_cortado(uint16_t w, uint16_t h) {
    Bytes b = jpeg_de_tamanho(test::conteudo("tex/tijolo.jpg"), w, h);
    b.resize(b.size() - 2);
    return b;
}

TEST(Imagem, RefusesOversizedImagesBeforeAllocating) {
    struct Caso {
        const char* nome;
        Bytes bytes;
        const char* erro;
    };
    const Caso casos[] = {
        {"png 100000x100000", test::conteudo("tex/enorme.png"),
         "imagem grande demais (100000x100000)"},
        {"jpeg 65000x65000", jpeg_de_tamanho(test::conteudo("tex/tijolo.jpg"), 65000, 65000),
         "imagem grande demais (65000x65000)"},
        {"jpeg 9000x16", jpeg_de_tamanho(test::conteudo("tex/tijolo.jpg"), 9000, 16),
         "imagem grande demais (9000x16)"},
        {"webp 20000x20000", webp_vp8x(20000, 20000), "imagem grande demais (20000x20000)"},
        // Past 4096 a side whoever decodes: an 8192 x 8192 picture is 256 MiB of pixels.
        {"jpeg 8192x8192 cortado", jpeg_cortado(8192, 8192), "imagem grande demais (8192x8192)"},
        {"jpeg 4097x16", jpeg_de_tamanho(test::conteudo("tex/tijolo.jpg"), 4097, 16),
         "imagem grande demais (4097x16)"},
        {"jpeg 16x4097", jpeg_de_tamanho(test::conteudo("tex/tijolo.jpg"), 16, 4097),
         "imagem grande demais (16x4097)"},
        {"webp 8192x8192", webp_vp8x(8192, 8192), "imagem grande demais (8192x8192)"},
        // Above the library's own canvas area limit: refused while the header is read.
        {"webp 100000x100000", webp_vp8x(100000, 100000), "webp: dados invalidos"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ASSERT_FALSE(c.bytes.empty());
        maior_pedido = 0;
        auto im = imagem::decode(c.bytes);
        ASSERT_FALSE(im);
        EXPECT_EQ(im.error(), c.erro);
        EXPECT_LT(maior_pedido.load(), size_t{1} << 20);
    }
    // At 4096 the header passes and the fault is the data's (16 x 16 pixels of it).
    for (const auto& [w, h] : {std::pair<uint16_t, uint16_t>{4096, 16}, {16, 4096}}) {
        auto im = imagem::decode(jpeg_de_tamanho(test::conteudo("tex/tijolo.jpg"), w, h));
        ASSERT_FALSE(im);
        EXPECT_EQ(im.error().rfind("jpeg: ", 0), 0u) << w << "x" << h << ": " << im.error();
    }
}

TEST(Imagem, BrokenBytesGiveTheDecodersMessage) {
    const Bytes png = test::conteudo("tex/xadrez.png");
    const Bytes jpg = test::conteudo("tex/tijolo.jpg");
    const Bytes webp = test::conteudo("tex/folha.webp");
    const auto corta = [](const Bytes& b, size_t n) {
        return Bytes(b.begin(), b.begin() + static_cast<ptrdiff_t>(n));
    };
    struct Caso {
        const char* nome;
        Bytes bytes;
        const char* comeco;
    };
    const Caso casos[] = {
        {"vazio", {}, "formato de imagem desconhecido"},
        {"texto", {'o', 'l', 'a'}, "formato de imagem desconhecido"},
        {"png so' assinatura", corta(png, 8), "png: "},
        {"png cortado", corta(png, png.size() - 20), "png: "},
        {"jpeg so' o inicio", corta(jpg, 4), "jpeg: "},
        // A cut stream is only a warning to the decoder, which would fill the rest with grey.
        {"jpeg cortado no meio", corta(jpg, jpg.size() / 2), "jpeg: "},
        {"jpeg sem o fim", corta(jpg, jpg.size() - 2), "jpeg: "},
        {"webp cortado", corta(webp, webp.size() / 2), "webp: "},
        {"riff sem imagem", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}, "webp: "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const Bytes b(c.bytes.begin(), c.bytes.end());
        auto im = imagem::decode(b);
        ASSERT_FALSE(im);
        EXPECT_EQ(im.error().rfind(c.comeco, 0), 0u) << im.error();
    }
}

// A 16-bit PNG without gamma information is sRGB like its 8-bit twin, interlaced or not.
TEST(Imagem, SixteenBitPngsDecodeLikeTheirEightBitTwin) {
    const Bytes oito = test::conteudo("tex/rampa8.png");
    ASSERT_FALSE(oito.empty());
    auto gemeo = imagem::decode(oito);
    ASSERT_TRUE(gemeo) << gemeo.error();
    ASSERT_EQ(gemeo->w, 13u);
    ASSERT_EQ(gemeo->h, 11u);
    for (const char* nome : {"tex/rampa16.png", "tex/rampa16_entrelacada.png"}) {
        SCOPED_TRACE(nome);
        auto im = imagem::decode(test::conteudo(nome));
        ASSERT_TRUE(im) << im.error();
        ASSERT_EQ(im->w, gemeo->w);
        ASSERT_EQ(im->h, gemeo->h);
        int pior = 0;
        for (size_t i = 0; i < im->px.size(); ++i)
            pior = std::max(pior, std::abs(int(im->px[i]) - int(gemeo->px[i])));
        EXPECT_LE(pior, 1);
    }
}

// Stray bytes before a marker are a warning: the picture decodes, with one line in the log.
TEST(Imagem, AJpegWarningDecodesWithOneLogLine) {
    const Bytes b = test::conteudo("tex/tijolo_sobra.jpg");
    ASSERT_FALSE(b.empty());
    testing::internal::CaptureStderr();
    auto im = imagem::decode(b);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(im) << im.error();
    ASSERT_EQ(im->w, 16u);
    const auto p = pixel(*im, 12, 12); // bottom-right quadrant
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(p[c], 220, 4);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(log.rfind("jpeg: aviso: ", 0), 0u) << log;
    EXPECT_NE(log.find("extraneous bytes"), std::string::npos) << log;
    // The line names the file when the caller gives its name (escaped like every name).
    testing::internal::CaptureStderr();
    EXPECT_TRUE(imagem::decode(b, {.nome = "tex/x\ny.jpg"}));
    const std::string nomeado = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nomeado.rfind("jpeg tex/x\\x0ay.jpg: aviso: ", 0), 0u) << nomeado;
    EXPECT_EQ(std::count(nomeado.begin(), nomeado.end(), '\n'), 1) << nomeado;
}

TEST(Imagem, TheSizeAskedForAndTheBudgetBoundWhatIsAllocated) {
    const Bytes png = test::conteudo("tex/xadrez.png"); // 4 x 4
    ASSERT_FALSE(png.empty());
    auto r = imagem::decode(png, {.max_w = 2, .max_h = 8});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "imagem grande demais (4x4)");

    // Two 64-byte pictures against a 100-byte budget: the second is refused before its pixels.
    imagem::Orcamento orc(100);
    EXPECT_TRUE(imagem::decode(png, {.orcamento = &orc}));
    EXPECT_FALSE(orc.estourou());
    r = imagem::decode(png, {.orcamento = &orc});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "texturas acima do limite (64 bytes)");
    EXPECT_TRUE(orc.estourou());

    // A cut JPEG claiming 8192 x 8192, asked for at 512: refused from its header, nothing
    // allocated for its pixels.
    const Bytes cortada = jpeg_cortado(8192, 8192);
    maior_pedido = 0;
    r = imagem::decode(cortada, {.max_w = 1024, .max_h = 1024});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "imagem grande demais (8192x8192)");
    EXPECT_LT(maior_pedido.load(), size_t{1} << 20);
}

TEST(Imagem, FitsInsideASquareKeepingProportions) {
    struct Caso {
        uint32_t w, h, lado, nw, nh;
    };
    const Caso casos[] = {
        {512, 128, 256, 256, 64},  {300, 1000, 256, 77, 256}, // 76.8 rounds up
        {100, 50, 256, 100, 50},   {1, 1000, 256, 1, 256},    // never below 1
        {256, 256, 256, 256, 256}, {257, 1, 256, 256, 1},
        {1000, 2, 256, 256, 1},    {1000, 6, 256, 256, 2}, // 1.536 rounds up
        {640, 5, 256, 256, 2},                             // 2.0 exactly
        {512, 5, 256, 256, 3},                             // 2.5: halves away from zero
    };
    for (const Caso& c : casos) {
        // Left half red, right half blue: the filter blends only near the middle.
        scene::Img im{c.w, c.h, Bytes(size_t{c.w} * c.h * 4)};
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < c.w; ++x) {
                const size_t i = (size_t{y} * c.w + x) * 4;
                const bool esq = x < c.w / 2;
                im.px[i] = esq ? 255 : 0;
                im.px[i + 2] = esq ? 0 : 255;
                im.px[i + 3] = 255;
            }
        auto r = imagem::cabe(im, c.lado);
        ASSERT_TRUE(r) << c.w << "x" << c.h;
        EXPECT_EQ(std::pair(r->w, r->h), std::pair(c.nw, c.nh)) << c.w << "x" << c.h;
        ASSERT_EQ(r->px.size(), size_t{r->w} * r->h * 4);
        if (r->w >= 4) {
            EXPECT_EQ(pixel(*r, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
            EXPECT_EQ(pixel(*r, r->w - 1, r->h - 1), (std::array<uint8_t, 4>{0, 0, 255, 255}));
        }
    }
    // An empty or inconsistent picture cannot be resampled.
    EXPECT_FALSE(imagem::redimensiona(scene::Img{2, 2, Bytes(15)}, 1, 1));
    EXPECT_FALSE(imagem::redimensiona(scene::Img{0, 0, {}}, 1, 1));
}

} // namespace
} // namespace qz
