// Sound files into mono samples at the output rate: the WAVE chunk walk and its edge cases as
// bytes built here, the down-mix, the resampler, the caps on hostile files, and the generated
// Ogg Vorbis fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "media/audio.h"
#include "support/content.h"

using namespace qz;

namespace {

struct Chunk {
    std::string id;
    uint32_t size; // as written in the header, whatever the body holds
    Bytes body;
};

void poe16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void poe32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes fmt_corpo(uint16_t tag, uint16_t canais, uint32_t taxa, uint16_t bits) {
    Bytes b;
    poe16(b, tag);
    poe16(b, canais);
    poe32(b, taxa);
    poe32(b, taxa * canais * bits / 8);
    poe16(b, static_cast<uint16_t>(canais * bits / 8));
    poe16(b, bits);
    return b;
}
Chunk fmt_chunk(uint16_t tag, uint16_t canais, uint32_t taxa, uint16_t bits) {
    return {"fmt ", 16, fmt_corpo(tag, canais, taxa, bits)};
}
Bytes pcm16(const std::vector<int16_t>& v) {
    Bytes b;
    for (int16_t s : v)
        poe16(b, static_cast<uint16_t>(s));
    return b;
}
Chunk data(const Bytes& body) {
    return {"data", static_cast<uint32_t>(body.size()), body};
}

// "RIFF", a size, "WAVE" and the chunks in order, each body followed by its pad byte when odd
// (unless `sem_pad`); bodies are written as given, so a size may lie.
Bytes wav(const std::vector<Chunk>& cs) {
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Chunk& c : cs) {
        b.insert(b.end(), c.id.begin(), c.id.end());
        poe32(b, c.size);
        b.insert(b.end(), c.body.begin(), c.body.end());
        if (c.body.size() % 2 && c.size == c.body.size()) b.push_back(0);
    }
    const auto n = static_cast<uint32_t>(b.size() - 8);
    std::memcpy(b.data() + 4, &n, 4);
    return b;
}

std::vector<float> repete(float v, size_t n) {
    return std::vector<float>(n, v);
}

} // namespace

TEST(Decode, WaveChunkWalkTable) {
    const std::vector<int16_t> quatro = {16384, -16384, 8192, 0};
    const std::vector<float> quatro_f = {0.5f, -0.5f, 0.25f, 0.0f};
    const Chunk lixo{"LIST", 10, Bytes(10, 0x55)};
    struct Caso {
        const char* nome;
        Bytes bytes;
        std::optional<size_t> tamanho; // nothing: the decoder gives nothing
        std::vector<float> inicio;     // the first output samples
    } casos[] = {
        {"a bare 44-byte header, however valid",
         wav({fmt_chunk(1, 1, 48000, 16), data({})}),
         std::nullopt,
         {}},
        {"no fmt: 16-bit mono at 22050 Hz",
         wav({lixo, data(pcm16(quatro))}),
         4 * 48000 / 22050,
         {0.5f}},
        {"no data: an empty sound", wav({fmt_chunk(1, 1, 48000, 16), lixo}), 0, {}},
        {"floating-point format",
         wav({fmt_chunk(3, 1, 48000, 32), data(Bytes(16, 0))}),
         std::nullopt,
         {}},
        {"extensible format",
         wav({fmt_chunk(0xFFFE, 1, 48000, 16), data(Bytes(16, 0))}),
         std::nullopt,
         {}},
        {"24-bit", wav({fmt_chunk(1, 1, 48000, 24), data(Bytes(18, 0))}), std::nullopt, {}},
        {"an odd chunk and its pad byte",
         wav({fmt_chunk(1, 1, 48000, 16), {"odd ", 3, {1, 2, 3}}, data(pcm16(quatro))}), 4,
         quatro_f},
        {"a data chunk running past the end is cut",
         wav({fmt_chunk(1, 1, 48000, 16), {"data", 1000, pcm16(quatro)}}), 4, quatro_f},
        {"a size near 4 GiB ends the walk without wrapping",
         wav({fmt_chunk(1, 1, 48000, 16), data(pcm16(quatro)), {"junk", 0xFFFFFFF0u, Bytes(8, 0)}}),
         4, quatro_f},
        {"a later fmt replaces the first",
         wav({fmt_chunk(1, 2, 44100, 8), fmt_chunk(1, 1, 48000, 16), data(pcm16(quatro))}), 4,
         quatro_f},
        {"stereo (1000, -1000) is silence",
         wav({fmt_chunk(1, 2, 48000, 16), data(pcm16({1000, -1000, 1000, -1000}))}),
         2,
         {0.0f, 0.0f}},
        {"8-bit: unsigned around 128, a partial frame dropped",
         wav({fmt_chunk(1, 2, 48000, 8), data({192, 192, 0, 128, 7})}),
         2,
         {0.5f, -0.5f}},
        {"a rate of 1 Hz", wav({fmt_chunk(1, 1, 1, 16), data(pcm16(quatro))}), std::nullopt, {}},
        {"a rate over 192 kHz",
         wav({fmt_chunk(1, 1, 192001, 16), data(pcm16(quatro))}),
         std::nullopt,
         {}},
        {"neither Ogg nor RIFF", Bytes(100, 'x'), std::nullopt, {}},
        {"Ogg magic, no Vorbis headers",
         [] {
             Bytes b(200, 0);
             std::memcpy(b.data(), "OggS", 4);
             return b;
         }(),
         std::nullopt,
         {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto r = audio::decode(c.bytes);
        ASSERT_EQ(r.has_value(), c.tamanho.has_value());
        if (!r) continue;
        EXPECT_EQ(r->size(), *c.tamanho);
        for (size_t i = 0; i < c.inicio.size(); ++i)
            EXPECT_FLOAT_EQ((*r)[i], c.inicio[i]) << i;
    }
    const Bytes curto = wav({fmt_chunk(1, 1, 48000, 16), data({})});
    ASSERT_EQ(curto.size(), 44u);
    Bytes mais = curto;
    mais.push_back(0);
    EXPECT_TRUE(audio::decode(mais)) << "45 bytes are enough";
}

TEST(Decode, HostileSizesAreCapped) {
    // Over 16 MiB: refused before anything is read.
    Bytes grande = wav({fmt_chunk(1, 1, 48000, 8), data(Bytes(audio::MAX_ARQUIVO, 128))});
    EXPECT_FALSE(audio::decode(grande));
    // 8-bit mono at 4000 Hz for 121 s stays under the file cap but would make 121 s of sound:
    // the output stops at 120 s.
    const Bytes longo = wav({fmt_chunk(1, 1, 4000, 8), data(Bytes(4000 * 121, 200))});
    const auto r = audio::decode(longo);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), audio::MAX_SAIDA);
    EXPECT_EQ(audio::MAX_SAIDA, 5'760'000u);
    EXPECT_FLOAT_EQ(r->back(), (200.0f - 128.0f) / 128.0f);
}

