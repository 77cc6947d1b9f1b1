// The sound system: the mixer shared with the output stream's thread, the voice channel, the
// WAVE capture, the sound loader thread and the process-wide output flags. `Audio` lives on
// the main thread; the mixer runs on the output's thread behind its mutex, which only the
// output's callback ever takes (and only tries). The loader thread fetches and decodes; the
// sound log, the repeat guard, positioned gains and the output watchdog run inside `play`.
#pragma once
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "base/bytes.h"
#include "base/chan.h"
#include "base/res.h"
#include "platform/som.h"

namespace qz::audio {

// Set by the host when the audio session was interrupted; the sound system takes it and
// reopens its output.
inline std::atomic<bool> RESET{false};
// Counts output callbacks (wrapping), also those that found the mixer busy; tells whether the
// output is alive.
inline std::atomic<uint32_t> CALLBACKS{0};

inline constexpr uint32_t TAXA = som::TAXA;
inline constexpr uint32_t QUADROS = som::QUADROS; // frames per output callback
inline constexpr size_t MAX_VOZES = 48;
inline constexpr uint32_t MAX_COMUNS = 24; // ordinary voices playing before the oldest fades
inline constexpr uint32_t FADE_IN = 48;    // samples of a voice's linear fade-in
inline constexpr int32_t FADE_OUT = 256;   // steps of a requested fade-out
inline constexpr float TETO = 0.89f;       // the limiter's peak

// What the decoder accepts of a file from the server: its size, its rate and how much sound it
// may make (120 s at the output rate), so that a hostile file cannot take the memory.
inline constexpr size_t MAX_ARQUIVO = size_t{16} << 20;
inline constexpr size_t MAX_SAIDA = size_t{120} * TAXA;
inline constexpr uint32_t TAXA_MIN = 4000, TAXA_MAX = 192000;

// Pending plays live this long; the loader starts only those younger.
inline constexpr double PENDENTE_VIDA = 1.5;
// A second play of one name in one mode within this time is not heard.
inline constexpr double REPETE = 0.035;

// One playing sound; shared samples, mono at the output rate.
struct Voice {
    double created_at = 0; // clock::mono() when made; only for the latency figures
    std::shared_ptr<const std::vector<float>> samples;
    uint64_t pos = 0;
    float gain_l = 1, gain_r = 1;
    int32_t fade = 0; // 0 playing, 1..256 fade steps left, -1: stop request (never in the list)
    bool priority = false;
};

// The mixing state, only ever touched by the output's callback under its lock.
struct Mixer {
    Receiver<Voice> incoming;
    std::optional<Sender<std::vector<float>>> capture;
    // Frames the outputs have played (silence included), read by any thread: the recording's
    // clock, since the capture records every one of them.
    std::atomic<uint64_t> tocados{0};
    std::vector<Voice> voices; // room for MAX_VOZES reserved when made: admitting never allocates
    float gain = 1.0f;         // limiter gain, carried from frame to frame
    // Recovery towards 1 per frame: 1 - e^(-1/7200) in single precision, 0.15 s at 48 kHz.
    float release = std::bit_cast<float>(0x3911A000u);

    // Figures since the start, never reset.
    float lat_max_ms = 0, lat_sum_ms = 0; // from a voice's making to its admission
    uint32_t lat_count = 0;               // voices admitted
    float cb_max_us = 0;                  // longest callback
    uint32_t clipped = 0;                 // frames the limiter had to cut
    float stat_timer = 0;                 // seconds of audio since the last figures line

    Mixer();

    // Fills `buf` (interleaved stereo, any number of frames; 1024 from the output) with the
    // next frames: takes the queued voices, mixes, limits, hands the capture its copy and keeps
    // the figures. Output thread, lock held.
    void callback(std::span<float> buf);

