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
#include <limits>
#include <tuple>

#include <glm/geometric.hpp>

#include "base/clock.h"
#include "base/jobs.h"
#include "base/json.h"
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
        // The output plays this silence, so the capture records it too: else every busy callback
        // took a buffer out of the recording, and its sounds came earlier there than they were
        // played (a loaded machine's recording ran a quarter of a second ahead). The capture is
        // set before the output opens and never changed.
        if (m.capture) m.capture->send(std::vector<float>(buf.size(), 0.0f));
        m.tocados.fetch_add(buf.size() / 2, std::memory_order_relaxed);
        return;
    }
    m.callback(buf);
    m.tocados.fetch_add(buf.size() / 2, std::memory_order_relaxed);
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

bool definida(const char* nome) {
    return std::getenv(nome) != nullptr;
}

bool contem(std::string_view s, std::initializer_list<std::string_view> partes) {
    return std::ranges::any_of(
        partes, [&](std::string_view p) { return s.find(p) != std::string_view::npos; });
}

bool termina(std::string_view s, std::initializer_list<std::string_view> fins) {
    return std::ranges::any_of(fins, [&](std::string_view f) { return s.ends_with(f); });
}

} // namespace

bool prioridade(std::string_view key) {
    return key.starts_with("/static/") || contem(key, {"/voice/", "ch_head_hit"});
}

std::pair<float, float> range(std::string_view n) {
    // The first row that matches wins: the countdown beeps are bomb sounds of their own, steps
    // of a grenade thrower are still steps.
    if (n.ends_with("wm_c4_button.wav")) return {1, 8};
    if (n.ends_with("wm_c4_take.wav")) return {3, 30};
    if (contem(n, {"wm_c4_count_"})) return {4, 40};
    if (termina(n, {"wm_c4_installed.wav", "wm_c4_disarmed.wav"})) return {1, 10};
    if (contem(n, {"step", "foot", "walk", "run_", "jump", "land"})) return {1, 25};
    if (contem(n, {"explo", "boom", "grenade", "k400", "k-400", "c4", "bomb"})) return {4, 120};
    if (contem(n, {"fire", "shot", "_shoot", "attack"})) return {2.5f, 90};
    if (contem(n, {"hit", "bullet", "catridge", "bounce", "ricochet"})) return {1, 30};
    return {2, 50};
}

