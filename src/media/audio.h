// The sound system: the mixer shared with the output stream's thread, the voice channel, the
// WAVE capture, the sound loader thread and the process-wide output flags. `Audio` lives on
// the main thread; the mixer runs on the output's thread behind its mutex, which only the
// output's callback ever takes (and only tries). Decoding, positioned playback, the repeat
// guard and the output watchdog are not here yet.
#pragma once
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// A sound the game asks the loader to fetch and decode.
struct Pedido {
    std::string nome;
};

// Decoded sounds by lower-case name; a name mapped to nothing was requested and is not (or not
// yet) available.
using Cache = std::map<std::string, std::shared_ptr<const std::vector<float>>>;

// A flat play of an important sound that missed the cache: the loader starts it when the sound
// arrives soon enough.
struct Pendente {
    std::string name; // lower case
    float volume = 0; // master volume already applied
    double queued_at = 0;
};

struct Audio {
    Sender<Voice> voices;
    std::shared_ptr<std::mutex> mixer_mu;
    std::shared_ptr<Mixer> mixer;
    std::unique_ptr<Saida> out;
    std::shared_ptr<std::mutex> cache_mu;
    std::shared_ptr<Cache> cache;
    std::shared_ptr<std::mutex> pending_mu;
    std::shared_ptr<std::vector<Pendente>> pending;
    Sender<Pedido> requests;
    float volume = 0.55f; // master volume of the effects
    bool reset_visto = false;
    bool log_sons = false;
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
    void play(std::string_view name, float volume);

  private:
    void aquece_chave(); // the warm-up of `chave`
};

} // namespace qz::audio