TEST(Decode, ResamplerLengthsAndFirstSample) {
    struct Caso {
        size_t n;
        uint32_t r;
        size_t saida;
    } casos[] = {
        {22050, 22050, 48000}, {3, 44100, 3}, {44100, 44100, 48000}, {0, 22050, 0}, {5, 48000, 5}};
    for (const Caso& c : casos) {
        std::vector<float> s(c.n);
        for (size_t i = 0; i < c.n; ++i)
            s[i] = std::sin(static_cast<float>(i) * 0.1f) + 0.25f;
        const auto out = audio::reamostra(s, c.r);
        EXPECT_EQ(out.size(), c.saida) << c.n << " at " << c.r;
        if (c.n > 0) {
            EXPECT_EQ(out[0], s[0]) << "x = 0, t = 0";
        }
    }
    // Between two samples the spline passes through a straight line exactly.
    std::vector<float> rampa(100);
    for (size_t i = 0; i < rampa.size(); ++i)
        rampa[i] = static_cast<float>(i) / 100.0f;
    const auto out = audio::reamostra(rampa, 24000);
    ASSERT_EQ(out.size(), 200u);
    EXPECT_NEAR(out[51], 0.255f, 1e-6f);
    EXPECT_EQ(audio::reamostra(repete(0.5f, 7), 16000), repete(0.5f, 21));
}

// Every output against the spline worked out on its own from the position r·i/48000, for
// common rates (whose positions repeat within a short period), a rate whose period is 48000
// outputs long, and inputs short enough that every neighbour is clamped.
TEST(Decode, ResamplerMatchesTheSplineAtEveryPosition) {
    auto esperado = [](const std::vector<float>& s, uint32_t r, size_t i) {
        const double x = static_cast<double>(r) * static_cast<double>(i) / 48000;
        const auto i0 = static_cast<int64_t>(x);
        const auto t = static_cast<float>(x - static_cast<double>(i0));
        const auto n = static_cast<int64_t>(s.size());
        auto at = [&](int64_t k) {
            return s[static_cast<size_t>(std::clamp<int64_t>(k, 0, n - 1))];
        };
        const float p0 = at(i0 - 1), p1 = at(i0), p2 = at(i0 + 1), p3 = at(i0 + 2);
        return p1 + 0.5f * t *
                        ((p2 - p0) + t * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) +
                                          t * (3.0f * (p1 - p2) + p3 - p0)));
    };
    for (const uint32_t r : {8000u, 11025u, 22050u, 32000u, 44100u, 44101u, 96000u, 192000u}) {
        for (const size_t n : {size_t{1}, size_t{2}, size_t{4}, size_t{5000}}) {
            std::vector<float> s(n);
            for (size_t i = 0; i < n; ++i)
                s[i] = std::sin(static_cast<float>(i) * 0.37f) * 0.8f + 0.1f;
            const auto out = audio::reamostra(s, r);
            ASSERT_EQ(out.size(), static_cast<size_t>(std::floor(double(n) * 48000 / r)))
                << r << " Hz, " << n;
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR(out[i], esperado(s, r, i), 2e-6f)
                    << r << " Hz, " << n << ", output " << i;
        }
    }
}

TEST(Decode, OggFixturesDecodeToTheirLength) {
    for (const char* nome :
         {"mono_22050", "mono_44100", "estereo_22050", "estereo_44100", "longo_44100"}) {
        SCOPED_TRACE(nome);
        const Json e = test::entrada(std::string("ogg:") + nome);
        ASSERT_TRUE(e.is_object()) << "run under CTest, after the content is generated";
        const auto r = audio::decode(test::conteudo(std::string("ogg:") + nome));
        ASSERT_TRUE(r);
        const double esperado = e["n"].get<double>() * 48000 / e["taxa"].get<double>();
        EXPECT_NEAR(static_cast<double>(r->size()), esperado, 1.0);
        // The 440 Hz tone at half level, on both channels alike: the down-mix keeps its level.
        float pico = 0;
        for (float v : *r)
            pico = std::max(pico, std::fabs(v));
        EXPECT_NEAR(pico, 0.5f, 0.08f);
    }
    const Json e = test::entrada("ogg:cortado_44100");
    ASSERT_TRUE(e.is_object());
    const auto r = audio::decode(test::conteudo("ogg:cortado_44100"));
    ASSERT_TRUE(r) << "what came before the break plays";
    const double inteiro = e["n"].get<double>() * 48000 / e["taxa"].get<double>();
    EXPECT_GT(r->size(), inteiro / 4);
    EXPECT_LT(r->size(), inteiro * 0.9);
}