Audio Audio::novo(const std::string& cache_dir) {
    Audio a;
    // Room for the sounds of many frames, so that the first ones of a match, or those handed
    // over while the mixer's thread is held up, do not allocate in the frame that plays them.
    auto [vtx, vrx] = chan<Voice>(64);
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
    inicia_carregador(std::move(rrx), vtx, cache_dir, a.cache_mu, a.cache, a.pending_mu, a.pending);
    const double agora = clock::mono();
    a.vigia->last_reopen = agora;
    a.vigia->seen_callbacks = CALLBACKS.load();
    a.vigia->last_progress = agora;
    a.log_sons = definida("QZ_SNDLOG");
    a.t0 = agora;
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

// The caller's file from the source tree down (else its bare name), so log lines read the same
// on every machine.
std::string_view arquivo(const std::source_location& onde) {
    std::string_view f = onde.file_name();
    if (const size_t i = f.rfind("/src/"); i != std::string_view::npos)
        f.remove_prefix(i + 1);
    else if (const size_t j = f.rfind('/'); j != std::string_view::npos)
        f.remove_prefix(j + 1);
    return f;
}

// A repeat guard key looked up without making a string.
struct Chave {
    std::string_view nome;
    bool posicional;
};
bool operator<(const std::pair<std::string, bool>& a, const Chave& b) {
    return std::pair<std::string_view, bool>(a.first, a.second) <
           std::pair<std::string_view, bool>(b.nome, b.posicional);
}
bool operator<(const Chave& a, const std::pair<std::string, bool>& b) {
    return std::pair<std::string_view, bool>(a.nome, a.posicional) <
           std::pair<std::string_view, bool>(b.first, b.second);
}

// Left and right gains of a sound at `pos`, `d` away (below max) from the listener.
std::pair<float, float> ganhos(float base, glm::vec3 pos, glm::vec3 ouvinte, glm::vec3 direita,
                               float d, float min, float max) {
    const float far = d > 0.75f * max ? (max - d) / (0.25f * max) : 1.0f;
    const float near = min / std::max(d, min);
    const float att = near * far;
    const float inv = 1.0f / d;
    const glm::vec3 dir = std::isfinite(inv) && inv > 0 ? (pos - ouvinte) * inv : glm::vec3(0.0f);
    float p = dir.x * direita.x + dir.y * direita.y + dir.z * direita.z;
    p = std::isnan(p) ? 0.0f : std::clamp(p, -1.0f, 1.0f);
    const float theta = std::asin(p) / 2.0f + 0.7853982f;
    return {base * att * std::cos(theta), base * att * std::sin(theta)};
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
    // The repeat guard's entries are made with the request, so that a play in a frame finds
    // them and allocates nothing.
    std::lock_guard lr(*recent_mu);
    for (const bool posicional : {false, true})
        if (recent.find(Chave{key, posicional}) == recent.end())
            recent.emplace(std::pair(key, posicional), -std::numeric_limits<double>::infinity());
}

void Audio::vigia_saida() {
    Vigia& v = *vigia;
    std::lock_guard l1(v.out_mu);
    std::lock_guard l2(v.reopen_mu);
    std::lock_guard l3(v.watch_mu);
    const double agora = clock::mono();
    const uint32_t c = CALLBACKS.load();
    if (c != v.seen_callbacks) {
        if (!v.announced) {
            v.announced = true;
            // Logged at the first play after an opening, inside a frame: formatted on the
            // stack so that it allocates nothing.
            std::array<char, 64> b;
            const auto r =
                fmt::format_to_n(b.data(), b.size(), "audio: saida tocando (callbacks {})", c);
            log_linha(std::string_view(b.data(), std::min(r.size, b.size())));
        }
        v.seen_callbacks = c;
        v.last_progress = agora;
    }
    const bool pedido = RESET.exchange(false);
    // A negative difference (a clock set back) counts as "not yet".
    const char* motivo = nullptr;
    if (pedido)
        motivo = "pedido do host";
    else if (out && agora - v.last_progress > 1.5 && agora - v.last_reopen > 2.0)
        motivo = "saida parada";
    else if (!out && agora - v.last_reopen > 2.0)
        motivo = "sem saida";
    if (!motivo) return;
    ++v.reopens;
    if (v.reopens <= 12) log("audio: reabre #{} ({}) callbacks {}", v.reopens, motivo, c);
    v.last_reopen = agora;
    v.last_progress = agora;
    v.announced = false;
    out.reset(); // stops the old stream before the new one starts
    out = open(mixer_mu, mixer);
}

void Audio::play(std::string_view name, std::optional<glm::vec3> pos, float vol,
                 std::source_location onde) {
    minusculo(name, chave);
    const std::string& key = chave;
    const double agora = clock::mono();
    if (log_sons) {
        const Json nome(key);
        const double t =
            mixer && mixer->capture
                ? static_cast<double>(mixer->tocados.load(std::memory_order_relaxed)) / TAXA
                : agora - t0;
        log("som-play {:.3f} {} {}:{} {}", std::max(t, 0.0),
            nome.dump(-1, ' ', false, Json::error_handler_t::replace), arquivo(onde), onde.line(),
            pos ? "3d" : "2d");
    }
    vigia_saida();
    float base = vol * volume;
    if (!std::isfinite(base)) base = 0; // a bad factor must not poison the whole mix
    Amostras samples;
    {
        std::lock_guard lk(*cache_mu);
        if (auto it = cache->find(key); it != cache->end()) samples = it->second;
    }
    if (!samples) {
        if (!pos && prioridade(key)) {
            std::lock_guard lk(*pending_mu);
            std::erase_if(*pending,
                          [&](const Pendente& p) { return agora - p.queued_at >= PENDENTE_VIDA; });
            pending->push_back({key, base, agora});
        }
        aquece_chave();
        return;
    }
    float gl = base, gr = base;
    if (pos) {
        const float d = glm::length(*pos - listener);
        const auto [min, max] = range(key);
        // A position that is not a number is no place to hear from.
        if (!(d < max)) return;
        std::tie(gl, gr) = ganhos(base, *pos, listener, right, d, min, max);
    }
    {
        std::lock_guard lk(*recent_mu);
        auto it = recent.find(Chave{key, pos.has_value()});
        if (it == recent.end()) {
            recent.emplace(std::pair(key, pos.has_value()), agora);
        } else {
            const double desde = agora - it->second;
            if (desde >= 0 && desde < REPETE) return;
            it->second = agora;
        }
    }
    voices.send(Voice{.created_at = agora,
                      .samples = std::move(samples),
                      .pos = 0,
                      .gain_l = gl,
                      .gain_r = gr,
                      .fade = 0,
                      .priority = prioridade(key)});
}

bool Audio::com_saida() const {
    if (!vigia) return false;
    std::lock_guard lk(vigia->out_mu);
    return out != nullptr;
}

void Audio::para(std::string_view name) {
    minusculo(name, chave);
    Amostras samples;
    {
        std::lock_guard lk(*cache_mu);
        if (auto it = cache->find(chave); it != cache->end()) samples = it->second;
    }
    if (!samples) return;
    voices.send(Voice{.created_at = clock::mono(),
                      .samples = std::move(samples),
                      .pos = 0,
                      .gain_l = 0,
                      .gain_r = 0,
                      .fade = -1,
                      .priority = false});
}

} // namespace qz::audio
