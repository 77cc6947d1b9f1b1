#include "media/audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "base/jobs.h"
#include "base/log.h"
#include "base/utf8.h"

namespace qz::audio {

Mixer::Mixer() {
    voices.reserve(MAX_VOZES);
}

void Mixer::admite(Voice v, double agora) {
    if (v.fade == -1) {
        // A stop request fades every voice of that very buffer that is not fading yet.
        for (Voice& a : voices)
            if (a.fade == 0 && a.samples == v.samples) a.fade = FADE_OUT;
        return;
    }
    if (!voices.empty()) {
        auto comum = [](const Voice& a) { return a.fade == 0 && !a.priority; };
        const auto ativas = static_cast<size_t>(std::ranges::count_if(voices, comum));
        if (ativas >= MAX_COMUNS && !v.priority) {
            // The one that has played longest; on a tie the later one in the list.
            Voice* velha = nullptr;
            for (Voice& a : voices)
                if (comum(a) && (!velha || a.pos >= velha->pos)) velha = &a;
            velha->fade = FADE_OUT;
        }
        if (v.priority && voices.size() >= MAX_VOZES) {
            auto it = std::ranges::find_if(
                voices, [](const Voice& a) { return !a.priority && a.fade != 0; });
            if (it == voices.end())
                it = std::ranges::find_if(voices, [](const Voice& a) { return !a.priority; });
            if (it != voices.end()) {
                // The last voice takes the freed place.
                if (it != voices.end() - 1) *it = std::move(voices.back());
                voices.pop_back();
            }
        }
    }
    if (voices.size() >= MAX_VOZES) return; // dropped, with its reference to the samples
    const float lat =
        v.created_at > agora ? 0.0f : static_cast<float>((agora - v.created_at) * 1000.0);
    lat_max_ms = std::max(lat_max_ms, lat);
    lat_sum_ms += lat;
    ++lat_count;
    voices.push_back(std::move(v));
}

namespace {

// Adds one voice into the frames of `buf` from where it stopped.
void mistura(Voice& v, std::span<float> buf) {
    if (!v.samples) return;
    const std::vector<float>& s = *v.samples;
    const size_t n = buf.size() / 2;
    for (size_t k = 0; k < n && v.pos < s.size(); ++k) {
        const float x = s[v.pos];
        float e = v.pos < FADE_IN ? static_cast<float>(v.pos) / static_cast<float>(FADE_IN) : 1.0f;
        if (v.fade != 0) {
            if (--v.fade == 0) {
                v.pos = s.size(); // faded out: this sample is not heard
                return;
            }
            e *= static_cast<float>(v.fade) / static_cast<float>(FADE_OUT);
        }
        buf[2 * k] += x * v.gain_l * e;
        buf[2 * k + 1] += x * v.gain_r * e;
        ++v.pos;
    }
}

} // namespace

void Mixer::limita(std::span<float> buf) {
    float g = gain;
    for (size_t k = 0; k + 1 < buf.size(); k += 2) {
        const float pico = std::max(std::fabs(buf[k]), std::fabs(buf[k + 1]));
        g += release * (1.0f - g);
        if (g * pico > TETO) {
            ++clipped;
            g = TETO / pico;
        }
        buf[k] = std::clamp(buf[k] * g, -1.0f, 1.0f);
        buf[k + 1] = std::clamp(buf[k + 1] * g, -1.0f, 1.0f);
    }
    gain = g;
}

void Mixer::callback(std::span<float> buf) {
    const double t = clock::mono();
    while (auto v = incoming.try_recv())
        admite(std::move(*v), t);
    std::ranges::fill(buf, 0.0f);
    for (Voice& v : voices)
        mistura(v, buf);
    std::erase_if(voices, [](const Voice& v) { return !v.samples || v.pos >= v.samples->size(); });
    limita(buf);
    if (capture) capture->send(std::vector<float>(buf.begin(), buf.end()));
    const float us = static_cast<float>((clock::mono() - t) * 1e6);
    cb_max_us = std::max(cb_max_us, us);
    if (!capture) return;
    stat_timer += static_cast<float>(buf.size() / 2) / static_cast<float>(TAXA);
    if (stat_timer >= 2.0f) {
        stat_timer = 0;
        log("som: vozes {} jogo->mixer media {:.1f} ms max {:.1f} ms ({} sons), callback max "
            "{:.0f} us, amostras limitadas {}",
            voices.size(), lat_sum_ms / static_cast<float>(std::max(lat_count, 1u)), lat_max_ms,
            lat_count, cb_max_us, clipped);
    }
}

namespace {

std::mutex abridor_mu;
Abridor abridor_teste;

// The output's callback: counted whether or not it gets the mixer, which it never waits for.
void chamada(std::mutex& mu, Mixer& m, std::span<float> buf) {
    CALLBACKS.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock lk(mu, std::try_to_lock);
    if (!lk.owns_lock()) {
        std::ranges::fill(buf, 0.0f);
        return;
    }
    m.callback(buf);
}

} // namespace

void set_abridor(Abridor a) {
    std::lock_guard lk(abridor_mu);
    abridor_teste = std::move(a);
}

std::unique_ptr<Saida> open(const std::shared_ptr<std::mutex>& mu,
                            const std::shared_ptr<Mixer>& mixer) {
    som::Chamada cb = [mu, mixer](std::span<float> buf) { chamada(*mu, *mixer, buf); };
    Abridor a;
    {
        std::lock_guard lk(abridor_mu);
        a = abridor_teste;
    }
    auto s = a ? a(std::move(cb)) : som::abre(std::move(cb));
    if (!s || !*s) {
        log("audio: {}", s ? std::string("saida de som ausente") : s.error());
        log("audio: sem saida de som");
        return nullptr;
    }
    log("audio: saida aberta {} Hz (callbacks ate' agora {})", TAXA, CALLBACKS.load());
    return std::move(*s);
}

namespace {

void escreve(int fd, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    while (n > 0) {
        const ssize_t k = ::write(fd, b, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return; // errors are ignored: the capture never affects the sound
        b += k;
        n -= static_cast<size_t>(k);
    }
}

template <class T> void poe(std::array<uint8_t, 44>& h, size_t at, T v) {
    for (size_t i = 0; i < sizeof(T); ++i)
        h[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

std::array<uint8_t, 44> cabecalho(uint32_t dados) {
    std::array<uint8_t, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    poe<uint32_t>(h, 4, dados + 36); // wraps with the data size past 4 GiB
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    poe<uint32_t>(h, 16, 16);
    poe<uint16_t>(h, 20, 1); // integer PCM
    poe<uint16_t>(h, 22, 2);
    poe<uint32_t>(h, 24, TAXA);
    poe<uint32_t>(h, 28, TAXA * 4);
    poe<uint16_t>(h, 32, 4);
    poe<uint16_t>(h, 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    poe<uint32_t>(h, 40, dados);
    return h;
}

void grava_wav(Receiver<std::vector<float>> rx, const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    uint32_t dados = 0;
    auto h = cabecalho(0);
    escreve(fd, h.data(), h.size());
    std::vector<uint8_t> bytes;
    for (;;) {
        auto b = rx.recv_timeout(std::chrono::milliseconds(200));
        if (!b) {
            // The mixer is gone, or the process is ending: the header already covers it all.
            if (rx.disconnected() || jobs::parar()) break;
            continue;
        }
        bytes.resize(b->size() * 2);
        for (size_t i = 0; i < b->size(); ++i) {
            const auto s = static_cast<uint16_t>(som::para_16(std::clamp((*b)[i], -1.0f, 1.0f)));
            bytes[2 * i] = static_cast<uint8_t>(s);
            bytes[2 * i + 1] = static_cast<uint8_t>(s >> 8);
        }
        ::lseek(fd, 0, SEEK_END);
        escreve(fd, bytes.data(), bytes.size());
        ::lseek(fd, 0, SEEK_SET);
        dados += static_cast<uint32_t>(bytes.size());
        h = cabecalho(dados);
        escreve(fd, h.data(), h.size());
    }
    ::close(fd);
}

} // namespace

Sender<std::vector<float>> wav_writer(const std::string& path) {
    auto [tx, rx] = chan<std::vector<float>>();
    jobs::inicia("wav", [rx = std::move(rx), path]() mutable { grava_wav(std::move(rx), path); });
    return std::move(tx);
}

namespace {

// The loader takes requests until the game drops its sender; decoding is not built yet, so
// requests are dropped.
void carregador(Receiver<Pedido> rx, Sender<Voice> vozes, std::string dir,
                std::shared_ptr<std::mutex> cache_mu, std::shared_ptr<Cache> cache,
                std::shared_ptr<std::mutex> pending_mu,
                std::shared_ptr<std::vector<Pendente>> pending) {
    (void)vozes, (void)dir, (void)cache_mu, (void)cache;
    // Ends when the Audio is dropped (no sender left) or the process ends; the wait is short so
    // the end of the process never waits on an Audio still alive.
    while (!jobs::parar()) {
        auto p = rx.recv_timeout(std::chrono::milliseconds(200));
        if (!p) {
            if (rx.disconnected()) return;
            continue;
        }
        std::lock_guard lk(*pending_mu);
        std::erase_if(*pending, [&](const Pendente& e) { return e.name == p->nome; });
    }
}

// Sounds whose plays must not be lost while they load: the page's own, voices and the head
// hit.
bool prioridade(std::string_view key) {
    return key.starts_with("/static/") || key.find("/voice/") != std::string_view::npos ||
           key.find("ch_head_hit") != std::string_view::npos;
}

bool definida(const char* nome) {
    return std::getenv(nome) != nullptr;
}

} // namespace

Audio Audio::novo(const std::string& cache_dir) {
    Audio a;
    auto [vtx, vrx] = chan<Voice>();
    a.voices = vtx;
    a.mixer = std::make_shared<Mixer>();
    a.mixer->incoming = std::move(vrx);
    if (const char* wav = std::getenv("QZ_WAV"); wav && utf8_ok(wav))
        a.mixer->capture = wav_writer(wav);
    a.mixer_mu = std::make_shared<std::mutex>();
    a.out = open(a.mixer_mu, a.mixer);
    a.cache_mu = std::make_shared<std::mutex>();
    a.cache = std::make_shared<Cache>();
    a.pending_mu = std::make_shared<std::mutex>();
    a.pending = std::make_shared<std::vector<Pendente>>();
    auto [rtx, rrx] = chan<Pedido>();
    a.requests = std::move(rtx);
    jobs::inicia("sons", [rrx = std::move(rrx), vtx, cache_dir, c_mu = a.cache_mu, c = a.cache,
                          p_mu = a.pending_mu, p = a.pending]() mutable {
        carregador(std::move(rrx), vtx, cache_dir, c_mu, c, p_mu, p);
    });
    a.reset_visto = RESET.load();
    a.log_sons = definida("QZ_SNDLOG");
    return a;
}

namespace {

// `s` lower-cased into `out`, whose storage is reused for the plain ASCII names sounds have.
void minusculo(std::string_view s, std::string& out) {
    if (std::ranges::any_of(s, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        out = utf8_lower(s);
        return;
    }
    out.assign(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

} // namespace

void Audio::warm(std::string_view name) {
    minusculo(name, chave);
    aquece_chave();
}

void Audio::aquece_chave() {
    const std::string& key = chave;
    if (key.empty()) return;
    std::lock_guard lk(*cache_mu);
    // Each name is asked for once; the loader takes a failed download out again, so a later
    // warm-up asks anew.
    if (cache->contains(key)) return;
    cache->emplace(key, nullptr);
    requests.send(Pedido{key});
}

void Audio::play(std::string_view name, float vol) {
    minusculo(name, chave);
    const std::string& key = chave;
    float base = vol * volume;
    if (!std::isfinite(base)) base = 0; // a bad factor must not poison the whole mix
    std::shared_ptr<const std::vector<float>> samples;
    {
        std::lock_guard lk(*cache_mu);
        if (auto it = cache->find(key); it != cache->end()) samples = it->second;
    }
    const double agora = clock::mono();
    if (samples) {
        voices.send(Voice{.created_at = agora,
                          .samples = std::move(samples),
                          .pos = 0,
                          .gain_l = base,
                          .gain_r = base,
                          .fade = 0,
                          .priority = prioridade(key)});
        return;
    }
    if (prioridade(key)) {
        std::lock_guard lk(*pending_mu);
        std::erase_if(*pending, [&](const Pendente& p) { return agora - p.queued_at >= 1.5; });
        pending->push_back({key, base, agora});
    }
    aquece_chave();
}

} // namespace qz::audio
