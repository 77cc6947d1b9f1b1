// Sound files into mono samples at the output rate: Ogg Vorbis through libvorbisfile over the
// bytes in memory, PCM WAVE by our own chunk walk, both through one down-mix and one
// Catmull-Rom resampler. Runs on the sound loader thread (and in tests and the fuzz harness).
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>

#include "media/audio.h"

namespace qz::audio {

namespace {

uint16_t le16(ByteView b, uint64_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t le32(ByteView b, uint64_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Floats of down-mixed input a thread keeps between sounds: 30 s at 44.1 kHz.
constexpr size_t RASCUNHO_MAX = size_t{30} * 44100;

// The longest period of output positions the resampler works out in advance: 48000/gcd(r, 48000)
// outputs, 160 from 44.1 kHz, 320 from 22.05 kHz.
constexpr uint64_t PERIODO_MAX = 1024;

bool taxa_ok(uint64_t r) {
    return r >= TAXA_MIN && r <= TAXA_MAX;
}

// Mono input samples worth keeping at rate r: enough for the longest output and the spline's
// neighbours, so that a long file never builds a huge buffer it would throw away.
size_t max_entrada(uint32_t r) {
    return static_cast<size_t>(std::ceil(static_cast<double>(MAX_SAIDA) * r / TAXA)) + 3;
}

// A decoded value as the 16-bit sample it makes (rounded to nearest, clipped; a value that is
// not a number, which a damaged packet can give, the lowest), over 32768.
inline float em16(float x) {
    // Adding and taking away 1.5·2^23 rounds to the nearest whole number (ties to even) in the
    // float unit itself, where a library call per sample cost as much as the mixing. Exact for
    // magnitudes under 2^22; anything larger is clipped below either way.
    constexpr float arredonda = 12582912.0f;
    float v = (x * 32768.0f + arredonda) - arredonda;
    v = std::isgreater(v, -32768.0f) ? v : -32768.0f;
    v = std::isless(v, 32767.0f) ? v : 32767.0f;
    return v * (1.0f / 32768.0f);
}

// Reads from the file's bytes in memory for the Vorbis decoder.
struct Memoria {
    ByteView b;
    size_t pos = 0;
};

size_t le_mem(void* dst, size_t tam, size_t n, void* eu) {
    auto* m = static_cast<Memoria*>(eu);
    if (tam == 0) return 0;
    const size_t k = std::min(n, (m->b.size() - m->pos) / tam);
    if (k > 0) std::memcpy(dst, m->b.data() + m->pos, k * tam);
    m->pos += k * tam;
    return k;
}

// The frames the stream says it holds: the granule position of its last page (what a player
// would seek to the end for). Only a size hint: a wrong or hostile value just costs a regrowth.
size_t quadros_previstos(ByteView b) {
    if (b.size() < 27) return 0; // no whole page header
    const size_t de = b.size() > 65536 ? b.size() - 65536 : 0;
    for (size_t i = b.size() - 27 + 1; i-- > de;) {
        if (std::memcmp(b.data() + i, "OggS", 4) != 0 || b[i + 4] != 0) continue;
        uint64_t g = 0;
        for (int k = 7; k >= 0; --k)
            g = (g << 8) | b[i + 6 + static_cast<size_t>(k)];
        return g == UINT64_MAX ? 0 : static_cast<size_t>(std::min<uint64_t>(g, MAX_SAIDA * 4));
    }
    return 0;
}

std::optional<std::vector<float>> ogg(ByteView b) {
    Memoria m{b};
    OggVorbis_File vf;
    // Read as a stream, front to back (no seeking to the end first): a file cut short still opens
    // and plays up to its break.
    const ov_callbacks cb{le_mem, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(&m, &vf, nullptr, 0, cb) != 0) return std::nullopt;
    const vorbis_info* vi = ov_info(&vf, -1);
    if (!vi || vi->channels <= 0 || vi->rate <= 0 || !taxa_ok(static_cast<uint64_t>(vi->rate))) {
        ov_clear(&vf);
        return std::nullopt;
    }
    const auto c = static_cast<size_t>(vi->channels);
    const auto r = static_cast<uint32_t>(vi->rate);
    const size_t teto = max_entrada(r);
    // The down-mixed input is scratch kept by the thread between sounds: fresh megabytes per
    // sound (and growing them step by step) cost more than the decoding itself. A buffer left
    // larger than a long sound needs is given back.
    thread_local std::vector<float> mono;
    mono.clear();
    mono.reserve(std::min(quadros_previstos(b), teto));
    struct Devolve {
        ~Devolve() {
            if (mono.capacity() > RASCUNHO_MAX) std::vector<float>().swap(mono);
        }
    } devolve;
    // The decoder's float output, quantised here to the 16-bit values a sound is made of (as
    // its own 16-bit read rounds them) and down-mixed in the same pass: one walk over the
    // samples instead of an interleaving one and a mixing one.
    int secao = 0;
    while (mono.size() < teto) {
        float** pcm = nullptr;
        const long n = ov_read_float(&vf, &pcm, 4096, &secao);
        if (n <= 0 || !pcm) break; // the end, or a packet that fails: keep what came before
        // A chained stream may change its channel count: each read is of one link.
        const vorbis_info* vs = ov_info(&vf, -1);
        const size_t cs = vs && vs->channels > 0 ? static_cast<size_t>(vs->channels) : c;
        const size_t k = std::min(static_cast<size_t>(n), teto - mono.size());
        const size_t base = mono.size();
        mono.resize(base + k);
        float* o = mono.data() + base;
        if (cs == 1) {
            for (size_t j = 0; j < k; ++j)
                o[j] = em16(pcm[0][j]);
        } else if (cs == 2) {
            for (size_t j = 0; j < k; ++j)
                o[j] = (em16(pcm[0][j]) + em16(pcm[1][j])) / 2.0f;
        } else {
            const float fcs = static_cast<float>(cs);
            for (size_t j = 0; j < k; ++j) {
                float g = 0;
                for (size_t q = 0; q < cs; ++q)
                    g += em16(pcm[q][j]);
                o[j] = g / fcs;
            }
        }
    }
    ov_clear(&vf);
    return reamostra(mono, r);
}

std::optional<std::vector<float>> wave(ByteView b) {
    uint32_t canais = 1, taxa = 22050, bits = 16;
    ByteView dados;
    // Offsets in 64 bits: a size near 4 GiB moves the walk past the end instead of wrapping.
    const uint64_t n = b.size();
    uint64_t off = 12;
    while (off + 8 <= n) {
        const uint32_t tam = le32(b, off + 4);
        const uint64_t corpo = off + 8;
        const uint64_t usavel = std::min<uint64_t>(tam, n - corpo);
        const ByteView body = b.subspan(corpo, usavel);
        if (std::memcmp(b.data() + off, "fmt ", 4) == 0 && usavel >= 16) {
            if (le16(body, 0) != 1) return std::nullopt; // only integer PCM
            canais = le16(body, 2);
            taxa = le32(body, 4);
            bits = le16(body, 14);
        } else if (std::memcmp(b.data() + off, "data", 4) == 0) {
            dados = body;
        }
        off = corpo + tam + (tam & 1u);
    }
    if (canais == 0) canais = 1;
    if (bits != 8 && bits != 16) return std::nullopt;
    if (!taxa_ok(taxa)) return std::nullopt;
    const size_t quadro = size_t{canais} * (bits / 8);
    const size_t quadros = std::min(dados.size() / quadro, max_entrada(taxa));
    std::vector<float> mono(quadros);
    const float fc = static_cast<float>(canais);
    for (size_t q = 0; q < quadros; ++q) {
        float soma = 0;
        const uint8_t* p = dados.data() + q * quadro;
        for (uint32_t c = 0; c < canais; ++c) {
            if (bits == 8) {
                soma += (static_cast<float>(p[c]) - 128.0f) / 128.0f;
            } else {
                const auto s =
                    static_cast<int16_t>(static_cast<uint16_t>(p[2 * c] | (p[2 * c + 1] << 8)));
                soma += static_cast<float>(s) / 32768.0f;
            }
        }
        mono[q] = soma / fc;
    }
    return reamostra(mono, taxa);
}

} // namespace

std::vector<float> reamostra(std::span<const float> s, uint32_t r) {
    const size_t n = s.size();
    if (n == 0) return {};
    if (r == TAXA || r == 0) return {s.begin(), s.begin() + std::min(n, MAX_SAIDA)};
    const double total = std::floor(static_cast<double>(n) * TAXA / r);
    const auto m = static_cast<size_t>(std::min(total, static_cast<double>(MAX_SAIDA)));
    std::vector<float> out(m);
    const auto ultimo = static_cast<int64_t>(n - 1);
    auto at = [&](int64_t i) { return s[static_cast<size_t>(std::clamp<int64_t>(i, 0, ultimo))]; };
    auto spline = [](float t, float p0, float p1, float p2, float p3) {
        return p1 + 0.5f * t *
                        ((p2 - p0) + t * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) +
                                          t * (3.0f * (p1 - p2) + p3 - p0)));
    };
    // Output i lies at r·i/48000 input samples. With r/48000 = p/q in lowest terms the whole
    // parts and fractions repeat every q outputs, shifted by p inputs: one period's are worked
    // out once (as r·j/48000 in double precision), and the outputs whose four neighbours all lie
    // inside the input read them with no clamping and no branch.
    const uint64_t g = std::gcd(uint64_t{r}, uint64_t{TAXA});
    const uint64_t p = r / g, q = TAXA / g;
    if (q > PERIODO_MAX) {
        // A rate with a long period (no common rate has one): the position stepped per output.
        int64_t i0 = 0;
        uint64_t resto = 0; // below 48000: exact as a float
        for (size_t i = 0; i < m; ++i) {
            const float t = static_cast<float>(resto) / static_cast<float>(TAXA);
            out[i] = spline(t, at(i0 - 1), at(i0), at(i0 + 1), at(i0 + 2));
            resto += r;
            while (resto >= TAXA) {
                resto -= TAXA;
                ++i0;
            }
        }
        return out;
    }
    // Per position of the period: the whole part, the fraction and the spline's four weights of
    // the neighbours at that fraction, so that an output inside the input is four products.
    std::array<uint32_t, PERIODO_MAX> inteiro{};
    std::array<float, PERIODO_MAX> fracao{};
    std::array<std::array<float, 4>, PERIODO_MAX> peso{};
    for (uint64_t j = 0; j < q; ++j) {
        const double x = static_cast<double>(r) * static_cast<double>(j) / TAXA;
        inteiro[j] = static_cast<uint32_t>(x);
        const float t = static_cast<float>(x - static_cast<double>(inteiro[j]));
        fracao[j] = t;
        const float t2 = t * t, t3 = t2 * t;
        peso[j] = {0.5f * (-t + 2.0f * t2 - t3), 0.5f * (2.0f - 5.0f * t2 + 3.0f * t3),
                   0.5f * (t + 4.0f * t2 - 3.0f * t3), 0.5f * (t3 - t2)};
    }
    size_t i = 0;
    for (int64_t base = 0; i < m; base += static_cast<int64_t>(p)) {
        const size_t fim = std::min<size_t>(m - i, q);
        const bool dentro = base + inteiro[0] >= 1 && base + inteiro[fim - 1] + 2 <= ultimo;
        if (dentro) {
            const float* sb = s.data() + base - 1;
            float* o = out.data() + i;
            for (size_t j = 0; j < fim; ++j) {
                const float* v = sb + inteiro[j];
                const std::array<float, 4>& w = peso[j];
                o[j] = (w[0] * v[0] + w[1] * v[1]) + (w[2] * v[2] + w[3] * v[3]);
            }
        } else {
            for (size_t j = 0; j < fim; ++j) {
                const int64_t i0 = base + inteiro[j];
                out[i + j] = spline(fracao[j], at(i0 - 1), at(i0), at(i0 + 1), at(i0 + 2));
            }
        }
        i += fim;
    }
    return out;
}

std::optional<std::vector<float>> decode(ByteView b) {
    if (b.size() < 4 || b.size() > MAX_ARQUIVO) return std::nullopt;
    if (std::memcmp(b.data(), "OggS", 4) == 0) return ogg(b);
    if (std::memcmp(b.data(), "RIFF", 4) == 0 && b.size() >= 45) return wave(b);
    return std::nullopt;
}

} // namespace qz::audio
