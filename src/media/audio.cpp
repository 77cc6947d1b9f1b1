#include "media/audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>

#include "base/clock.h"
#include "base/jobs.h"
#include "base/log.h"
#include "base/utf8.h"

namespace qz::audio {

void Mixer::callback(std::vector<float>& buf) {
    // Voices are taken so that producers never see a full channel; mixing is not built yet,
    // so the output stays silent.
    while (auto v = incoming.try_recv()) {
        if (v->fade == -1) continue;
        if (voices.size() < MAX_VOZES) voices.push_back(std::move(*v));
    }
    std::fill(buf.begin(), buf.end(), 0.0f);
    std::erase_if(voices, [](const Voice& v) { return !v.samples || v.pos >= v.samples->size(); });
    if (capture) capture->send(buf);
}

// A null output: a thread that pulls the mixer at the output's real-time pace and discards
// the samples, as a phone's audio queue would play them.
Saida::Saida(std::shared_ptr<std::mutex> mu, std::shared_ptr<Mixer> m)
    : t_([mu = std::move(mu), m = std::move(m)](std::stop_token st) {
          std::vector<float> buf(size_t{QUADROS} * 2);
          const auto passo = std::chrono::microseconds(uint64_t{QUADROS} * 1000000 / TAXA);
          auto prox = std::chrono::steady_clock::now();
          std::mutex dorme;
          std::condition_variable_any cv;
          while (!st.stop_requested()) {
              CALLBACKS.fetch_add(1, std::memory_order_relaxed);
              if (std::unique_lock lk(*mu, std::try_to_lock); lk.owns_lock()) m->callback(buf);
              prox += passo;
              std::unique_lock lk(dorme);
              cv.wait_until(lk, st, prox, [] { return false; });
          }
      }) {}

Saida::~Saida() = default; // jthread asks the thread to stop and joins it

std::unique_ptr<Saida> open(const std::shared_ptr<std::mutex>& mu,
                            const std::shared_ptr<Mixer>& mixer) {
    auto s = std::make_unique<Saida>(mu, mixer);
    log("audio: AudioQueue aberta {} Hz (callbacks ate' agora {})", TAXA, CALLBACKS.load());
    return s;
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
    a.mixer->voices.reserve(MAX_VOZES);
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
