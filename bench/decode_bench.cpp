// Sound decoding. The resampler from 44.1 and 22.05 kHz to the output rate, printed as output
// samples per second over the 48 000 a voice plays ("x_tempo_real"); and the whole decode of
// the 30 s Ogg Vorbis fixture (stereo 44.1 kHz: Vorbis, down-mix, resampling) against
// libvorbisfile decoding the same bytes alone ("x_vorbisfile", the goal is at most 1.1), both in
// CPU time of the benchmark thread; `BM_decode_alternado` runs the two in turn in each iteration
// and gives the ratio to trust on a busy machine.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "media/audio.h"

using namespace qz;

namespace {

Bytes longo() {
    std::ifstream f(QZ_CONTENT_DIR "/static/teste/som/longo_44100.ogg", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

const Bytes& arquivo() {
    static const Bytes b = longo();
    return b;
}

// The CPU time of this thread: the ratios compare the work done, which a busy machine's
// preemptions (that land on either side at random) would blur.
double cpu_agora() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double segundos_por(double t0, const benchmark::State& st) {
    return st.iterations() > 0 ? (cpu_agora() - t0) / double(st.iterations()) : 0;
}

void BM_reamostra(benchmark::State& st) {
    const auto taxa = static_cast<uint32_t>(st.range(0));
    std::vector<float> s(taxa * 4); // 4 s
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
    size_t saida = 0;
    const double t0 = cpu_agora();
    for (auto _ : st) {
        auto out = audio::reamostra(s, taxa);
        saida = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    const double por = segundos_por(t0, st);
    st.counters["x_tempo_real"] = por > 0 ? double(saida) / por / audio::TAXA : 0;
}
BENCHMARK(BM_reamostra)->Arg(44100)->Arg(22050);

// libvorbisfile alone over the same bytes, read front to back as the decoder reads them.
struct Mem {
    const Bytes* b;
    size_t pos = 0;
};
size_t le(void* dst, size_t tam, size_t n, void* eu) {
    auto* m = static_cast<Mem*>(eu);
    const size_t k = tam ? std::min(n, (m->b->size() - m->pos) / tam) : 0;
    std::memcpy(dst, m->b->data() + m->pos, k * tam);
    m->pos += k * tam;
    return k;
}

double g_vorbis = 0; // seconds per decode, from the reference run

// One libvorbisfile decode of the whole file to 16-bit samples; bytes out, or -1.
long so_vorbisfile(const Bytes& b, std::vector<char>& pcm) {
    Mem m{&b};
    OggVorbis_File vf;
    if (ov_open_callbacks(&m, &vf, nullptr, 0, {le, nullptr, nullptr, nullptr}) != 0) return -1;
    int secao = 0;
    long total = 0;
    for (long n; (n = ov_read(&vf, pcm.data(), static_cast<int>(pcm.size()), 0, 2, 1, &secao)) > 0;)
        total += n;
    ov_clear(&vf);
    return total;
}

void BM_vorbisfile_referencia(benchmark::State& st) {
    const Bytes& b = arquivo();
    std::vector<char> pcm(1 << 15);
    long total = 0;
    const double t0 = cpu_agora();
    for (auto _ : st) {
        total = so_vorbisfile(b, pcm);
        if (total < 0) {
            st.SkipWithError("fixture missing: build qz_content");
            return;
        }
        benchmark::DoNotOptimize(total);
    }
    g_vorbis = segundos_por(t0, st);
    st.counters["amostras"] = double(total) / 4;
}
BENCHMARK(BM_vorbisfile_referencia)->Unit(benchmark::kMillisecond);

void BM_decode_ogg_30s(benchmark::State& st) {
    const Bytes& b = arquivo();
    size_t n = 0;
    const double t0 = cpu_agora();
    for (auto _ : st) {
        auto s = audio::decode(b);
        n = s ? s->size() : 0;
        benchmark::DoNotOptimize(n);
    }
    if (n == 0) st.SkipWithError("fixture missing: build qz_content");
    const double por = segundos_por(t0, st);
    st.counters["x_vorbisfile"] = g_vorbis > 0 ? por / g_vorbis : 0;
    st.counters["x_tempo_real"] = por > 0 ? double(n) / audio::TAXA / por : 0;
}
BENCHMARK(BM_decode_ogg_30s)->Unit(benchmark::kMillisecond);

// Both decoders in turn in every iteration, each timed on its own: a slow spell of the machine
// lands on both sides alike, so this ratio is the steadier one.
void BM_decode_alternado(benchmark::State& st) {
    const Bytes& b = arquivo();
    std::vector<char> pcm(1 << 15);
    double nosso = 0, ref = 0;
    for (auto _ : st) {
        const double t0 = cpu_agora();
        const long total = so_vorbisfile(b, pcm);
        const double t1 = cpu_agora();
        auto s = audio::decode(b);
        const double t2 = cpu_agora();
        if (total < 0 || !s) {
            st.SkipWithError("fixture missing: build qz_content");
            return;
        }
        benchmark::DoNotOptimize(s->data());
        ref += t1 - t0;
        nosso += t2 - t1;
    }
    st.counters["x_vorbisfile"] = ref > 0 ? nosso / ref : 0;
}
BENCHMARK(BM_decode_alternado)->Unit(benchmark::kMillisecond);

} // namespace