  private:
    void admite(Voice v, double agora);
    void limita(std::span<float> buf);
};

// Opens a stream around a callback: the platform's output, or a test's stand-in.
using Abridor = std::function<Res<std::unique_ptr<som::Fluxo>>(som::Chamada)>;
// Test seam: how `open` opens its stream from now on; an empty function restores the platform's
// (`som::abre`). Nothing in the game calls it.
void set_abridor(Abridor a);

// The running output stream; dropping it stops the stream.
using Saida = som::Fluxo;

// Opens the output over the mixer (its callback counts in CALLBACKS and only tries the lock: a
// busy mixer gives a buffer of silence) and logs it; none, with two log lines, when the output
// cannot open.
std::unique_ptr<Saida> open(const std::shared_ptr<std::mutex>& mu,
                            const std::shared_ptr<Mixer>& mixer);

// Starts the WAVE capture's writer (a job) on a file at `path`: 16-bit stereo 48 kHz, the file
// replaced from the start, its header rewritten after every buffer so that it always covers what
// was written. The writer ends when the returned sender's channel closes (the mixer is gone).
// A path that cannot be written leaves no file and changes nothing else.
Sender<std::vector<float>> wav_writer(const std::string& path);

using Amostras = std::shared_ptr<const std::vector<float>>;

// A whole sound file (Ogg Vorbis or 8/16-bit PCM WAVE) as mono samples at the output rate;
// nothing when it is not a sound it can read (or breaks the caps above). A Vorbis stream that
// breaks midway gives what came before the break.
std::optional<std::vector<float>> decode(ByteView bytes);
// Mono samples at rate `r` as samples at the output rate (Catmull-Rom), at most MAX_SAIDA.
std::vector<float> reamostra(std::span<const float> s, uint32_t r);

// (min, max) distances that shape a positional sound; `name` in lower case.
std::pair<float, float> range(std::string_view name);

// Sounds whose plays must not be lost while they load: the page's own, voices and the head hit.
bool prioridade(std::string_view key);

// Whether a name may go to the server at all: no control character, backslash, "%" or ".."
// segment (they could reach other files or be read differently by the server).
bool nome_seguro(std::string_view key);

// A sound the game asks the loader to fetch and decode.
struct Pedido {
    std::string nome;
};

// Decoded sounds by lower-case name; a name mapped to nothing was requested and is not (or not
// yet) available.
using Cache = std::map<std::string, Amostras>;

// Publishes what the loader fetched for `name` in the cache under its lock and gives the
// samples its waiting plays take (none when there are none). A failed fetch takes the name out
// so a later play asks again, but only while it has no samples; decoded samples never replace
// samples a caller inserted directly meanwhile.
Amostras publica(std::mutex& mu, Cache& cache, const std::string& name, const Res<Bytes>& fetched);

// A flat play of an important sound that missed the cache: the loader starts it when the sound
// arrives soon enough.
struct Pendente {
    std::string name; // lower case
    float volume = 0; // master volume already applied
    double queued_at = 0;
};

// Starts the sound loader thread (a job "sons"): it takes names from `rx` one at a time,
// fetches each through its own asset store over `cache_dir`, decodes, publishes the result and
// starts the plays waiting for it on `voices`. Ends when every sender of `rx` is gone.
void inicia_carregador(Receiver<Pedido> rx, Sender<Voice> voices, std::string cache_dir,
                       std::shared_ptr<std::mutex> cache_mu, std::shared_ptr<Cache> cache,
                       std::shared_ptr<std::mutex> pending_mu,
                       std::shared_ptr<std::vector<Pendente>> pending);

// The output's watch: when it was last opened and last seen calling back. Three locks, always
// taken in this order: output, reopen instant, watch.
struct Vigia {
    std::mutex out_mu, reopen_mu, watch_mu;
    double last_reopen = 0;
    double last_progress = 0;
    uint32_t seen_callbacks = 0;
    uint32_t reopens = 0;
    bool announced = false; // the "playing" line was logged for the current stream
};

struct Audio {
    Sender<Voice> voices;
    std::shared_ptr<std::mutex> mixer_mu;
    std::shared_ptr<Mixer> mixer;
    std::unique_ptr<Saida> out; // under vigia->out_mu
    std::unique_ptr<Vigia> vigia = std::make_unique<Vigia>();
    std::shared_ptr<std::mutex> cache_mu;
    std::shared_ptr<Cache> cache;
    std::shared_ptr<std::mutex> pending_mu;
    std::shared_ptr<std::vector<Pendente>> pending;
    Sender<Pedido> requests;
    float volume = 0.55f; // master volume of the effects
    glm::vec3 listener{0, 0, 0};
    glm::vec3 right{1, 0, 0}; // unit vector to the listener's right
    bool log_sons = false;    // QZ_SNDLOG: one "som-play" line per play
    // Time base of the sound log: the seconds since this start, or, while a capture records, the
    // recording's own seconds (the frames played so far), where a sound played now begins even
    // when a loaded machine's output runs late.
    double t0 = 0;
    // The last play of each (lower-case name, positional) pair.
    std::shared_ptr<std::mutex> recent_mu = std::make_shared<std::mutex>();
    std::map<std::pair<std::string, bool>, double, std::less<>> recent;
    // The lower-cased name of the last warm-up or play, kept so that they allocate nothing.
    std::string chave;

    // Opens the output and starts the sound loader thread over `cache_dir`; with `QZ_WAV` set
    // (valid UTF-8, read here once) the mixer's output is also captured to that file.
    static Audio novo(const std::string& cache_dir);

    // Asks the loader for a sound (any case) once, so that later plays find it cached.
    // Returns at once.
    void warm(std::string_view name);
    // Plays a cached sound flat (both ears alike) at `volume` times the master volume; a sound
    // not cached yet is requested, and an important one is remembered for a moment so that it
    // still plays when it arrives. Never waits for the audio thread.
    // With a position the level and pan follow the distance and side from the listener; a
    // sound at or beyond its range's max is not played. `onde` names the caller in the sound
    // log.
    void play(std::string_view name, std::optional<glm::vec3> pos, float volume,
              std::source_location onde = std::source_location::current());
    void play(std::string_view name, float volume,
              std::source_location onde = std::source_location::current()) {
        play(name, std::nullopt, volume, onde);
    }
    // Fades out every voice playing the cached sound `name` (any case); nothing when it has no
    // samples.
    void para(std::string_view name);
    // Whether a sound output is open now (the sound card or the null output). Sounds the game
    // queues for later are dropped while there is none, instead of piling up.
    bool com_saida() const;

  private:
    void aquece_chave(); // the warm-up of `chave`
    void vigia_saida();  // the watchdog, at the start of every play
};

} // namespace qz::audio
