// The sound system: the mixer shared with the output stream's thread, the voice channel, the
// sound loader thread and the process-wide output flags. `Audio` lives on the main thread;
// the mixer runs on the output's thread behind its mutex. Decoding, positioned playback, the
// repeat guard and the output watchdog are not here yet.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/chan.h"

namespace qz::audio {

// Set by the host when the audio session was interrupted; the sound system takes it and
// reopens its output.
inline std::atomic<bool> RESET{false};
// Counts output callbacks (wrapping); tells whether the output is alive.
inline std::atomic<uint32_t> CALLBACKS{0};

inline constexpr uint32_t TAXA = 48000;
inline constexpr uint32_t QUADROS = 1024; // frames per output callback
inline constexpr size_t MAX_VOZES = 48;

// One playing sound; shared samples, mono at the output rate.
struct Voice {
    double created_at = 0;
    std::shared_ptr<const std::vector<float>> samples;
    uint64_t pos = 0;
    float gain_l = 1, gain_r = 1;
    int32_t fade = 0; // -1: stop request
    bool priority = false;
};

struct Mixer {
    Receiver<Voice> incoming;
    std::optional<Sender<std::vector<float>>> capture;
    std::vector<Voice> voices;
    float gain = 1.0f;
    float release = 1.0f / 7200.0f;

    // Fills `buf` (interleaved stereo) with the next frames. Output thread, lock held.
    void callback(std::vector<float>& buf);
};

// The running output stream; dropping it stops the stream.
class Saida {
  public:
    explicit Saida(std::shared_ptr<std::mutex> mu, std::shared_ptr<Mixer> m);
    ~Saida();
    Saida(const Saida&) = delete;
    Saida& operator=(const Saida&) = delete;

  private:
    std::jthread t_;
};

// Opens the output over the mixer; none when the output cannot open.
std::unique_ptr<Saida> open(const std::shared_ptr<std::mutex>& mu,
                            const std::shared_ptr<Mixer>& mixer);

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

    // Opens the output and starts the sound loader thread over `cache_dir`.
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
